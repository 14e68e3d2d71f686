// Pipe set-up: the endpoint scan that picks the input and output pipes and
// fixes the report sizes, and every way Initialise can fail.
#include <string>
#include <vector>

#include "tests/osx/SimulatedPipeTest.h"

namespace test {
namespace {

using namespace osxtest;

// The tests run COsxRawIoPipe::Initialise on simulated devices and judge it by its result, the
// report sizes and the calls recorded by the simulation. The scan cases give a list of endpoints,
// then use one exchange to see which pipes carry the data. The failure cases make one platform
// call fail and compare what Initialise calls afterwards with an expected list. The order in each
// test matters: failures and holds are set up before Initialise, and a mark is taken just before
// the calls of interest so that earlier ones stay out of the comparison.
constexpr int controlPipe = 0;
// Fills the pipe columns of cases whose set-up fails; those return before any pipe number is
// compared.
constexpr int noPipe = 255;

sim::Endpoint isochronousOut(std::uint8_t number, std::uint16_t maxPacketSize)
{
    return {number, sim::Direction::Out, sim::TransferType::Isochronous, maxPacketSize, 1};
}

struct EndpointCase {
    const char* name;
    std::uint16_t controlMaxPacketSize;
    std::vector<sim::Endpoint> endpoints;
    // Counts the control pipe as 0 and the listed endpoints from 1, so 2 means the second entry of
    // `endpoints`.
    int failingPipeIndex;  // GetPipeProperties fails for this index; -1: none
    // The expected result of Initialise. When false, both sizes must be 0.
    bool setUp;
    int inputSize;
    int outputSize;
    // Compared with the pipeRef of the calls. The cases number their endpoints 1, 2, 3 in list
    // order, so endpoint number and pipe index coincide.
    int inPipe;
    int outPipe;
};

void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.name; }

class EndpointScanTest : public SimulatedPipeTest, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(EndpointScanTest, ChoosesPipesAndSizes)
{
    const EndpointCase& c = GetParam();
    // Without this guard, -1 would be cast to pipe index 255.
    if (c.failingPipeIndex >= 0)
        sim::failPipeProperties(static_cast<std::uint8_t>(c.failingPipeIndex), kIOReturnError);
    const sim::DeviceId device = plug(modelWith(c.endpoints, c.controlMaxPacketSize));

    // A local pipe, not the fixture's, so that the test makes the Initialise call itself and can
    // check a false result too.
    COsxRawIoPipe pipe;
    const ServiceReference service(device, 0);
    ASSERT_EQ(pipe.Initialise(service.get()), c.setUp);
    EXPECT_EQ(pipe.GetInputReportSize(), c.inputSize);
    EXPECT_EQ(pipe.GetOutputReportSize(), c.outputSize);
    // The sizes are checked before this return, so a failed set-up is held to sizes of 0 as well.
    if (!c.setUp)
        return;

    // The traffic of one exchange shows where input and output really go.
    const Packets write(1, static_cast<std::size_t>(c.outputSize), 0x5A);
    const Packets read(1, static_cast<std::size_t>(c.inputSize));
    const std::size_t mark = sim::mark();
    // The exchange is expected to fail; only the calls it issues on the way matter here.
    EXPECT_FALSE(conformance::exchange(pipe, write, read, 10).result);
    const std::vector<sim::Call> traffic = sim::usbTrafficSince(mark);

    const std::vector<sim::Call> reads = callsNamed(traffic, "ReadPipeAsync");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].number("pipeRef"), static_cast<std::uint64_t>(c.inPipe));
    // The read asks for the report size the pipe settled on, which can be less than the endpoint's
    // packet size: 16, not 64, in the first case.
    EXPECT_EQ(reads[0].number("size"), static_cast<std::uint64_t>(c.inputSize));
    const std::vector<sim::Call> writes = callsNamed(traffic, "WritePipe");
    const std::vector<sim::Call> requests = callsNamed(traffic, "DeviceRequest");
    // Output without an interrupt OUT pipe goes as a control request, whose length is in wLength;
    // otherwise it is a WritePipe with a size. Each branch also checks that the other kind of call
    // was not made.
    if (c.outPipe == controlPipe) {
        EXPECT_TRUE(writes.empty());
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].number("wLength"), static_cast<std::uint64_t>(c.outputSize));
    } else {
        EXPECT_TRUE(requests.empty());
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].number("pipeRef"), static_cast<std::uint64_t>(c.outPipe));
        EXPECT_EQ(writes[0].number("size"), static_cast<std::uint64_t>(c.outputSize));
    }
}

using sim::bulkIn;
using sim::bulkOut;
using sim::interruptIn;
using sim::interruptOut;

// The input size drops from 64 to 16 only when output goes over a control pipe of 8: an IN of 32
// stays 32, a control pipe of 16 changes nothing, and an interrupt OUT of 8 keeps 64. A pipe whose
// properties fail is passed over: with index 2 failing, the IN of 32 that would have won as the
// last one is skipped, and pipe 1 with 64 stands. Index 0 failing is harmless if there is an
// interrupt OUT, but fatal if the control pipe was the only way out.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, EndpointScanTest,
    ::testing::Values(
        EndpointCase{"ControlOut8WithIn64ReadsSixteen", 8, {interruptIn(1, 64)}, -1, true, 16, 8,
                     1, controlPipe},
        EndpointCase{"ControlOut16KeepsIn64", 16, {interruptIn(1, 64)}, -1, true, 64, 16, 1,
                     controlPipe},
        EndpointCase{"ControlOut8WithIn32KeepsIn32", 8, {interruptIn(1, 32)}, -1, true, 32, 8, 1,
                     controlPipe},
        EndpointCase{"InterruptOut8WithIn64KeepsIn64", 8, {interruptIn(1, 64), interruptOut(2, 8)},
                     -1, true, 64, 8, 1, 2},
        EndpointCase{"InterruptOutReplacesControlPipe", 64,
                     {interruptIn(1, 32), interruptOut(2, 16)}, -1, true, 32, 16, 1, 2},
        EndpointCase{"InterruptOutBeforeIn", 64, {interruptOut(1, 16), interruptIn(2, 32)}, -1,
                     true, 32, 16, 2, 1},
        EndpointCase{"LastInterruptInAndOutWin", 64,
                     {interruptIn(1, 32), interruptOut(2, 8), interruptIn(3, 64),
                      interruptOut(4, 24)},
                     -1, true, 64, 24, 3, 4},
        EndpointCase{"BulkAndIsochronousIgnored", 64,
                     {bulkIn(1, 512), interruptIn(2, 32), bulkOut(3, 512), isochronousOut(4, 256)},
                     -1, true, 32, 64, 2, controlPipe},
        EndpointCase{"FailingPropertiesIndexSkipped", 64,
                     {interruptIn(1, 64), interruptIn(2, 32), interruptOut(3, 16)}, 2, true, 64,
                     16, 1, 3},
        EndpointCase{"FailingControlPipeLeavesInterruptOut", 64,
                     {interruptIn(1, 32), interruptOut(2, 16)}, 0, true, 32, 16, 1, 2},
        EndpointCase{"NoInterruptIn", 64, {interruptOut(1, 64)}, -1, false, 0, 0, noPipe, noPipe},
        EndpointCase{"OnlyBulkIn", 64, {bulkIn(1, 64), interruptOut(2, 64)}, -1, false, 0, 0,
                     noPipe, noPipe},
        EndpointCase{"OnlyInterruptInFails", 64, {interruptIn(1, 64)}, 1, false, 0, 0, noPipe,
                     noPipe},
        EndpointCase{"NoOutputPipe", 64, {interruptIn(1, 64)}, 0, false, 0, 0, noPipe, noPipe}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Initialise failures --------------------------------------------------------

// A call as the clean-up check names it: the operation and, for interface
// entries and CFRelease, the kind of object it was made on
// ("Release:IOUSBDeviceInterface", "CFRelease:CFRunLoopSource").
std::string describe(const sim::Call& call)
{
    // Interface methods record their object as "self", CFRelease as "cf". A call with neither,
    // such as IOObjectRelease, is named by its operation alone.
    std::string self = call.argument("self");
    if (self.empty())
        self = call.argument("cf");
    if (self.empty())
        return call.operation;
    // Cuts the instance off at '#', keeping the kind, so the expected lists don't depend on which
    // object was used.
    return call.operation + ":" + self.substr(0, self.find('#'));
}

struct InitialiseFailure {
    const char* name;
    const char* operation;
    // Counts from 1 among calls of the same operation. The plug-in and query steps happen first
    // for the interface and then for the device, so 2 selects the device's.
    int nth;
    // The calls after the failing one, up to the end of Initialise.
    std::vector<std::string> cleanUp;
};

void PrintTo(const InitialiseFailure& c, std::ostream* os) { *os << c.name; }

class InitialiseFailureTest : public SimulatedPipeTest,
                              public ::testing::WithParamInterface<InitialiseFailure> {};

TEST_P(InitialiseFailureTest, GivesBackEverythingInReverseOrder)
{
    const InitialiseFailure& c = GetParam();
    const sim::DeviceId device = plug(modelWith({interruptIn(1, 64), interruptOut(2, 64)}));
    sim::failCall(c.operation, kIOReturnNotResponding, c.nth);

    COsxRawIoPipe pipe;
    const ServiceReference service(device, 0);
    const std::size_t mark = sim::mark();
    EXPECT_FALSE(pipe.Initialise(service.get()));
    EXPECT_EQ(pipe.GetInputReportSize(), 0);
    EXPECT_EQ(pipe.GetOutputReportSize(), 0);

    // Taken while the pipe still exists, so its destructor's calls are not in the list: the
    // clean-up has to come from Initialise itself.
    const std::vector<sim::Call> calls = sim::callsSince(mark);
    int seen = 0;
    std::size_t failed = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // `seen` grows only on a matching operation, because && stops before the increment
        // otherwise.
        if (calls[i].operation == c.operation && ++seen == c.nth) {
            failed = i;
            break;
        }
    }
    // If the failing call were not found, `after` would stay empty and could match a case that
    // expects no clean-up.
    ASSERT_LT(failed, calls.size()) << "the injected failure was never reached";
    std::vector<std::string> after;
    for (std::size_t i = failed + 1; i < calls.size(); ++i)
        after.push_back(describe(calls[i]));
    // The whole list is compared, so an extra, missing or reordered call fails the test.
    EXPECT_EQ(after, c.cleanUp);
}

// Each later step has more to undo, newest first. A failed GetDevice yields no service, so
// IOObjectRelease appears only from the device's plug-in step on. It is absent again once
// USBDeviceOpen is reached, as are the plug-in's releases: both are temporary and gone by then. A
// failed event source is the first to need USBDeviceClose.
INSTANTIATE_TEST_SUITE_P(
    Steps, InitialiseFailureTest,
    ::testing::Values(
        InitialiseFailure{"InterfacePlugIn", "IOCreatePlugInInterfaceForService", 1, {}},
        InitialiseFailure{"InterfaceQuery", "QueryInterface", 1, {"Release:IOCFPlugInInterface"}},
        InitialiseFailure{"InterfaceOpen", "USBInterfaceOpen", 1, {"Release:IOUSBInterfaceInterface"}},
        InitialiseFailure{"EndpointCount", "GetNumEndpoints", 1,
                          {"USBInterfaceClose:IOUSBInterfaceInterface", "Release:IOUSBInterfaceInterface"}},
        InitialiseFailure{"DeviceService", "GetDevice", 1,
                          {"USBInterfaceClose:IOUSBInterfaceInterface", "Release:IOUSBInterfaceInterface"}},
        InitialiseFailure{"DevicePlugIn", "IOCreatePlugInInterfaceForService", 2,
                          {"IOObjectRelease", "USBInterfaceClose:IOUSBInterfaceInterface",
                           "Release:IOUSBInterfaceInterface"}},
        InitialiseFailure{"DeviceQuery", "QueryInterface", 2,
                          {"Release:IOCFPlugInInterface", "IOObjectRelease",
                           "USBInterfaceClose:IOUSBInterfaceInterface", "Release:IOUSBInterfaceInterface"}},
        InitialiseFailure{"DeviceOpen", "USBDeviceOpen", 1,
                          {"Release:IOUSBDeviceInterface", "USBInterfaceClose:IOUSBInterfaceInterface",
                           "Release:IOUSBInterfaceInterface"}},
        InitialiseFailure{"EventSource", "CreateInterfaceAsyncEventSource", 1,
                          {"USBDeviceClose:IOUSBDeviceInterface", "Release:IOUSBDeviceInterface",
                           "USBInterfaceClose:IOUSBInterfaceInterface", "Release:IOUSBInterfaceInterface"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusals by the platform itself, not injected: another process holds the
// interface or the device.
TEST_F(SimulatedPipeTest, InterfaceOrDeviceHeldElsewhereIsNotSetUp)
{
    const sim::DeviceId device = plug(modelWith({interruptIn(1, 64), interruptOut(2, 64)}));
    // Both turns use the same device, so each hold is let go at the end of its turn; otherwise the
    // second would not show that holding the device alone is enough.
    for (const bool wholeDevice : {false, true}) {
        SCOPED_TRACE(wholeDevice ? "device held" : "interface held");
        if (wholeDevice)
            sim::holdDeviceOpenElsewhere(device);
        else
            sim::holdOpenElsewhere(device, 0);
        {
            // The inner block destroys the pipe and the service reference before the accounting is
            // read, so that it covers what they gave back.
            COsxRawIoPipe pipe;
            const ServiceReference service(device, 0);
            EXPECT_FALSE(pipe.Initialise(service.get()));
            EXPECT_EQ(pipe.GetInputReportSize(), 0);
            EXPECT_EQ(pipe.GetOutputReportSize(), 0);
        }
        EXPECT_EQ(sim::accountingReport(), "");
        if (wholeDevice)
            sim::holdDeviceOpenElsewhere(device, false);
        else
            sim::holdOpenElsewhere(device, 0, false);
    }
}

// The packets are real ones of 64 bytes, so the refusal comes from the pipe's state and not from
// empty lists. The two counts are unsigned, so their sum is 0 only if both are.
TEST_F(SimulatedPipeTest, PipeNeverSetUpHasNoSizesAndCarriesNoTraffic)
{
    const std::size_t mark = sim::mark();
    COsxRawIoPipe pipe;
    EXPECT_EQ(pipe.GetInputReportSize(), 0);
    EXPECT_EQ(pipe.GetOutputReportSize(), 0);
    EXPECT_FALSE(conformance::exchange(pipe, Packets(1, 64), Packets(1, 64), 0).result);
    EXPECT_FALSE(pipe.StartContinuousRead());
    EXPECT_EQ(sim::countCalls("ReadPipeAsync", mark) + sim::countCalls("WritePipe", mark), 0u);
}

// The source came by the Create rule: the pipe releases it last.
TEST_F(SimulatedPipeTest, DestroyingASetUpPipeClosesBeforeReleasing)
{
    const sim::DeviceId device = plug(modelWith({interruptIn(1, 64), interruptOut(2, 64)}));
    pipe = openPipe(device);
    const std::size_t mark = sim::mark();
    // Replacing the handle drops the pipe and runs its destructor. The mark comes after the
    // opening, so only the destructor's calls are compared.
    pipe = Pipe();
    std::vector<std::string> calls;
    for (const sim::Call& call : sim::callsSince(mark))
        calls.push_back(describe(call));
    // Unlike the clean-up after a failed Initialise, which closes and releases the device before
    // it turns to the interface, destruction closes both first and then releases both.
    EXPECT_EQ(calls, (std::vector<std::string>{"USBInterfaceClose:IOUSBInterfaceInterface",
                                               "USBDeviceClose:IOUSBDeviceInterface", "Release:IOUSBDeviceInterface",
                                               "Release:IOUSBInterfaceInterface",
                                               "CFRelease:CFRunLoopSource"}));
}

}  // namespace
}  // namespace test
