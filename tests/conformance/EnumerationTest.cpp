// Enumeration and the pipe cache: which interfaces get a pipe, and how a pipe
// keeps its identity across enumerations, unplugging, replugging and removal.
#include <algorithm>
#include <ostream>
#include <string>

#include "tests/conformance/ConformanceTest.h"

namespace conformance {
namespace {

// Ids are narrowed to 16 bits. Every other field keeps its DeviceShape default, so only the ids
// can decide whether such a device gets a pipe.
DeviceShape withIds(int vendorId, int productId)
{
    DeviceShape shape;
    shape.vendorId = static_cast<std::uint16_t>(vendorId);
    shape.productId = static_cast<std::uint16_t>(productId);
    return shape;
}

// The index is not checked. The tests here use rows 0 and 1, so the table must hold at least two.
// The rows must also differ in both vendor and product id: if they shared a vendor,
// FirstVendorWithSecondProduct would simply be row 1 and get a pipe.
const CUsbDeviceId& row(std::size_t index)
{
    return g_SupportedUsbDevices[index];
}

class EnumerationTest : public ConformanceTest {};

// --- Which interfaces get a pipe ------------------------------------------------------

struct FindCase {
    const char* name;
    DeviceShape shape;
    // How many pipes one enumeration must give with just this device plugged in: 1 for a match, 0
    // otherwise.
    std::size_t pipes;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindTest : public ConformanceTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindTest, OnlyInterfaceZeroOfConfigurationOneOfASupportedModelGetsAPipe)
{
    const FindCase& c = GetParam();
    plug(c.shape, silent());
    const std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), c.pipes);
    for (const Pipe& pipe : pipes) {
        ASSERT_NE(pipe.Get(), nullptr);
        // A pipe's address is its identity: looking it up must lead back to the same object, not
        // to another pipe for the same interface.
        EXPECT_EQ(manager->GetIoPipe(pipe.Get()).Get(), pipe.Get());
    }
}

// The ids stay at their defaults, so configuration value 2 is the one thing that sets this shape
// apart.
DeviceShape otherConfiguration()
{
    DeviceShape shape;
    shape.configurationValue = 2;
    return shape;
}

// The two crossed cases pair the vendor of one row with the product of the other. Both numbers
// occur in the table, so a back end that matched them separately would make a pipe where 0 is
// expected; they have to match within a single row.
INSTANTIATE_TEST_SUITE_P(
    Devices, FindTest,
    ::testing::Values(
        FindCase{"FirstModel", withIds(row(0).m_VendorId, row(0).m_ProductId), 1},
        FindCase{"SecondModel", withIds(row(1).m_VendorId, row(1).m_ProductId), 1},
        FindCase{"FirstVendorWithSecondProduct", withIds(row(0).m_VendorId, row(1).m_ProductId), 0},
        FindCase{"SecondVendorWithFirstProduct", withIds(row(1).m_VendorId, row(0).m_ProductId), 0},
        FindCase{"UnsupportedVendor", withIds(0xFFFE, row(0).m_ProductId), 0},
        FindCase{"ConfigurationTwo", otherConfiguration(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnumerationTest, NoDeviceNoPipes)
{
    EXPECT_TRUE(enumerate().empty());
    EXPECT_EQ(manager->GetIoPipe(nullptr).Get(), nullptr);
}

// Where interface 1 is listed: before interface 0, so that a back end that
// took the first interface would take it, or after, for one that took the last.
class SecondInterfaceTest : public ConformanceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecondInterfaceTest, GetsNoPipe)
{
    DeviceShape shape = interruptShape();
    shape.hasSecondInterface = true;
    devices::Description description = describe(shape);
    // The order describe gives serves as the ListedFirst case, and reversing it moves interface 1
    // to the end for ListedLast.
    if (!GetParam())
        std::reverse(description.interfaces.begin(), description.interfaces.end());
    ASSERT_TRUE(open(description, silent()));
    // Input on interface 0 reaches the pipe: it is interface 0's.
    expectExchangeWorks(pipe, device);
}

INSTANTIATE_TEST_SUITE_P(Orders, SecondInterfaceTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ListedFirst" : "ListedLast"); });

// --- The cache --------------------------------------------------------------------------

TEST_F(EnumerationTest, AnotherEnumerationKeepsThePipeAndItsStream)
{
    ASSERT_TRUE(open(interruptShape(), silent()));
    ASSERT_TRUE(pipe->StartContinuousRead());
    // Packets 0 and 1 are sent but only 0 is taken, so 1 is still unread when the second
    // enumeration runs.
    sendNumbered(device, pipe, 0, 2);
    EXPECT_TRUE(IsConsecutive(take(pipe, 1), 0, 1));

    const std::vector<Pipe> again = enumerate();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Get(), pipe.Get());
    // Not set up again: the stream goes on where it was.
    sendNumbered(device, pipe, 2, 1);
    // Packet 1 from before the enumeration and packet 2 from after it must come out as one run:
    // first number 1, count 2. A pipe that had been set up again would have lost packet 1.
    EXPECT_TRUE(IsConsecutive(take(pipe), 1, 2));
    EXPECT_TRUE(pipe->StopContinuousRead());
}

struct ReplugCase {
    const char* name;
    // When false, no enumeration runs between unplug and replug. The manager then never gets an
    // empty result that would make it drop the old pipe, and must still tell the replugged device
    // from the one before.
    bool enumerateWhileUnplugged;
};

void PrintTo(const ReplugCase& c, std::ostream* os) { *os << c.name; }

class ReplugTest : public ConformanceTest, public ::testing::WithParamInterface<ReplugCase> {};

TEST_P(ReplugTest, ARepluggedDeviceGetsANewPipe)
{
    ASSERT_TRUE(open(interruptShape(), silent()));
    bus->unplug(device);
    if (GetParam().enumerateWhileUnplugged) {
        EXPECT_TRUE(enumerate().empty());
    }
    // The replugged device has a handle of its own. The fixture's device still names the unplugged
    // one, so the exchange below has to use this handle.
    const DeviceHandle again = plug(interruptShape(), silent());

    // The old pipe is still held, so a new one cannot have its address.
    const std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_NE(pipes[0].Get(), pipe.Get());
    // The test still holds the old pipe, but the manager must no longer find it: a held handle
    // keeps the object alive, not its place in the cache.
    EXPECT_EQ(manager->GetIoPipe(pipe.Get()).Get(), nullptr);
    expectExchangeWorks(pipes[0], again);
}

INSTANTIATE_TEST_SUITE_P(Replugs, ReplugTest,
                         ::testing::Values(ReplugCase{"EnumeratedWhileUnplugged", true},
                                           ReplugCase{"UnpluggedAndPluggedBetweenEnumerations", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnumerationTest, RemovedPipeIsForgottenAndTheNextEnumerationMakesANewOne)
{
    ASSERT_TRUE(open(interruptShape(), silent()));
    // Kept as a bare address for the lookups below. It stays valid through them because the
    // fixture's pipe handle is still held.
    AIoPipe* const removed = pipe.Get();
    manager->RemoveIoPipe(removed);
    EXPECT_EQ(manager->GetIoPipe(removed).Get(), nullptr);
    EXPECT_TRUE(manager->GetIoPipes().empty());
    // The handle still held keeps it working.
    expectExchangeWorks(pipe, device);

    // Once the last handle goes, the interface is free for the new pipe.
    pipe = Pipe();
    const std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    expectExchangeWorks(pipes[0], device);
}

// A pipe no manager made, for its identity alone.
class StrangerPipe final : public AIoPipe {
public:
    int GetOutputReportSize() const override { return 0; }
    int GetInputReportSize() const override { return 0; }
    bool WriteReadMultiplePackets(const std::vector<unsigned char*>&, const std::vector<unsigned char*>&,
                                  std::int32_t* o_pNumReadPackets, std::int32_t) override
    {
        *o_pNumReadPackets = 0;
        return false;
    }
    bool StartContinuousRead() override { return false; }
    bool StopContinuousRead() override { return false; }
    bool ContinuousRead(BYTE*) override { return false; }
    EIoPipeFailure GetLastFailure() const override { return IO_PIPE_FAILURE_IO_ERROR; }
    const CUsbDeviceDescription& GetDeviceDescription() const override { return m_Description; }

private:
    // A member, because GetDeviceDescription returns a reference that has to outlive the call.
    CUsbDeviceDescription m_Description;
};

TEST_F(EnumerationTest, NullOrUnknownIdentityFindsNothingAndRemovesNothing)
{
    ASSERT_TRUE(open(interruptShape(), silent()));
    StrangerPipe stranger;
    // Both identities run against the same manager, so the second pass also shows that the first
    // removed nothing. The casts give the two list elements one type, which the loop's braced list
    // needs.
    for (AIoPipe* identity : {static_cast<AIoPipe*>(nullptr), static_cast<AIoPipe*>(&stranger)}) {
        SCOPED_TRACE(identity == nullptr ? "null" : "a pipe of no manager");
        EXPECT_EQ(manager->GetIoPipe(identity).Get(), nullptr);
        manager->RemoveIoPipe(identity);
        const std::vector<Pipe> pipes = manager->GetIoPipes();
        ASSERT_EQ(pipes.size(), 1u);
        // Comparing addresses as well as the count rules out a cache that dropped the pipe and
        // made another in its place.
        EXPECT_EQ(pipes[0].Get(), pipe.Get());
    }
    expectExchangeWorks(pipe, device);
}

// Both devices are plugged in before one enumeration. Each pipe then writes once and both outputs
// are compared, and finally one device is unplugged to see that the other's pipe is unaffected.
TEST_F(EnumerationTest, TwoDevicesGetAPipeEachThatReachesOnlyItsOwnDevice)
{
    // The input sizes tell the two pipes apart.
    DeviceShape wide = withIds(row(0).m_VendorId, row(0).m_ProductId);
    DeviceShape narrow = withIds(row(1).m_VendorId, row(1).m_ProductId);
    narrow.inputMaxPacketSize = 32;
    narrow.outputMaxPacketSize = 32;
    const DeviceHandle wideDevice = plug(wide, silent());
    const DeviceHandle narrowDevice = plug(narrow, silent());

    std::vector<Pipe> pipes = enumerate();
    ASSERT_EQ(pipes.size(), 2u);
    // No order is assumed between the two pipes. After the swap, index 0 is the wide one with
    // 64-byte input and index 1 the narrow one with 32, which the asserts confirm before anything
    // is sent.
    if (pipes[0]->GetInputReportSize() != 64)
        std::swap(pipes[0], pipes[1]);
    ASSERT_EQ(pipes[0]->GetInputReportSize(), 64);
    ASSERT_EQ(pipes[1]->GetInputReportSize(), 32);

    const Packets wideWrite({testsupport::report(64, 1)});
    EXPECT_TRUE(exchange(pipes[0], wideWrite, Packets(0, 0)).result);
    const Packets narrowWrite({testsupport::report(32, 100)});
    EXPECT_TRUE(exchange(pipes[1], narrowWrite, Packets(0, 0)).result);
    // Both writes are made before either device is looked at. Had the narrow write gone to the
    // wide device, the counts would be 2 and 0 instead of 1 and 1. This has to come before
    // expectExchangeWorks, whose own traffic would change the counts.
    const std::vector<ReceivedOutput> wideOutputs = bus->outputsReceived(wideDevice);
    const std::vector<ReceivedOutput> narrowOutputs = bus->outputsReceived(narrowDevice);
    ASSERT_EQ(wideOutputs.size(), 1u);
    ASSERT_EQ(narrowOutputs.size(), 1u);
    EXPECT_EQ(wideOutputs[0].data, wideWrite.contents(0));
    EXPECT_EQ(narrowOutputs[0].data, narrowWrite.contents(0));
    expectExchangeWorks(pipes[0], wideDevice);
    expectExchangeWorks(pipes[1], narrowDevice);

    // The other device's pipe stays the same object when one goes.
    AIoPipe* const kept = pipes[1].Get();
    bus->unplug(wideDevice);
    // Drops the test's handles on both pipes, so the narrow pipe now has to be kept alive by the
    // manager's cache, and the enumeration must give back that same object.
    pipes.clear();
    pipes = enumerate();
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(pipes[0].Get(), kept);
}

}  // namespace
}  // namespace conformance
