// Device enumeration and the pipe cache of COsxRawIoPipeManager: the registry
// it matches in, and the platform calls behind what the cache does. Which
// interfaces get a pipe and how a pipe keeps its identity is in the
// conformance suite.
#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "osx/OsxRawIoPipeManager.h"
#include "tests/osx/SimulatedPipeTest.h"
#include "common/SupportedUsbDevices.h"

namespace test {
namespace {

using namespace osxtest;

using sim::interruptIn;
using sim::interruptOut;

// A device of the given identifiers whose pipe is told apart by its input size.
sim::DeviceModel deviceOf(int vendorId, int productId, std::uint16_t inputSize)
{
    // modelWith fills in the identifiers of row 0, which the next two lines replace. Only the IN
    // endpoint varies, as its packet size is what GetInputReportSize later reports.
    sim::DeviceModel model = modelWith({interruptIn(1, inputSize), interruptOut(2, 64)});
    model.vendorId = static_cast<std::uint16_t>(vendorId);
    model.productId = static_cast<std::uint16_t>(productId);
    return model;
}

// `row` indexes the device table directly, so it must be 0 or 1. Tests give each device its own
// `inputSize` where they need to know which pipe is which.
sim::DeviceModel supported(int row, std::uint16_t inputSize)
{
    return deviceOf(g_SupportedUsbDevices[row].m_VendorId, g_SupportedUsbDevices[row].m_ProductId,
                    inputSize);
}

// Keeps the order of `pipes`, so that a test can check the order of the listing as well as its
// content.
std::vector<int> inputSizes(const std::vector<Pipe>& pipes)
{
    std::vector<int> sizes;
    for (const Pipe& pipe : pipes)
        sizes.push_back(pipe->GetInputReportSize());
    return sizes;
}

using EnumerationTest = SimulatedPipeTest;

struct TableRow {
    int deviceNum;
    bool exists;
};

TEST(DeviceTable, AnswersTwoRowsAndZeroesBeyond)
{
    for (const TableRow row : {TableRow{0, true}, TableRow{1, true}, TableRow{2, false},
                               TableRow{3, false}, TableRow{-1, false}, TableRow{INT_MIN, false},
                               TableRow{INT_MAX, false}}) {
        SCOPED_TRACE(row.deviceNum);
        // A value that is neither a table entry nor zero, so that an output left unwritten fails
        // both branches below.
        int vendorId = -7;
        int productId = -7;
        EXPECT_EQ(getUsbDevices(row.deviceNum, vendorId, productId), row.exists);
        if (row.exists) {
            EXPECT_EQ(vendorId, g_SupportedUsbDevices[row.deviceNum].m_VendorId);
            EXPECT_EQ(productId, g_SupportedUsbDevices[row.deviceNum].m_ProductId);
        } else {
            EXPECT_EQ(vendorId, 0);
            EXPECT_EQ(productId, 0);
        }
    }
    // Placeholders of our own: valid 16-bit identifiers, and two different models.
    for (const CUsbDeviceId& row : g_SupportedUsbDevices) {
        EXPECT_GT(row.m_VendorId, 0);
        EXPECT_LE(row.m_VendorId, 0xFFFF);
        EXPECT_LE(row.m_ProductId, 0xFFFF);
    }
    // The registry failure tests plug one device per row and tell from the remaining size which
    // row failed. That works only if the two rows match different devices.
    EXPECT_NE(g_SupportedUsbDevices[0].m_VendorId, g_SupportedUsbDevices[1].m_VendorId);
}

TEST_F(EnumerationTest, MatchingDictionaryHoldsTheFourKeys)
{
    CFMutableDictionaryRef classOnly = IOServiceMatching("IOUSBInterface");
    ASSERT_NE(classOnly, nullptr);
    // The class dictionary's own keys are counted first, so the test does not depend on how many
    // IOServiceMatching puts there.
    const CFIndex classKeys = CFDictionaryGetCount(classOnly);
    CFRelease(classOnly);

    // Taken after the IOServiceMatching call above, so the record from here holds just the one
    // made by the function under test.
    const std::size_t mark = sim::mark();
    CFMutableDictionaryRef dictionary = CreateUsbInterfaceMatchingDictionary(0x1234, 0xABCD);
    ASSERT_NE(dictionary, nullptr);
    const std::vector<sim::Call> classes = callsNamed(sim::callsSince(mark), "IOServiceMatching");
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].argument("name"), kIOUSBInterfaceClassName) << "the SDK's name, not a literal";
    EXPECT_EQ(CFDictionaryGetCount(dictionary), classKeys + 4);
    const std::map<const char*, SInt32> expected = {{"idVendor", 0x1234},
                                                    {"idProduct", 0xABCD},
                                                    {"bConfigurationValue", 1},
                                                    {"bInterfaceNumber", 0}};
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        // CFDictionaryGetValue lends the number without passing on a reference, so it is not
        // released here; it goes with the dictionary.
        const void* number = CFDictionaryGetValue(dictionary, __CFStringMakeConstantString(key));
        ASSERT_NE(number, nullptr);
        SInt32 stored = -1;
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &stored));
        EXPECT_EQ(stored, value);
    }
    CFRelease(dictionary);
}

// `nth` counts calls of `operation` from the moment the failure is armed. The fourth
// CFNumberCreate is the one for the last of the four keys, when the dictionary and three numbers
// already exist and have to be given back.
struct MatchingFailure {
    const char* name;
    const char* operation;
    int nth;
};

class MatchingFailureTest : public EnumerationTest,
                            public ::testing::WithParamInterface<MatchingFailure> {};

TEST_P(MatchingFailureTest, YieldsNothingAndLeaksNothing)
{
    sim::failCall(GetParam().operation, kIOReturnNoMemory, GetParam().nth);
    EXPECT_EQ(CreateUsbInterfaceMatchingDictionary(0x1234, 0xABCD), nullptr);
    // Checked before the test takes a port of its own, which would otherwise count as held.
    EXPECT_EQ(sim::accountingReport(), "");
    mach_port_t port = 0;
    ASSERT_EQ(IOMainPort(bootstrap_port, &port), KERN_SUCCESS);
    // Armed a second time because the first call has used the failure up. The iterator function
    // must turn the missing dictionary into a 0 iterator.
    sim::failCall(GetParam().operation, kIOReturnNoMemory, GetParam().nth);
    EXPECT_EQ(CreateUsbInterfaceDeviceIterator(port, 0x1234, 0xABCD), 0u);
    mach_port_deallocate(mach_task_self(), port);
}

INSTANTIATE_TEST_SUITE_P(Steps, MatchingFailureTest,
                         ::testing::Values(MatchingFailure{"ClassDictionary", "IOServiceMatching", 1},
                                           MatchingFailure{"FirstNumber", "CFNumberCreate", 1},
                                           MatchingFailure{"LastNumber", "CFNumberCreate", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// IOServiceGetMatchingServices takes over one reference to the matching dictionary even when it
// fails. The caller must not release it again, and the accounting at the end shows that nothing is
// left over either. The port goes back first so that it does not appear there.
TEST_F(EnumerationTest, IteratorFailureConsumesTheDictionary)
{
    mach_port_t port = 0;
    ASSERT_EQ(IOMainPort(bootstrap_port, &port), KERN_SUCCESS);
    sim::failCall("IOServiceGetMatchingServices", kIOReturnNoMemory, 1);
    EXPECT_EQ(CreateUsbInterfaceDeviceIterator(port, 0x1234, 0xABCD), 0u);
    mach_port_deallocate(mach_task_self(), port);
    EXPECT_EQ(sim::accountingReport(), "");
}

TEST_F(EnumerationTest, NoSupportedDeviceLeavesTheCacheEmpty)
{
    const std::size_t mark = sim::mark();
    EXPECT_TRUE(enumerate().empty());
    plug(deviceOf(0x1234, 0x5678, 64));
    EXPECT_TRUE(enumerate().empty());
    // The count covers both updates: an interface outside the table must not even be opened, as
    // opening it would get in the way of its real user.
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 0u);
}

// The expected order is read from a map keyed by service, whatever numbers the platform assigns.
// The rows alternate as the devices are plugged, so listing row by row would show: if services
// rose in plug order, the expected sizes would be 8, 16, 24, 32, while a listing by row would give
// 16, 32, 8, 24.
TEST_F(EnumerationTest, ListsPipesInAscendingServiceOrder)
{
    std::map<io_service_t, int> sizeByService;
    for (const auto& [row, size] : std::vector<std::pair<int, std::uint16_t>>{
             {1, 8}, {0, 16}, {1, 24}, {0, 32}}) {
        const sim::DeviceId device = plug(supported(row, size));
        sizeByService[sim::interfaceService(device, 0)] = size;
    }
    std::vector<int> expected;
    for (const auto& entry : sizeByService)
        expected.push_back(entry.second);
    EXPECT_EQ(inputSizes(enumerate()), expected);
}

// Equal pointers alone could come from a pipe destroyed and recreated at the same address; the
// single open, together with `first` still holding the pipe, rules that out.
TEST_F(EnumerationTest, KeepsThePipeAcrossUpdates)
{
    const std::size_t mark = sim::mark();
    plug(supported(0, 64));
    const std::vector<Pipe> first = enumerate();
    const std::vector<Pipe> second = enumerate();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].Get(), second[0].Get());
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 1u);
    EXPECT_EQ(manager->GetIoPipe(first[0].Get()).Get(), first[0].Get());
}

TEST_F(EnumerationTest, UnplugDropsThePipeWhileAHeldHandleKeepsItAlive)
{
    const std::size_t mark = sim::mark();
    const sim::DeviceId kept = plug(supported(0, 64));
    const sim::DeviceId gone = plug(supported(1, 32));
    Pipe held;
    // The vector from enumerate lasts until the loop ends. After that `held` is the only handle
    // outside the cache, and the 32-byte pipe has none.
    for (const Pipe& pipe : enumerate()) {
        if (pipe->GetInputReportSize() == 64)
            held = pipe;
    }
    ASSERT_NE(held.Get(), nullptr);

    sim::unplug(kept);
    sim::unplug(gone);
    EXPECT_TRUE(enumerate().empty());
    EXPECT_EQ(manager->GetIoPipe(held.Get()).Get(), nullptr);
    // A held pipe must still answer from what it stored at set-up, although its device is gone and
    // the manager no longer knows it.
    EXPECT_EQ(held->GetInputReportSize(), 64);
    EXPECT_EQ(sim::countCalls("USBInterfaceClose", mark), 1u) << "only the pipe nothing else holds";
    // Dropping the last handle destroys the pipe, which brings the second close.
    held = Pipe();
    EXPECT_EQ(sim::countCalls("USBInterfaceClose", mark), 2u);
}

// The second device has the same model and identifiers as the first, so only its being a new
// service can tell them apart. Two opens show that the old pipe was not reused, though no update
// ran between the unplug and the new plug.
TEST_F(EnumerationTest, ReplugGetsANewPipe)
{
    const std::size_t mark = sim::mark();
    const sim::DeviceId device = plug(supported(0, 64));
    ASSERT_EQ(enumerate().size(), 1u);
    sim::unplug(device);
    plug(supported(0, 64));
    EXPECT_EQ(enumerate().size(), 1u);
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 2u);
}

TEST_F(EnumerationTest, FailedSetUpIsTriedAgainNextUpdate)
{
    const std::size_t mark = sim::mark();
    const sim::DeviceId device = plug(supported(0, 64));
    // Makes the interface busy, so that opening it fails until the call with false below lets it
    // go.
    sim::holdOpenElsewhere(device, 0);
    EXPECT_TRUE(enumerate().empty());
    EXPECT_EQ(sim::accountingReport(), "");
    sim::holdOpenElsewhere(device, 0, false);
    EXPECT_EQ(inputSizes(enumerate()), std::vector<int>{64});
    // Failed calls count too: one open refused in the first update, one successful in the second.
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 2u);
}

struct RegistryFailure {
    const char* name;
    const char* operation;
    int nth;
    std::vector<int> remaining;  // input sizes of the pipes left after the failing update
};

void PrintTo(const RegistryFailure& c, std::ostream* os) { *os << c.name; }

class RegistryFailureTest : public EnumerationTest,
                            public ::testing::WithParamInterface<RegistryFailure> {};

TEST_P(RegistryFailureTest, DropsWhatCouldNotBeEnumerated)
{
    const std::size_t mark = sim::mark();
    plug(supported(0, 64));
    plug(supported(1, 32));
    // Both pipes must be cached before the failure is armed; the update after it then shows what
    // is dropped and what stays.
    ASSERT_EQ(enumerate().size(), 2u);
    sim::failCall(GetParam().operation, KERN_INVALID_ARGUMENT, GetParam().nth);
    std::vector<int> sizes = inputSizes(enumerate());
    // Makes the comparison independent of the service order in which the pipes are listed.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, GetParam().remaining);
    // Still the two opens of the first update: the pipe that survives is kept, not set up again.
    // This has to be counted before the last update, which opens the dropped interfaces anew.
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 2u);
    // Everything comes back with the next update.
    EXPECT_EQ(enumerate().size(), 2u);
}

// The counts follow from the rows being handled in order, each with one class dictionary, four
// numbers and one iterator. Numbers 1 to 4 belong to row 0 and 5 to 8 to row 1, so the sixth fails
// row 1 and leaves the 64-byte pipe of row 0. Failing the first dictionary loses row 0 and leaves
// 32. Without the main port neither row can be looked up, and nothing remains.
INSTANTIATE_TEST_SUITE_P(
    Steps, RegistryFailureTest,
    ::testing::Values(RegistryFailure{"MainPort", "IOMainPort", 1, {}},
                      RegistryFailure{"FirstRowDictionary", "IOServiceMatching", 1, {32}},
                      RegistryFailure{"SecondRowNumber", "CFNumberCreate", 6, {64}},
                      RegistryFailure{"SecondRowIterator", "IOServiceGetMatchingServices", 2, {64}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnumerationTest, RemovedPipeLivesOnWhileHeldElsewhere)
{
    const std::size_t mark = sim::mark();
    plug(supported(0, 64));
    const std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    // The raw pointer stays valid to the end of the test only because `pipes` holds a handle; the
    // lookup and the size query after the removal depend on that.
    AIoPipe* const removed = pipes[0].Get();
    const std::size_t closesBefore = sim::countCalls("USBInterfaceClose", mark);
    manager->RemoveIoPipe(removed);
    EXPECT_TRUE(manager->GetIoPipes().empty());
    EXPECT_EQ(manager->GetIoPipe(removed).Get(), nullptr);
    EXPECT_EQ(sim::countCalls("USBInterfaceClose", mark), closesBefore) << "still held by `pipes`";
    EXPECT_EQ(removed->GetInputReportSize(), 64);
}

// Removal is not remembered: the device stays plugged in, so the next update finds an interface
// without a pipe and opens it a second time.
TEST_F(EnumerationTest, UpdateAfterRemoveSetsUpANewPipe)
{
    const std::size_t mark = sim::mark();
    plug(supported(0, 64));
    ASSERT_EQ(enumerate().size(), 1u);
    manager->RemoveIoPipe(manager->GetIoPipes()[0].Get());
    EXPECT_EQ(sim::countCalls("USBInterfaceClose", mark), 1u) << "the cache held the only handle";
    EXPECT_EQ(inputSizes(enumerate()), std::vector<int>{64});
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 2u);
}

TEST_F(EnumerationTest, DestroyingTheManagerDestroysItsPipes)
{
    const std::size_t mark = sim::mark();
    plug(supported(0, 64));
    plug(supported(1, 32));
    ASSERT_EQ(enumerate().size(), 2u);
    // Both devices are still plugged in here, so the closes can only come from the manager letting
    // go of its pipes. No handle may be kept from the enumerate call above, or that pipe would
    // outlive the manager.
    manager.reset();
    EXPECT_EQ(sim::countCalls("USBInterfaceClose", mark), 2u);
    EXPECT_EQ(sim::accountingReport(), "");
}

// What an application does for hours: plug, enumerate, exchange, stream,
// unplug. The platform must not keep anything of a cycle once it is over.
TEST_F(EnumerationTest, PlugCyclesLeaveThePlatformHoldingNoMore)
{
    // A fatal assertion inside the lambda leaves only the lambda, so the later cycles still run
    // after a failure. `pipes` keeps its handle past the unplug and the last update, and the pipe
    // is destroyed when the lambda returns.
    const auto cycle = [&] {
        const sim::DeviceId device = plug(supportedEcho64(), sim::echo(1ms));
        const std::vector<Pipe> pipes = enumerate();
        ASSERT_EQ(pipes.size(), 1u);
        const Packets write(reports(2, 64, 1));
        EXPECT_TRUE(exchange(pipes[0], write, Packets(2, 64)).result);
        ASSERT_TRUE(pipes[0]->StartContinuousRead());
        // While continuous reading is on, the exchange only writes; the echoed reports are left
        // for the poll that follows.
        EXPECT_TRUE(exchange(pipes[0], write, Packets(0, 0)).result);
        EXPECT_TRUE(poll(pipes[0]));
        EXPECT_TRUE(pipes[0]->StopContinuousRead());
        sim::unplug(device);
        EXPECT_TRUE(enumerate().empty());
    };
    // One cycle runs before the baseline is taken, so that whatever is set up once and then kept
    // is not counted as growth.
    cycle();
    const sim::Holdings before = sim::holdings();
    for (int i = 0; i < 20; ++i)
        cycle();
    // One object left behind per cycle would show here as a difference of 20.
    const sim::Holdings after = sim::holdings();
    EXPECT_EQ(after.objects, before.objects);
    EXPECT_EQ(after.handles, before.handles);
    EXPECT_EQ(after.devices, before.devices);
    EXPECT_EQ(after.calls, before.calls);
}

struct FrontCase {
    const char* name;
    bool currentProcessFails;
    std::size_t frontCalls;
};

class BringToFrontTest : public EnumerationTest, public ::testing::WithParamInterface<FrontCase> {};

// GetCurrentProcess is expected exactly once in both cases, so a failed lookup is not retried, and
// SetFrontProcess is then not called with a process that was never filled in.
TEST_P(BringToFrontTest, ReachesSetFrontProcessOnlyWithTheCurrentProcess)
{
    const std::size_t mark = sim::mark();
    if (GetParam().currentProcessFails)
        sim::failCall("GetCurrentProcess", procNotFound, 1);
    manager->BringToFront();
    const std::vector<sim::Call> fronts = callsNamed(sim::callsSince(mark), "SetFrontProcess");
    // Has to be fatal, as the check below reads the first entry of the list.
    ASSERT_EQ(fronts.size(), GetParam().frontCalls);
    EXPECT_EQ(sim::countCalls("GetCurrentProcess", mark), 1u);
    if (!fronts.empty()) {
        EXPECT_EQ(fronts[0].result, "0") << "the current process was passed on";
    }
}

INSTANTIATE_TEST_SUITE_P(Process, BringToFrontTest,
                         ::testing::Values(FrontCase{"Found", false, 1},
                                           FrontCase{"NotFound", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
