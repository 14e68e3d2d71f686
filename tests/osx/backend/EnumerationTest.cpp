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
    sim::DeviceModel model = modelWith({interruptIn(1, inputSize), interruptOut(2, 64)});
    model.vendorId = static_cast<std::uint16_t>(vendorId);
    model.productId = static_cast<std::uint16_t>(productId);
    return model;
}

sim::DeviceModel supported(int row, std::uint16_t inputSize)
{
    return deviceOf(g_SupportedUsbDevices[row].m_VendorId, g_SupportedUsbDevices[row].m_ProductId,
                    inputSize);
}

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
    EXPECT_NE(g_SupportedUsbDevices[0].m_VendorId, g_SupportedUsbDevices[1].m_VendorId);
}

TEST_F(EnumerationTest, MatchingDictionaryHoldsTheFourKeys)
{
    CFMutableDictionaryRef classOnly = IOServiceMatching("IOUSBInterface");
    ASSERT_NE(classOnly, nullptr);
    const CFIndex classKeys = CFDictionaryGetCount(classOnly);
    CFRelease(classOnly);

    const std::size_t mark = sim::mark();
    CFMutableDictionaryRef dictionary = CreateUsbInterfaceMatchingDictionary("IOUSBInterface", 0x1234, 0xABCD);
    ASSERT_NE(dictionary, nullptr);
    const std::vector<sim::Call> classes = callsNamed(sim::callsSince(mark), "IOServiceMatching");
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].argument("name"), "IOUSBInterface");
    EXPECT_EQ(CFDictionaryGetCount(dictionary), classKeys + 4);
    const std::map<const char*, SInt32> expected = {{"idVendor", 0x1234},
                                                    {"idProduct", 0xABCD},
                                                    {"bConfigurationValue", 1},
                                                    {"bInterfaceNumber", 0}};
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        const void* number = CFDictionaryGetValue(dictionary, __CFStringMakeConstantString(key));
        ASSERT_NE(number, nullptr);
        SInt32 stored = -1;
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &stored));
        EXPECT_EQ(stored, value);
    }
    CFRelease(dictionary);
}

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
    EXPECT_EQ(CreateUsbInterfaceMatchingDictionary("IOUSBInterface", 0x1234, 0xABCD), nullptr);
    EXPECT_EQ(sim::accountingReport(), "");
    mach_port_t port = 0;
    ASSERT_EQ(IOMainPort(bootstrap_port, &port), KERN_SUCCESS);
    sim::failCall(GetParam().operation, kIOReturnNoMemory, GetParam().nth);
    EXPECT_EQ(CreateUsbInterfaceDeviceIterator(port, "IOUSBInterface", 0x1234, 0xABCD), 0u);
    mach_port_deallocate(mach_task_self(), port);
}

INSTANTIATE_TEST_SUITE_P(Steps, MatchingFailureTest,
                         ::testing::Values(MatchingFailure{"ClassDictionary", "IOServiceMatching", 1},
                                           MatchingFailure{"FirstNumber", "CFNumberCreate", 1},
                                           MatchingFailure{"LastNumber", "CFNumberCreate", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnumerationTest, IteratorFailureConsumesTheDictionary)
{
    mach_port_t port = 0;
    ASSERT_EQ(IOMainPort(bootstrap_port, &port), KERN_SUCCESS);
    sim::failCall("IOServiceGetMatchingServices", kIOReturnNoMemory, 1);
    EXPECT_EQ(CreateUsbInterfaceDeviceIterator(port, "IOUSBInterface", 0x1234, 0xABCD), 0u);
    mach_port_deallocate(mach_task_self(), port);
    EXPECT_EQ(sim::accountingReport(), "");
}

TEST_F(EnumerationTest, NoSupportedDeviceLeavesTheCacheEmpty)
{
    const std::size_t mark = sim::mark();
    EXPECT_TRUE(enumerate().empty());
    plug(deviceOf(0x1234, 0x5678, 64));
    EXPECT_TRUE(enumerate().empty());
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 0u);
}

// The cache's order is that of the registry entry IDs, the order the
// interfaces appeared in, whatever their handles: a handle the registry
// gives again in a new generation may be lower than an older entry's.
TEST_F(EnumerationTest, ListsPipesInTheOrderTheirInterfacesAppeared)
{
    const sim::DeviceId gone = plug(supported(0, 8));
    for (const auto& [row, size] : std::vector<std::pair<int, std::uint16_t>>{{1, 16}, {0, 24}})
        plug(supported(row, size));
    sim::unplug(gone);
    const sim::DeviceId latest = plug(supported(1, 32));
    ASSERT_LT(sim::interfaceService(latest, 0), sim::interfaceService(gone + 1, 0))
        << "the latest interface has the lowest handle";
    EXPECT_EQ(inputSizes(enumerate()), (std::vector<int>{16, 24, 32}));
}

// Both class names are matched, the current stack's first: on the current
// stack both find each interface, which becomes one pipe; on the stack
// before, only the older name finds it.
TEST_F(EnumerationTest, BothClassNamesAreMatchedAndWhatTheyShareIsOnePipe)
{
    for (const sim::UsbStack stack : {sim::UsbStack::Current, sim::UsbStack::Legacy}) {
        SCOPED_TRACE(stack == sim::UsbStack::Current ? "current stack" : "older stack");
        sim::useUsbStack(stack);
        manager = std::make_unique<COsxRawIoPipeManager>();
        plug(supported(0, 64));
        plug(supported(1, 32));
        const std::size_t mark = sim::mark();
        std::vector<int> sizes = inputSizes(enumerate());
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, (std::vector<int>{32, 64}));
        EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 2u) << "each interface is set up once";
        std::vector<std::string> names;
        for (const sim::Call& call : callsNamed(sim::callsSince(mark), "IOServiceMatching"))
            names.push_back(call.argument("name"));
        EXPECT_EQ(names, (std::vector<std::string>{"IOUSBHostInterface", "IOUSBInterface", "IOUSBHostInterface",
                                                   "IOUSBInterface"}));
        manager.reset();
        sim::reset();
    }
}

// A registry that changes while an update walks it: the iterator is walked
// again, so the pipes found before stay and the new interface is found.
TEST_F(EnumerationTest, AnUpdateDuringWhichTheRegistryChangesMissesNothing)
{
    for (const int nthStep : {1, 2}) {
        SCOPED_TRACE("the registry changes before step " + std::to_string(nthStep) + " of the walk");
        manager = std::make_unique<COsxRawIoPipeManager>();
        plug(supported(0, 16));
        plug(supported(0, 24));
        const std::vector<Pipe> before = enumerate();
        ASSERT_EQ(before.size(), 2u);
        const std::size_t mark = sim::mark();
        sim::beforeCall("IOIteratorNext", nthStep, [&] { plug(supported(0, 40)); });
        const std::vector<Pipe> after = enumerate();
        EXPECT_EQ(inputSizes(after), (std::vector<int>{16, 24, 40}));
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(after[0].Get(), before[0].Get());
        EXPECT_EQ(after[1].Get(), before[1].Get());
        EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 1u);
        EXPECT_GE(sim::countCalls("IOIteratorReset", mark), 1u);
        manager.reset();
        sim::reset();
    }
}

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
    for (const Pipe& pipe : enumerate()) {
        if (pipe->GetInputReportSize() == 64)
            held = pipe;
    }
    ASSERT_NE(held.Get(), nullptr);

    sim::unplug(kept);
    sim::unplug(gone);
    EXPECT_TRUE(enumerate().empty());
    EXPECT_EQ(manager->GetIoPipe(held.Get()).Get(), nullptr);
    EXPECT_EQ(held->GetInputReportSize(), 64);
    EXPECT_EQ(sim::countCalls("USBInterfaceClose", mark), 1u) << "only the pipe nothing else holds";
    held = Pipe();
    EXPECT_EQ(sim::countCalls("USBInterfaceClose", mark), 2u);
}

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
    sim::holdOpenElsewhere(device, 0);
    EXPECT_TRUE(enumerate().empty());
    EXPECT_EQ(sim::accountingReport(), "");
    sim::holdOpenElsewhere(device, 0, false);
    EXPECT_EQ(inputSizes(enumerate()), std::vector<int>{64});
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 2u);
}

struct RegistryFailure {
    const char* name;
    std::vector<std::pair<const char*, int>> failures;  // operation, nth call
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
    ASSERT_EQ(enumerate().size(), 2u);
    for (const auto& [operation, nth] : GetParam().failures)
        sim::failCall(operation, KERN_INVALID_ARGUMENT, nth);
    std::vector<int> sizes = inputSizes(enumerate());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, GetParam().remaining);
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", mark), 2u);
    // Everything comes back with the next update.
    EXPECT_EQ(enumerate().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RegistryFailureTest,
    // Each row is matched under two names, so a row drops out only when both fail.
    ::testing::Values(RegistryFailure{"MainPort", {{"IOMainPort", 1}}, {}},
                      RegistryFailure{"FirstRowOneName", {{"IOServiceMatching", 1}}, {32, 64}},
                      RegistryFailure{"FirstRowBothNames", {{"IOServiceMatching", 1}, {"IOServiceMatching", 2}}, {32}},
                      RegistryFailure{"SecondRowNumbers", {{"CFNumberCreate", 9}, {"CFNumberCreate", 13}}, {64}},
                      RegistryFailure{"SecondRowIterators",
                                      {{"IOServiceGetMatchingServices", 3}, {"IOServiceGetMatchingServices", 4}},
                                      {64}},
                      RegistryFailure{"FirstRowEntryIds",
                                      {{"IORegistryEntryGetRegistryEntryID", 1},
                                       {"IORegistryEntryGetRegistryEntryID", 2}},
                                      {32}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnumerationTest, RemovedPipeLivesOnWhileHeldElsewhere)
{
    const std::size_t mark = sim::mark();
    plug(supported(0, 64));
    const std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    AIoPipe* const removed = pipes[0].Get();
    const std::size_t closesBefore = sim::countCalls("USBInterfaceClose", mark);
    manager->RemoveIoPipe(removed);
    EXPECT_TRUE(manager->GetIoPipes().empty());
    EXPECT_EQ(manager->GetIoPipe(removed).Get(), nullptr);
    EXPECT_EQ(sim::countCalls("USBInterfaceClose", mark), closesBefore) << "still held by `pipes`";
    EXPECT_EQ(removed->GetInputReportSize(), 64);
}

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
    manager.reset();
    EXPECT_EQ(sim::countCalls("USBInterfaceClose", mark), 2u);
    EXPECT_EQ(sim::accountingReport(), "");
}

// What an application does for hours: plug, enumerate, exchange, stream,
// unplug. The platform must not keep anything of a cycle once it is over.
TEST_F(EnumerationTest, PlugCyclesLeaveThePlatformHoldingNoMore)
{
    const auto cycle = [&] {
        const sim::DeviceId device = plug(supportedEcho64(), sim::echo(1ms));
        const std::vector<Pipe> pipes = enumerate();
        ASSERT_EQ(pipes.size(), 1u);
        const Packets write(reports(2, 64, 1));
        EXPECT_TRUE(exchange(pipes[0], write, Packets(2, 64)).result);
        ASSERT_TRUE(pipes[0]->StartContinuousRead());
        EXPECT_TRUE(exchange(pipes[0], write, Packets(0, 0)).result);
        EXPECT_TRUE(poll(pipes[0]));
        EXPECT_TRUE(pipes[0]->StopContinuousRead());
        sim::unplug(device);
        EXPECT_TRUE(enumerate().empty());
    };
    cycle();
    const sim::Holdings before = sim::holdings();
    for (int i = 0; i < 20; ++i)
        cycle();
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

TEST_P(BringToFrontTest, ReachesSetFrontProcessOnlyWithTheCurrentProcess)
{
    const std::size_t mark = sim::mark();
    if (GetParam().currentProcessFails)
        sim::failCall("GetCurrentProcess", procNotFound, 1);
    manager->BringToFront();
    const std::vector<sim::Call> fronts = callsNamed(sim::callsSince(mark), "SetFrontProcess");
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
