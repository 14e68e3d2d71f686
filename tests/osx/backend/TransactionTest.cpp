// The write-read transaction: what goes over the bus, how long it waits, how
// replies are gathered, and how every failure leaves the pipe idle.
#include <string>
#include <vector>

#include "common/SupportedUsbDevices.h"
#include "tests/osx/SimulatedPipeTest.h"
#include "tests/support/AllocationCounter.h"

namespace test {
namespace {

using namespace osxtest;
using namespace testsupport;

// The simulated devices take their ids from the first entry of the supported devices, so the tests
// follow a change of that table. The casts narrow the entry's fields to the 16 bits of a USB id.
const std::uint16_t vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId);
const std::uint16_t productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId);

class TransactionTest : public SimulatedPipeTest {
protected:
    // An exchange whose allocations the counter takes for the product's: the
    // back end is linked into this program.
    Exchange countedExchange(const Pipe& target, const Packets& write, const Packets& read,
                             std::int32_t timeoutOverride = 0)
    {
        // Has to be a named object: it lives until the exchange has returned, while an unnamed
        // temporary would be gone before the exchange began. The packets are built by the caller,
        // outside its life.
        const ProductCall call;
        return exchange(target, write, read, timeoutOverride);
    }

    // What each transaction has to leave behind, whether it worked or not: a source left on the
    // run loop or a read left on the bus could reach into the next one.
    void expectIdle()
    {
        EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
        EXPECT_EQ(sim::outstandingReads(), 0u);
    }
};

// --- Lists ------------------------------------------------------------------------

struct WriteOnlyCase {
    const char* name;
    std::size_t writes;
    // Counts from 1, so 2 makes the second write fail.
    int failingWrite;  // 0: none
    bool result;
    // Counts the failing write as well, since the call was made: with three packets and the second
    // failing, 2 calls are recorded and the third packet is never tried.
    std::size_t sent;
};

void PrintTo(const WriteOnlyCase& c, std::ostream* os) { *os << c.name; }

class WriteOnlyTest : public TransactionTest, public ::testing::WithParamInterface<WriteOnlyCase> {};

TEST_P(WriteOnlyTest, OnlyWritesAndReportsTheirResult)
{
    const WriteOnlyCase& c = GetParam();
    pipe = openPipe(plug(sim::echo64Model(vendorId, productId), sim::echo(1ms)));
    if (c.failingWrite != 0)
        sim::failCall("WritePipe", kIOReturnNotResponding, c.failingWrite);
    const std::size_t mark = sim::mark();
    // The empty read list makes this a pure write. The device does echo after 1 ms, but the
    // transaction neither arms a read nor adds a source, and it returns without any time passing.
    const Exchange done = exchange(pipe, Packets(reports(c.writes, 64, 1)), Packets(0, 64));
    EXPECT_EQ(done.result, c.result);
    const std::vector<sim::Call> calls = sim::callsSince(mark);
    EXPECT_EQ(callsNamed(calls, "WritePipe").size(), c.sent);
    EXPECT_EQ(sim::usbTrafficSince(mark).size(), c.sent) << "nothing but the writes";
    EXPECT_TRUE(callsNamed(calls, "CFRunLoopAddSource").empty());
    EXPECT_EQ(done.elapsed, 0ms);
}

INSTANTIATE_TEST_SUITE_P(Lists, WriteOnlyTest,
                         ::testing::Values(WriteOnlyCase{"ThreeWrites", 3, 0, true, 3},
                                           WriteOnlyCase{"SecondWriteFails", 3, 2, false, 2},
                                           WriteOnlyCase{"BothListsEmpty", 0, 0, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing to write, the transaction is a plain read. The reply at 500 ms lies well within the
// 2100 ms that one expected packet allows.
TEST_F(TransactionTest, EmptyWriteListWaitsForTheReply)
{
    const Bytes reply = report(64, 7);
    pipe = openPipe(
        plug(sim::echo64Model(vendorId, productId), sim::timedReports({{500ms, reply}})));
    Packets read(1, 64);
    const std::size_t mark = sim::mark();
    const Exchange done = exchange(pipe, Packets(0, 64), read);
    EXPECT_TRUE(done.result);
    EXPECT_EQ(read.contents(0), reply);
    EXPECT_EQ(done.elapsed, 500ms);
    EXPECT_EQ(sim::countCalls("WritePipe", mark), 0u);
    expectIdle();
}

// --- Time limits -------------------------------------------------------------------

struct WaitCase {
    const char* name;
    std::size_t expected;
    // In milliseconds; 0 keeps the default limit.
    std::int32_t timeoutOverride;
    // The default is 2000 ms plus 100 ms for each expected packet: 2100 for one, 2300 for three,
    // 3000 for ten. An override replaces the whole sum, so 500 stays 500 for one packet and for
    // ten.
    sim::Duration limit;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitLimitTest : public TransactionTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitLimitTest, GivesUpAtTheLimitThenWaitsOneTenthForTheAbort)
{
    const WaitCase& c = GetParam();
    pipe = openPipe(plug(sim::echo64Model(vendorId, productId), sim::silent()));
    // The fill value shows up any write into the caller's packets, which a failed transaction must
    // leave as they were.
    Packets read(c.expected, 64, 0xAA);
    const std::size_t mark = sim::mark();
    const sim::Time start = sim::now();
    const Exchange done = exchange(pipe, Packets(1, 64), read, c.timeoutOverride);
    EXPECT_FALSE(done.result);
    // The caller waits for the limit and then for the aborted read: 2100 + 100 = 2200 ms for one
    // packet. A caller's time budget has to include that last tenth of a second.
    EXPECT_EQ(done.elapsed, c.limit + 100ms);
    const std::vector<sim::Call> aborts = callsNamed(sim::callsSince(mark), "AbortPipe");
    ASSERT_EQ(aborts.size(), 1u);
    // The abort comes exactly at the limit, so the additional 100 ms are spent after it and not
    // before.
    EXPECT_EQ(aborts[0].time - start, c.limit);
    for (std::size_t i = 0; i < read.count(); ++i)
        EXPECT_EQ(read.contents(i), Bytes(64, 0xAA));
    expectIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WaitLimitTest,
    ::testing::Values(WaitCase{"OnePacket", 1, 0, 2100ms}, WaitCase{"TenPackets", 10, 0, 3000ms},
                      WaitCase{"ThreePackets", 3, 0, 2300ms},
                      WaitCase{"OverrideOnePacket", 1, 500, 500ms},
                      WaitCase{"OverrideTenPackets", 10, 500, 500ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, TwoOfThreeRepliesFailWithTheCallersPacketsUntouched)
{
    const std::vector<Bytes> first = reports(2, 64, 1);
    const std::vector<Bytes> second = reports(3, 64, 100);
    pipe = openPipe(plug(sim::echo64Model(vendorId, productId),
                                        sim::scriptedReplies({first, second}, 10ms)));
    Packets read(3, 64, 0xAA);
    // The first write gets only two of the three replies wanted, both after 10 ms. They neither
    // shorten nor extend the limit for three packets: 2300 ms and 100 ms for the abort make 2400.
    const Exchange failed = exchange(pipe, Packets(1, 64), read);
    EXPECT_FALSE(failed.result);
    EXPECT_EQ(failed.elapsed, 2400ms);
    for (std::size_t i = 0; i < read.count(); ++i)
        EXPECT_EQ(read.contents(i), Bytes(64, 0xAA));
    expectIdle();

    // The two replies kept from the failed transaction must not count here. If they did, the first
    // packets would hold the reports starting from 1 and not those starting from 100.
    const Exchange answered = exchange(pipe, Packets(1, 64), read);
    EXPECT_TRUE(answered.result);
    for (std::size_t i = 0; i < read.count(); ++i)
        EXPECT_EQ(read.contents(i), second[i]);
    EXPECT_EQ(answered.elapsed, 10ms);
    expectIdle();
}

// --- Gathering replies ---------------------------------------------------------------

TEST_F(TransactionTest, ReadIsArmedBeforeTheFirstWriteAndCountsInputDuringWrites)
{
    // An echo without delay puts each reply on the bus while the writes are still going on. A read
    // armed only after the writes would come too late to be waiting for them.
    pipe = openPipe(plug(sim::echo64Model(vendorId, productId), sim::echo(0ms)));
    const std::vector<Bytes> sent = reports(3, 64, 1);
    Packets read(3, 64);
    const std::size_t mark = sim::mark();
    const Exchange done = exchange(pipe, Packets(sent), read);
    EXPECT_TRUE(done.result);
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(read.contents(i), sent[i]);
    const std::vector<std::string> traffic = operationsOf(sim::usbTrafficSince(mark));
    // One read covers all three replies, and it stands before the first write. No second read is
    // needed because the replies fill the first one completely.
    EXPECT_EQ(traffic, (std::vector<std::string>{"ReadPipeAsync", "WritePipe", "WritePipe",
                                                 "WritePipe"}));
    EXPECT_EQ(done.elapsed, 0ms);
    expectIdle();
}

struct GatherCase {
    const char* name;
    std::size_t expected;
    // 64 bytes travel as four parts of 16, or as 40 and 24. It is 0 where `reportsEndTransfers` is
    // set, and then it is not used.
    std::uint32_t chunkBytes;  // input reports travel in short packets of this size
    bool reportsEndTransfers;  // or: each report ends its transfer
    bool underrun = false;     // the platform reports each short read as kIOReturnUnderrun
};

void PrintTo(const GatherCase& c, std::ostream* os) { *os << c.name; }

class GatherTest : public TransactionTest, public ::testing::WithParamInterface<GatherCase> {};

TEST_P(GatherTest, ShortTransfersAreGatheredInArrivalOrder)
{
    const GatherCase& c = GetParam();
    const std::vector<Bytes> replies = reports(c.expected, 64, 3);
    const sim::DeviceId device = plug(sim::echo64Model(vendorId, productId),
                                      sim::scriptedReplies({replies}, 5ms));
    // Each of the first `expected` transfers ends after 64 bytes. For three packets the read of
    // 192 bytes thus ends with one packet in, and the transaction has to ask again for the
    // remainder.
    if (c.reportsEndTransfers)
        sim::endTransfersShort(device, 64, static_cast<int>(c.expected));
    else
        sim::splitInputReports(device, c.chunkBytes);
    // With this on, a short transfer carries an error code although its bytes are good. The
    // transaction has to keep the bytes and read on, as it does without the code.
    sim::reportShortReadsAsUnderrun(device, c.underrun);
    pipe = openPipe(device);
    Packets read(c.expected, 64, 0xAA);
    const std::size_t mark = sim::mark();
    EXPECT_TRUE(exchange(pipe, Packets(1, 64), read).result);
    for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(read.contents(i), replies[i]) << "packet " << i;
    // Guards the test itself: if the whole reply came in one transfer, nothing would have been
    // gathered.
    EXPECT_GT(callsNamed(sim::callsSince(mark), "ReadPipeAsync").size(), 1u)
        << "the reply came in more than one transfer";
    expectIdle();
}

INSTANTIATE_TEST_SUITE_P(Transfers, GatherTest,
                         ::testing::Values(GatherCase{"OnePacketInQuarters", 1, 16, false},
                                           GatherCase{"OnePacketInUnevenParts", 1, 40, false},
                                           GatherCase{"ThreePacketsInQuarters", 3, 16, false},
                                           GatherCase{"ThreePacketsAcrossReports", 3, 40, false},
                                           GatherCase{"ThreePacketsEachAlone", 3, 0, true},
                                           GatherCase{"OnePacketInQuartersAsUnderruns", 1, 16, false, true},
                                           GatherCase{"ThreePacketsEachAloneAsUnderruns", 3, 0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, OnePacketEndingShortContinuesAfterTheBytesReceived)
{
    const Bytes reply = report(64, 9);
    const sim::DeviceId device =
        plug(sim::echo64Model(vendorId, productId), sim::scriptedReplies({{reply}}, 5ms));
    // The first two transfers end after 10 bytes each. The third brings the remaining 44 bytes,
    // which makes three reads in all.
    sim::endTransfersShort(device, 10, 2);
    pipe = openPipe(device);
    Packets read(1, 64, 0xAA);
    const std::size_t mark = sim::mark();
    EXPECT_TRUE(exchange(pipe, Packets(1, 64), read).result);
    EXPECT_EQ(read.contents(0), reply);
    const std::vector<sim::Call> reads = callsNamed(sim::callsSince(mark), "ReadPipeAsync");
    ASSERT_EQ(reads.size(), 3u);
    // Each read asks only for what is missing, 64 - 10 = 54 and then 54 - 10 = 44, and starts
    // right behind the bytes already there, at 10 and 20. A full 64 at offset 10 would reach past
    // the packet.
    EXPECT_EQ(reads[1].number("size"), 54u);
    EXPECT_EQ(reads[2].number("size"), 44u);
    EXPECT_EQ(reads[1].number("buffer"), reads[0].number("buffer") + 10);
    EXPECT_EQ(reads[2].number("buffer"), reads[0].number("buffer") + 20);
}

// --- Failures -------------------------------------------------------------------------

struct WriteFailureCase {
    const char* name;
    bool controlOut;
    // Names the call that carries output on this route. It serves both to make that call fail and
    // to find it in the recorded traffic.
    const char* operation;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class WriteFailureTest : public TransactionTest,
                         public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(WriteFailureTest, FailedSecondWriteStopsTheWritesAndAbortsTheRead)
{
    const WriteFailureCase& c = GetParam();
    const sim::DeviceModel model = c.controlOut ? sim::setReport8Model(vendorId, productId)
                                                : sim::echo64Model(vendorId, productId);
    pipe = openPipe(plug(model, sim::silent()));
    // The sizes come from the pipe because the routes differ: the model with SET_REPORT output
    // sends 8 bytes and receives 16, the other one has 64 both ways.
    const std::size_t outSize = static_cast<std::size_t>(pipe->GetOutputReportSize());
    const std::size_t inSize = static_cast<std::size_t>(pipe->GetInputReportSize());
    // The first write succeeds and the second fails, so the read is already armed when the failure
    // comes and has to be aborted.
    sim::failCall(c.operation, kIOReturnNotResponding, 2);
    const std::size_t mark = sim::mark();
    Packets read(2, inSize, 0xAA);
    const Exchange done = exchange(pipe, Packets(reports(3, outSize, 1)), read);
    EXPECT_FALSE(done.result);
    // The third packet does not appear: writing stops at the first failure. The failed call itself
    // is part of the traffic, hence two writes.
    EXPECT_EQ(operationsOf(sim::usbTrafficSince(mark)),
              (std::vector<std::string>{"ReadPipeAsync", c.operation, c.operation, "AbortPipe"}));
    EXPECT_EQ(done.elapsed, 100ms) << "only the wait for the aborted read";
    expectIdle();
}

INSTANTIATE_TEST_SUITE_P(Routes, WriteFailureTest,
                         ::testing::Values(WriteFailureCase{"InterruptOut", false, "WritePipe"},
                                           WriteFailureCase{"SetReport", true, "DeviceRequest"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, SetReportCarriesEachPacketWithTheHidFields)
{
    // The probe is shared with the simulated device, so the test can ask it afterwards what the
    // device itself received.
    auto probe = std::make_shared<sim::Probe>(sim::silent());
    pipe = openPipe(plug(sim::setReport8Model(vendorId, productId), probe));
    ASSERT_EQ(pipe->GetOutputReportSize(), 8);
    ASSERT_EQ(pipe->GetInputReportSize(), 16);
    const std::vector<Bytes> sent = reports(3, 8, 0x40);
    const std::size_t mark = sim::mark();
    EXPECT_TRUE(exchange(pipe, Packets(sent), Packets(0, 16)).result);

    const std::vector<sim::Call> requests = sim::usbTrafficSince(mark);
    ASSERT_EQ(requests.size(), sent.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].operation, "DeviceRequest");
        // The fields of a HID SET_REPORT: a class request to an interface, going out. The high
        // byte of wValue is the report type, 2 for output, and the low byte the report id, 0. The
        // length is that of one packet, so three packets make three requests.
        EXPECT_EQ(requests[i].number("bmRequestType"), 0x21u);
        EXPECT_EQ(requests[i].number("bRequest"), 9u);
        EXPECT_EQ(requests[i].number("wValue"), 0x0200u);
        EXPECT_EQ(requests[i].number("wIndex"), 0u);
        EXPECT_EQ(requests[i].number("wLength"), 8u);
        EXPECT_EQ(requests[i].data, sent[i]);
    }
    // The same packets seen from the device's side: the checks above look at the calls made, these
    // at what arrived.
    const std::vector<sim::OutputReport> received = probe->outputs();
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].route, sim::OutputReport::Route::SetReport);
        EXPECT_EQ(received[i].reportType(), 2);
        EXPECT_EQ(received[i].reportId(), 0);
        EXPECT_EQ(received[i].data, sent[i]);
    }
}

struct ReadFailureCase {
    const char* name;
    std::size_t expected;
    // Bytes that still arrive before the error. 0 fails the read at once, and 64 lets exactly the
    // first echoed packet in.
    std::uint32_t afterBytes;
};

void PrintTo(const ReadFailureCase& c, std::ostream* os) { *os << c.name; }

class ReadFailureTest : public TransactionTest,
                        public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailureTest, ErrorCompletionFailsAtOnce)
{
    const ReadFailureCase& c = GetParam();
    const sim::DeviceId device = plug(sim::echo64Model(vendorId, productId), sim::echo(20ms));
    sim::failTransfers(device, kIOReturnOverrun, c.afterBytes);
    pipe = openPipe(device);
    Packets read(c.expected, 64, 0xAA);
    const std::size_t mark = sim::mark();
    const Exchange done = exchange(pipe, Packets(reports(c.expected, 64, 1)), read);
    EXPECT_FALSE(done.result);
    // Without any bytes to wait for, the error comes at 0 ms. With 64 it comes together with the
    // first echo, at 20 ms. Neither case waits for the time limit.
    EXPECT_EQ(done.elapsed, c.afterBytes == 0 ? 0ms : 20ms);
    // The error has already completed the read, so there is neither an abort nor the 100 ms wait
    // that goes with one.
    EXPECT_EQ(sim::countCalls("AbortPipe", mark), 0u) << "nothing left to abort";
    expectIdle();
    // The packet that arrived before the error in the last case must not reach the caller: with
    // several packets expected, they are handed over all together or not at all.
    if (c.expected > 1) {
        for (std::size_t i = 0; i < read.count(); ++i)
            EXPECT_EQ(read.contents(i), Bytes(64, 0xAA));
    }
    // The next transaction is not disturbed.
    EXPECT_TRUE(exchange(pipe, Packets(reports(c.expected, 64, 1)), read).result);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadFailureTest,
                         ::testing::Values(ReadFailureCase{"OnePacketAtOnce", 1, 0},
                                           ReadFailureCase{"ThreePacketsAtOnce", 3, 0},
                                           ReadFailureCase{"ThreePacketsAfterOne", 3, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, ReadThatCannotBeArmedSendsNothing)
{
    pipe = openPipe(plug(sim::echo64Model(vendorId, productId), sim::echo(1ms)));
    sim::failCall("ReadPipeAsync", kIOReturnNoResources, 1);
    const std::size_t mark = sim::mark();
    EXPECT_FALSE(exchange(pipe, Packets(2, 64), Packets(2, 64)).result);
    // The read is armed first, so its failure is known before anything has gone out. The device
    // never sees a report whose reply nobody would read.
    EXPECT_EQ(operationsOf(sim::usbTrafficSince(mark)), std::vector<std::string>{"ReadPipeAsync"});
    expectIdle();
}

TEST_F(TransactionTest, ReadsAreRefusedWhileAStreamIsOn)
{
    const sim::DeviceId device = plug(sim::echo64Model(vendorId, productId), sim::echo(1ms));
    pipe = openPipe(device);
    ASSERT_TRUE(pipe->StartContinuousRead());
    const std::size_t mark = sim::mark();
    // The stream owns the input, so a transaction that wants replies is turned down before its
    // write as well: no traffic at all follows the mark.
    EXPECT_FALSE(exchange(pipe, Packets(1, 64), Packets(1, 64)).result);
    EXPECT_TRUE(sim::usbTrafficSince(mark).empty());

    // Writes alone may go while the stream runs, and their echo reaches it.
    const Bytes sent = report(64, 0x33);
    // The empty read list is what makes this one acceptable. The echo comes 1 ms later and is
    // found by the poll.
    EXPECT_TRUE(exchange(pipe, Packets({sent}), Packets(0, 64)).result);
    EXPECT_EQ(poll(pipe), sent);
    EXPECT_TRUE(pipe->StopContinuousRead());
    expectIdle();
}

// --- Given-up reads ------------------------------------------------------------------

struct LateAbortCase {
    const char* name;
    sim::Duration abortDelay;
    std::size_t givenUp;  // transactions that time out before the one that is answered
    sim::Duration replyLatency;
    // Needed where the reply takes 3500 ms, which is longer than the default limit of 2100 ms for
    // one packet.
    std::int32_t lastTimeoutOverride;
    // The pipe's heap blocks over the whole run: its read buffer once, and a
    // ticket for each read whose completion is still owed when the next read
    // starts. A ticket serves again once its completion came, so a long run
    // of timeouts does not pile them up.
    std::size_t allocations;
};

void PrintTo(const LateAbortCase& c, std::ostream* os) { *os << c.name; }

class LateAbortTest : public TransactionTest, public ::testing::WithParamInterface<LateAbortCase> {};

// The completion of a read given up arrives while a later read waits: it must
// neither end that wait nor count as its data or its error.
TEST_P(LateAbortTest, LateCompletionDoesNotDisturbALaterRead)
{
    const LateAbortCase& c = GetParam();
    const Bytes reply = report(64, 0x21);
    // One empty list of replies for each transaction to be given up, then a single real reply.
    // Each write uses up one entry, so only the last transaction is answered.
    std::vector<std::vector<Bytes>> script(c.givenUp);
    script.push_back({reply});
    const sim::DeviceId device = plug(sim::echo64Model(vendorId, productId),
                                      sim::scriptedReplies(script, c.replyLatency));
    sim::delayAbortCompletions(device, c.abortDelay);
    pipe = openPipe(device);

    registerForeignLibrary("libSimPlatform");
    // Counting starts after the pipe was opened, so what opening allocates is not in the number.
    // The simulator's own library has been named just before to keep its blocks out of it.
    failNthAllocation(kCountOnly);
    for (std::size_t i = 0; i < c.givenUp; ++i) {
        const Exchange givenUp = countedExchange(pipe, Packets(1, 64), Packets(1, 64));
        EXPECT_FALSE(givenUp.result);
        // From the second round on, the completion of an earlier read may arrive in the middle of
        // this wait. With a delay of 300 ms it comes 200 ms into the round, and the wait still has
        // to last 2100 + 100 ms.
        EXPECT_EQ(givenUp.elapsed, 2200ms);
        EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    }
    Packets read(1, 64, 0xAA);
    const Exchange answered = countedExchange(pipe, Packets(1, 64), read, c.lastTimeoutOverride);
    EXPECT_TRUE(answered.result);
    EXPECT_EQ(read.contents(0), reply);
    // The late completions fall into this wait. With two of them the aborts come at 2100 and 4300
    // ms and complete at 5100 and 7300 ms, while this read waits from 4400 to 7900 ms.
    EXPECT_EQ(answered.elapsed, c.replyLatency);
    expectIdle();
    // 3 is the buffer and two tickets, one for the read given up and one for the read after it.
    // When two completions are still owed, a third ticket makes 4. Over twenty timeouts the same
    // two tickets take turns, since each completion comes before the next read but one starts.
    EXPECT_EQ(countedAllocations(), c.allocations);
    failNthAllocation(0);
}

INSTANTIATE_TEST_SUITE_P(
    Aborts, LateAbortTest,
    ::testing::Values(LateAbortCase{"OneLateCompletion", 300ms, 1, 500ms, 0, 3},
                      LateAbortCase{"TwoLateCompletions", 3000ms, 2, 3500ms, 5000, 4},
                      LateAbortCase{"TwentyLateCompletions", 300ms, 20, 500ms, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A request whose abort was refused -------------------------------------------------

// The platform keeps a request whose abort it refused on the bus, and queues
// any later request on that pipe behind it. Such a request may still write
// into the pipe's buffer and would take a new read's input first, so the pipe
// starts no read until the old request's completion has come.
enum class ReadActivity { OnePacket, Stream };

struct RefusedAbortCase {
    const char* name;
    ReadActivity givenUp;  // the activity whose read the platform will not abort
    ReadActivity next;     // what the caller starts while that request is still out
};

void PrintTo(const RefusedAbortCase& c, std::ostream* os) { *os << c.name; }

class RefusedAbortTest : public TransactionTest,
                         public ::testing::WithParamInterface<RefusedAbortCase> {
protected:
    // Starts the activity and gives it up at once; false if it could not start.
    bool startAndGiveUp(ReadActivity activity)
    {
        // A read with no write on a silent device runs into its 100 ms limit, so a false result is
        // the outcome wanted here.
        if (activity == ReadActivity::OnePacket)
            return !exchange(pipe, Packets(0, 64), Packets(1, 64), 100).result;
        // The stop reports success even though the platform refuses its abort. The request left
        // behind does not keep the stream on.
        return pipe->StartContinuousRead() && pipe->StopContinuousRead();
    }

    // Runs the activity on an echo device with `sent` as the one report
    // going out; false if it did not start. The packet read lands in `read`.
    bool run(ReadActivity activity, const Bytes& sent, Bytes& read)
    {
        if (activity == ReadActivity::OnePacket) {
            const Packets reply(1, 64, 0xAA);
            const bool result = exchange(pipe, Packets({sent}), reply).result;
            read = reply.contents(0);
            return result;
        }
        if (!pipe->StartContinuousRead())
            return false;
        // The stream must be running before the write, so that the echo finds its read. The write
        // goes out with an empty read list, the one kind of transaction allowed meanwhile.
        EXPECT_TRUE(exchange(pipe, Packets({sent}), Packets(0, 64)).result);
        const std::optional<Bytes> packet = poll(pipe);
        EXPECT_TRUE(packet);
        // An empty packet stands in when the poll brought none, so the caller's comparison fails
        // instead of reading an empty optional.
        read = packet.value_or(Bytes());
        EXPECT_TRUE(pipe->StopContinuousRead());
        return true;
    }
};

TEST_P(RefusedAbortTest, NoReadStartsUntilTheRequestLeftBehindHasEnded)
{
    const RefusedAbortCase& c = GetParam();
    // A silent device leaves the first read without input, so that only the abort could have ended
    // it.
    const sim::DeviceId device = plug(sim::echo64Model(vendorId, productId), sim::silent());
    pipe = openPipe(device);
    sim::failCall("AbortPipe", kIOReturnError, 1);
    ASSERT_TRUE(startAndGiveUp(c.givenUp));
    // Confirms the starting point: one request is really still on the bus. Without it the refusals
    // below would prove nothing.
    ASSERT_EQ(sim::outstandingReads(), 1u) << "the request whose abort was refused";

    // From here on the device would answer, so a failure of the next activity is the pipe's own
    // refusal and not a missing reply.
    sim::setBehaviour(device, sim::echo(1ms));
    const std::size_t mark = sim::mark();
    const sim::Time refused = sim::now();
    Bytes read;
    EXPECT_FALSE(run(c.next, report(64, 0x30), read));
    // No wait and no time limit are involved: the pipe knows of the old request and refuses before
    // it asks the platform for anything.
    EXPECT_EQ(sim::now(), refused) << "refused at once";
    EXPECT_TRUE(sim::usbTrafficSince(mark).empty()) << "nothing queued behind the old request";
    EXPECT_EQ(sim::outstandingReads(), 1u);
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);

    // Input ends the old request; its bytes are nobody's answer.
    sim::sendInput(device, Bytes(64, 0x99));
    // Differs from the refused report and from the input that ended the old request, so the
    // comparison shows which of them the new read returned.
    const Bytes sent = report(64, 0x40);
    EXPECT_TRUE(run(c.next, sent, read));
    EXPECT_EQ(read, sent);
    expectIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Activities, RefusedAbortTest,
    ::testing::Values(
        RefusedAbortCase{"TransactionAfterTransaction", ReadActivity::OnePacket, ReadActivity::OnePacket},
        RefusedAbortCase{"TransactionAfterStream", ReadActivity::Stream, ReadActivity::OnePacket},
        RefusedAbortCase{"StreamAfterStream", ReadActivity::Stream, ReadActivity::Stream}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Output the device holds -------------------------------------------------------------

// A device that refuses output keeps WritePipe and DeviceRequest waiting: the
// pipe puts no time limit of its own on a write, and bus time goes on.
struct HeldOutputCase {
    const char* name;
    bool controlOut;
    sim::Duration hold;
};

void PrintTo(const HeldOutputCase& c, std::ostream* os) { *os << c.name; }

class HeldOutputTest : public TransactionTest, public ::testing::WithParamInterface<HeldOutputCase> {
protected:
    void openEchoPipe(bool controlOut)
    {
        // With SET_REPORT output the device receives 8 bytes but sends 16, so the echo is told to
        // answer with 16. The other model uses 64 both ways and needs no such size.
        device = static_cast<conformance::DeviceHandle>(
            controlOut ? plug(sim::setReport8Model(vendorId, productId), sim::echo(0ms, 16))
                       : plug(sim::echo64Model(vendorId, productId), sim::echo(0ms)));
        pipe = openPipe(deviceId());
    }
};

TEST_P(HeldOutputTest, TransactionLastsAsLongAsTheDeviceHoldsItsOutput)
{
    const HeldOutputCase& c = GetParam();
    openEchoPipe(c.controlOut);
    const std::size_t outSize = static_cast<std::size_t>(pipe->GetOutputReportSize());
    const std::size_t inSize = static_cast<std::size_t>(pipe->GetInputReportSize());
    // Set after opening, so that only the transaction's own write is held up.
    sim::holdOutput(deviceId(), c.hold);
    const Bytes sent = report(outSize, 0x51);
    Packets read(1, inSize, 0xAA);
    const Exchange done = exchange(pipe, Packets({sent}), read);
    EXPECT_TRUE(done.result);
    // A hold of 5 s is far beyond the 2100 ms allowed for one reply, and the transaction still
    // succeeds: the time spent inside the write does not count against the wait for the reply.
    EXPECT_EQ(done.elapsed, c.hold) << "the reply came as soon as the device took the report";
    Bytes expected = sent;
    // Resizing appends zeros, which is how the echo fills up 8 bytes to 16. On the route with 64
    // both ways it changes nothing.
    expected.resize(inSize);
    EXPECT_EQ(read.contents(0), expected);
    expectIdle();
}

TEST_P(HeldOutputTest, UnplugDuringABlockedWriteFailsTheTransaction)
{
    const HeldOutputCase& c = GetParam();
    openEchoPipe(c.controlOut);
    const char* operation = c.controlOut ? "DeviceRequest" : "WritePipe";
    const std::size_t outSize = static_cast<std::size_t>(pipe->GetOutputReportSize());
    // The device never takes the report, so the write can end only with the unplug at `hold`.
    sim::holdOutput(deviceId(), sim::untilUnplugged);
    sim::unplugAt(deviceId(), c.hold);
    const std::size_t mark = sim::mark();
    Packets read(1, static_cast<std::size_t>(pipe->GetInputReportSize()), 0xAA);
    const Exchange done = exchange(pipe, Packets(reports(3, outSize, 1)), read);
    EXPECT_FALSE(done.result);
    const std::vector<sim::Call> writes = callsNamed(sim::callsSince(mark), operation);
    // The blocked write is the first of three. Its failure ends the writing just as any other
    // failed write does.
    ASSERT_EQ(writes.size(), 1u) << "the packets after the blocked one stay unsent";
    EXPECT_EQ(writes[0].result, "0xe00002ed") << "kIOReturnNotResponding";
    EXPECT_EQ(done.elapsed, c.hold + 100ms) << "the unplug, then the wait for the refused abort";
    expectIdle();
}

// One time on each side of the 2100 ms read limit, for each output route: 300 ms is below it and 5
// s above.
INSTANTIATE_TEST_SUITE_P(
    Routes, HeldOutputTest,
    ::testing::Values(HeldOutputCase{"InterruptOutBriefly", false, 300ms},
                      HeldOutputCase{"InterruptOutPastTheReadLimit", false, 5s},
                      HeldOutputCase{"SetReportBriefly", true, 300ms},
                      HeldOutputCase{"SetReportPastTheReadLimit", true, 5s}),
    [](const auto& info) { return std::string(info.param.name); });

// While one pipe's write is held, a stream on another pipe of the same thread
// keeps its input: it waits on the bus and in the source, and is delivered
// once the thread runs its run loop again.
TEST_F(TransactionTest, StreamOnAnotherPipeKeepsItsPacketsWhileAWriteIsHeld)
{
    const std::size_t start = sim::mark();
    const sim::DeviceId streaming =
        plug(modelWith({sim::interruptIn(1, 16), sim::interruptOut(2, 16)}), sim::stream(1ms, 16));
    const sim::DeviceId held = plug(sim::echo64Model(vendorId, productId), sim::echo(0ms));
    const Pipe stream = openPipe(streaming);
    pipe = openPipe(held);
    ASSERT_TRUE(stream->StartContinuousRead());
    sim::holdOutput(held, 500ms);

    // The stream is the only one that has read so far, so the first recorded read names its
    // interface. This must come before the transaction, whose own read would otherwise be in the
    // list too.
    const std::string streamInterface =
        callsNamed(sim::callsSince(start), "ReadPipeAsync").at(0).argument("self");

    const std::size_t mark = sim::mark();
    const Exchange done = exchange(pipe, Packets(1, 64), Packets(1, 64));
    EXPECT_TRUE(done.result);
    EXPECT_EQ(done.elapsed, 500ms);
    std::size_t streamRequests = 0;
    for (const sim::Call& call : callsNamed(sim::callsSince(mark), "ReadPipeAsync")) {
        // Leaves out the transaction's own read, which is armed before the write and so carries a
        // time before 500 ms.
        if (call.argument("self") != streamInterface)
            continue;
        ++streamRequests;
        // The stream asks for its next packet when a completion is delivered, and that takes a
        // running run loop. A thread inside a blocked write delivers none, so no request may be
        // older than the end of the hold.
        EXPECT_GE(call.time, 500ms) << "no completion ran while the thread was inside the write";
    }
    EXPECT_GT(streamRequests, 0u) << "the stream went on once the run loop ran";

    // At one report each millisecond, about 500 were sent during the hold. They all come out, in
    // order and without a gap.
    EXPECT_TRUE(IsConsecutive(take(stream, 500), 0, 500));
    EXPECT_EQ(sim::droppedInputReports(streaming), 0u);
    EXPECT_TRUE(stream->StopContinuousRead());
}

// --- Buffer limits ---------------------------------------------------------------------

TEST_F(TransactionTest, BufferThatCannotBeAllocatedFailsBeforeAnyTraffic)
{
    pipe = openPipe(plug(sim::echo64Model(vendorId, productId), sim::echo(1ms)));
    const std::vector<Bytes> sent = reports(3, 64, 1);
    Packets read(3, 64);
    const std::size_t mark = sim::mark();
    {
        // 3 * 64 = 192 bytes is the room for the whole reply. The refusal ends with the block, so
        // the second attempt can succeed.
        testsupport::FailingArrayAllocations failing(3 * 64);
        EXPECT_FALSE(exchange(pipe, Packets(sent), read).result);
        EXPECT_EQ(failing.refused(), 1u);
    }
    // The buffer is obtained before the read is armed and before the first write, so the device
    // learns nothing of a transaction that lacks memory.
    EXPECT_TRUE(sim::usbTrafficSince(mark).empty());
    EXPECT_EQ(sim::countCalls("CFRunLoopAddSource", mark), 0u);

    // The same transaction works once memory is there.
    EXPECT_TRUE(exchange(pipe, Packets(sent), read).result);
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(read.contents(i), sent[i]);
}

// The read buffer only grows: once a transaction of some size ran, none up to
// that size allocates again.
TEST_F(TransactionTest, TransactionsNoLargerThanAnEarlierOneAllocateNothing)
{
    pipe = openPipe(plug(sim::echo64Model(vendorId, productId), sim::echo(1ms)));
    // Brings the read buffer to its largest size here, 4 * 64 = 256 bytes. The write and read of
    // the later rounds stay within that.
    ASSERT_TRUE(exchange(pipe, Packets(reports(4, 64, 1)), Packets(4, 64)).result);
    registerForeignLibrary("libSimPlatform");
    // Goes up and down and includes the full 4 packets, so that a buffer which shrank after a
    // small transaction would have to allocate again and be noticed.
    for (const std::size_t packets : {1, 3, 2, 4, 1}) {
        SCOPED_TRACE(std::to_string(packets) + " packets");
        // Both lists are built before the counting starts, so their own memory is not charged to
        // the transaction.
        const Packets write(reports(packets, 64, 1));
        const Packets read(packets, 64);
        failNthAllocation(kCountOnly);
        EXPECT_TRUE(countedExchange(pipe, write, read).result);
        EXPECT_EQ(countedAllocations(), 0u);
        failNthAllocation(0);
    }
}

TEST_F(TransactionTest, PacketCountWhoseBytesOverflowIsRefusedBeforeAnyTraffic)
{
    pipe = openPipe(plug(modelWith({sim::interruptIn(1, 0xFFFF), sim::interruptOut(2, 64)})));
    ASSERT_EQ(pipe->GetInputReportSize(), 0xFFFF);
    // 32769 reports of 65535 bytes are just past the largest 32-bit size.
    Bytes room(0xFFFF);
    // All entries point to the same 65535 bytes. That is enough because the call has to be refused
    // before it reads anything. 32768 * 65535 = 2147450880 still fits into a signed 32-bit size,
    // while one report more gives 2147516415, above the limit of 2147483647.
    const std::vector<unsigned char*> read(32769, room.data());
    // Starts at -1 so that the 0 checked below must have been written by the call.
    std::int32_t count = -1;
    const std::size_t mark = sim::mark();
    // Put in place after the test's own lists are built, so that what it counts belongs to the
    // call.
    testsupport::FailingArrayAllocations failing(1);
    // Called directly and not through `exchange`, with an empty write list, so that the read count
    // is the one thing that can be refused.
    EXPECT_FALSE(pipe->WriteReadMultiplePackets({}, read, &count, 0));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(failing.refused(), 0u) << "no allocation was even tried";
    EXPECT_TRUE(sim::callsSince(mark).empty());
}

}  // namespace
}  // namespace test
