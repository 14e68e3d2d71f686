// Interrupt IN transfers by USB rules, aborts, the queue of outstanding reads
// of a pipe, and what becomes of reads when their interface or device goes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

using namespace std::chrono_literals;

// Checks how interrupt IN reads turn packets into completions, and how a read ends by abort,
// close, release or unplug. plugDevice makes a silent device, so input comes only from sendInput,
// and report() gives it a byte pattern that shows lost, repeated or reordered data. readAll drains
// the device read by read and returns the outcomes, which tests compare with a table. A
// completion's callback runs only inside CFRunLoopRunInMode, so the buffers and Completed objects
// of a read must live until the loop has delivered it or its interface is gone.
constexpr std::uint8_t kGuard = 0xEE;

// Report `index` of `length` bytes: every byte tells where it came from.
sim::Bytes report(std::size_t index, std::size_t length)
{
    sim::Bytes bytes(length);
    for (std::size_t offset = 0; offset < length; ++offset) {
        // The value wraps at 256: report 1 starts at 0x40 and report 3 at 0xC0, but report 4
        // starts at 0x00 again and looks like report 0. A report longer than 64 bytes runs into
        // the next one's values.
        bytes[offset] = static_cast<std::uint8_t>(index * 0x40 + offset);
    }
    return bytes;
}

struct Outcome {
    IOReturn result;
    std::uint32_t bytes;
    // Lets EXPECT_EQ compare whole vectors of outcomes.
    bool operator==(const Outcome& other) const { return result == other.result && bytes == other.bytes; }
};

// Lets GoogleTest print outcomes in a failure message, for example (0x0, 64). The stream is set
// back to decimal, because the byte count and later output use it.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << "(0x" << std::hex << outcome.result << std::dec << ", " << outcome.bytes << ")";
}

class TransferTest : public sim::SimulationTest {
protected:
    sim::DeviceId plugDevice(std::uint16_t inMaxPacket)
    {
        // Pipe numbers follow the order of the endpoints, so the IN endpoint is pipe 1 and the OUT
        // endpoint is pipe 2.
        const sim::DeviceModel model{
            "test", 0x1234, 0x5678, 1, 64,
            {{0, {sim::interruptIn(1, inMaxPacket), sim::interruptOut(2, 64)}, sim::InterfaceClass::Vendor}}};
        return sim::plug(model, sim::silent());
    }

    // Reads of `size` bytes one after the other, each given 0.1 s, until one
    // gets nothing. The bytes of all reads, in order, land in `received`; the
    // buffer beyond each read's size must stay untouched.
    std::vector<Outcome> readAll(client::OpenInterface& open, std::uint32_t size, sim::Bytes& received)
    {
        std::vector<Outcome> outcomes;
        for (;;) {
            // A fresh buffer for each round keeps old bytes from passing as new ones. The 16 guard
            // bytes behind the read's size show any write past its end.
            std::vector<std::uint8_t> buffer(size + 16, kGuard);
            client::Completed completed;
            // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a
            // value and cannot be used in a function that returns one.
            EXPECT_EQ(client::startRead(open.interface, buffer.data(), size, completed),
                      kIOReturnSuccess);
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
            // No callback within 0.1 s means that the device has nothing left. The pending read
            // still points at buffer and completed, so it is aborted and its completion delivered
            // before both go out of scope.
            if (completed.calls == 0) {
                (*open.interface)->AbortPipe(open.interface, 1);
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
                EXPECT_EQ(completed.calls, 1);
                EXPECT_EQ(completed.result, kIOReturnAborted);
                return outcomes;
            }
            outcomes.push_back({completed.result, completed.bytes});
            // The bytes of a failed read count too: a read that fails after 20 of 64 bytes adds
            // those 20, and the next read adds the other 44.
            received.insert(received.end(), buffer.begin(), buffer.begin() + completed.bytes);
            for (std::size_t offset = size; offset < buffer.size(); ++offset) {
                EXPECT_EQ(buffer[offset], kGuard) << "written past the read at " << offset;
            }
        }
    }
};

struct TransferCase {
    const char* name;
    std::uint16_t maxPacket;
    std::uint32_t readSize;
    std::vector<std::size_t> reports;  // lengths, all queued before the first read
    std::vector<Outcome> expected;
    // Empty when a case needs no fault; otherwise called after the device is plugged and before
    // its reports are queued.
    std::function<void(sim::DeviceId)> fault;
};

// The bytes that must arrive: all reports in order, less what overruns drop.
sim::Bytes sent(const std::vector<std::size_t>& lengths)
{
    sim::Bytes all;
    for (std::size_t index = 0; index < lengths.size(); ++index) {
        const sim::Bytes bytes = report(index, lengths[index]);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

TEST_F(TransferTest, ReadsEndWhenFullOrAtAShortPacket)
{
    constexpr IOReturn ok = kIOReturnSuccess;
    constexpr IOReturn under = kIOReturnUnderrun;
    // A read ends when it is full or at a packet shorter than the maximum. With 64-byte packets
    // and 128-byte reads, reports of 64, 10 and 30 bytes give 64 + 10 = 74 for the first read,
    // ended by the short packet, and 30 for the second. With 8-byte packets a 20-byte report fills
    // a 16-byte read with two packets and leaves 4 for the next. A zero-length report is a short
    // packet too and ends its read with 0 bytes.
    const TransferCase cases[] = {
        {"one full packet fills the read", 64, 64, {64}, {{ok, 64}}, {}},
        {"a short report ends the read", 64, 64, {16}, {{ok, 16}}, {}},
        {"full packets do not end a longer read", 64, 128, {64, 64}, {{ok, 128}}, {}},
        {"a short packet ends a longer read", 64, 128, {64, 10, 30}, {{ok, 74}, {ok, 30}}, {}},
        {"a report longer than a packet", 64, 128, {100}, {{ok, 100}}, {}},
        {"a report spread over reads of one packet", 64, 64, {128}, {{ok, 64}, {ok, 64}}, {}},
        {"a zero-length report", 64, 64, {0, 5}, {{ok, 0}, {ok, 5}}, {}},
        {"small packets", 8, 16, {20}, {{ok, 16}, {ok, 4}}, {}},
        {"split into short packets", 64, 64, {32}, {{ok, 10}, {ok, 10}, {ok, 10}, {ok, 2}},
         [](sim::DeviceId device) { sim::splitInputReports(device, 10); }},
        {"ended short once", 64, 64, {64, 64}, {{ok, 5}, {ok, 59}, {ok, 64}},
         [](sim::DeviceId device) { sim::endTransfersShort(device, 5); }},
        {"failed at once", 64, 64, {64}, {{kIOReturnNotResponding, 0}, {ok, 64}},
         [](sim::DeviceId device) { sim::failTransfers(device, kIOReturnNotResponding); }},
        {"failed after some bytes", 64, 64, {64}, {{kIOReturnError, 20}, {ok, 44}},
         [](sim::DeviceId device) { sim::failTransfers(device, kIOReturnError, 20); }},
        {"short reads reported as underruns", 64, 128, {64, 10, 128}, {{under, 74}, {ok, 128}},
         [](sim::DeviceId device) { sim::reportShortReadsAsUnderrun(device); }},
        {"a read ended short reported as an underrun", 64, 64, {64}, {{under, 5}, {under, 59}},
         [](sim::DeviceId device) {
             // The underrun setting holds for later reads, while the short end happens once. The
             // first read stops at 5 bytes and the second gets the remaining 59; both are below
             // 64, so both are underruns.
             sim::reportShortReadsAsUnderrun(device);
             sim::endTransfersShort(device, 5);
         }},
    };
    for (const TransferCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts from a reset simulation, so the device must be plugged anew after it.
        // The previous case's interface went out of scope at the end of its round, so none is held
        // across the reset.
        sim::reset();
        const sim::DeviceId device = plugDevice(testCase.maxPacket);
        if (testCase.fault) testCase.fault(device);
        for (std::size_t index = 0; index < testCase.reports.size(); ++index) {
            sim::sendInput(device, report(index, testCase.reports[index]));
        }
        // Opened only after the reports are queued; they wait in the device until the first read
        // takes them.
        client::OpenInterface open(device);
        sim::Bytes received;
        EXPECT_EQ(readAll(open, testCase.readSize, received), testCase.expected);
        // Compares content as well as lengths: however the reads were cut, no byte may be lost,
        // doubled or moved.
        EXPECT_EQ(received, sent(testCase.reports));
    }
}

TEST_F(TransferTest, APacketLongerThanTheRoomLeftIsAnOverrun)
{
    const sim::DeviceId device = plugDevice(64);
    sim::sendInput(device, report(0, 64));
    sim::sendInput(device, report(1, 8));
    client::OpenInterface open(device);
    sim::Bytes received;
    // The read has room for 16 bytes and the packet brings 64, so 16 are delivered and 48 are
    // lost. The next read starts with the second report, not with the rest of the first.
    const std::vector<Outcome> expected = {{kIOReturnOverrun, 16}, {kIOReturnSuccess, 8}};
    EXPECT_EQ(readAll(open, 16, received), expected);
    sim::Bytes delivered = report(0, 16);  // the rest of the overrun packet is lost
    const sim::Bytes second = report(1, 8);
    delivered.insert(delivered.end(), second.begin(), second.end());
    EXPECT_EQ(received, delivered);
}

TEST_F(TransferTest, AnAbortCompletesTheReadWithTheBytesSoFar)
{
    const sim::DeviceId device = plugDevice(64);
    client::OpenInterface open(device);
    // One full packet does not end a 128-byte read, so with 64 bytes arrived the read is still
    // pending when it is aborted. The second round also shows that the pipe takes reads again
    // after an abort.
    for (const std::size_t arrived : {std::size_t{0}, std::size_t{64}}) {
        SCOPED_TRACE(arrived);
        std::vector<std::uint8_t> buffer(128);
        client::Completed completed;
        ASSERT_EQ(client::startRead(open.interface, buffer.data(), 128, completed),
                  kIOReturnSuccess);
        if (arrived > 0) sim::sendInput(device, report(0, arrived));
        EXPECT_EQ((*open.interface)->AbortPipe(open.interface, 1), kIOReturnSuccess);
        // The read stops being outstanding at the abort itself, before the loop has delivered its
        // callback.
        EXPECT_EQ(sim::outstandingReads(), 0u);
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunStopped);
        EXPECT_EQ(completed.calls, 1);
        EXPECT_EQ(completed.result, kIOReturnAborted);
        EXPECT_EQ(completed.bytes, arrived);
    }
}

TEST_F(TransferTest, ADelayedAbortCompletionArrivesAtItsTimeAndTheOldRead)
{
    const sim::DeviceId device = plugDevice(64);
    sim::delayAbortCompletions(device, 150ms);
    client::OpenInterface open(device);
    std::uint8_t buffer[64];
    // Two separate records show which of the two reads a completion belongs to.
    client::Completed aborted;
    client::Completed next;
    ASSERT_EQ(client::startRead(open.interface, buffer, 64, aborted), kIOReturnSuccess);
    sim::advance(1s);
    // The abort is made at 1000 ms, so its completion is due at 1150 ms. The run below ends at
    // 1100 ms and must not see it.
    ASSERT_EQ((*open.interface)->AbortPipe(open.interface, 1), kIOReturnSuccess);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(aborted.calls, 0);

    // The pipe is free again before the late completion arrives.
    ASSERT_EQ(client::startRead(open.interface, buffer, 64, next), kIOReturnSuccess);
    // Starts at 1100 ms and is stopped at 1150 ms by the late callback of the first read, well
    // before its limit of 1 s.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(sim::now(), 1150ms);
    EXPECT_EQ(aborted.calls, 1);
    EXPECT_EQ(aborted.result, kIOReturnAborted);
    EXPECT_EQ(next.calls, 0);
    (*open.interface)->AbortPipe(open.interface, 1);
    // This abort is delayed by 150 ms as well, so the run needs more than the usual 0.1 s to
    // deliver it before next goes out of scope.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.2, false);
    EXPECT_EQ(next.calls, 1);
}

TEST_F(TransferTest, ASecondReadQueuesBehindTheFirst)
{
    const sim::DeviceId device = plugDevice(64);
    client::OpenInterface open(device);
    std::vector<std::uint8_t> first(64, kGuard);
    std::vector<std::uint8_t> second(64, kGuard);
    client::Completed firstDone;
    client::Completed secondDone;
    ASSERT_EQ(client::startRead(open.interface, first.data(), 64, firstDone), kIOReturnSuccess);
    ASSERT_EQ(client::startRead(open.interface, second.data(), 64, secondDone), kIOReturnSuccess);
    EXPECT_EQ(sim::outstandingReads(), 2u);

    // One full packet fills the first read only; the second stays queued and its buffer keeps the
    // guard bytes.
    sim::sendInput(device, report(0, 64));
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunStopped);
    EXPECT_EQ(firstDone.calls, 1);
    EXPECT_EQ(secondDone.calls, 0);
    EXPECT_EQ(first, report(0, 64));
    EXPECT_EQ(second, std::vector<std::uint8_t>(64, kGuard)) << "the later read waits its turn";

    sim::sendInput(device, report(1, 64));
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunStopped);
    EXPECT_EQ(secondDone.calls, 1);
    EXPECT_EQ(second, report(1, 64));
    EXPECT_EQ(sim::outstandingReads(), 0u);
}

// One way to end all reads of a pipe at once, with the result that each of them must then report.
struct QueueEndCase {
    const char* name;
    std::function<void(sim::DeviceId, client::InterfaceInterface**)> end;
    IOReturn result;
};

TEST_F(TransferTest, EveryQueuedReadEndsInTheOrderItWasIssued)
{
    const QueueEndCase cases[] = {
        {"AbortPipe", [](sim::DeviceId, auto** interface) { (*interface)->AbortPipe(interface, 1); },
         kIOReturnAborted},
        {"USBInterfaceClose", [](sim::DeviceId, auto** interface) { (*interface)->USBInterfaceClose(interface); },
         kIOReturnAborted},
        {"unplug", [](sim::DeviceId device, auto**) { sim::unplug(device); }, kIOReturnNotResponding},
    };
    for (const QueueEndCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const sim::DeviceId device = plugDevice(64);
        client::OpenInterface open(device);
        std::uint8_t buffers[3][64];
        std::vector<int> order;
        // Ties a read to its place in the queue. The callback below captures nothing, because it
        // is passed as a plain function pointer, so it reaches order and index through refcon.
        struct Read {
            client::Completed completed;
            std::vector<int>* order;
            int index;
        } reads[3];
        for (int i = 0; i < 3; ++i) {
            // A callback that stopped the loop would end the run after the first completion and
            // leave the other two undelivered.
            reads[i].completed.stopLoop = false;
            reads[i].order = &order;
            reads[i].index = i;
            ASSERT_EQ((*open.interface)->ReadPipeAsync(open.interface, 1, buffers[i], 64,
                                                       [](void* refcon, IOReturn result, void* arg0) {
                                                           auto* read = static_cast<Read*>(refcon);
                                                           // Does the usual recording first, so that the result
                                                           // can be checked for each read, and then notes the
                                                           // read's turn.
                                                           client::onCompletion(&read->completed, result, arg0);
                                                           read->order->push_back(read->index);
                                                       },
                                                       &reads[i]),
                      kIOReturnSuccess);
        }
        testCase.end(device, open.interface);
        // All three reads end with the one call, although their callbacks have yet to run.
        EXPECT_EQ(sim::outstandingReads(), 0u);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        for (const Read& read : reads) EXPECT_EQ(read.completed.result, testCase.result);
    }
}

TEST_F(TransferTest, AReadNeedsTheInterfacesEventSource)
{
    const sim::DeviceId device = plugDevice(64);
    // Holds the services while the client is made; without a hold, making a plug-in is refused.
    const std::vector<io_service_t> held = client::services(client::matching({}));
    // Made directly instead of through OpenInterface, so that no event source exists. The open
    // succeeds, which leaves the missing source as the reason for the refused read.
    client::InterfaceInterface** interface = client::interfaceClient(sim::interfaceService(device, 0));
    ASSERT_EQ((*interface)->USBInterfaceOpen(interface), kIOReturnSuccess);
    std::uint8_t buffer[64];
    client::Completed completed;
    EXPECT_EQ(client::startRead(interface, buffer, 64, completed), kIOReturnNoResources);
    (*interface)->USBInterfaceClose(interface);
    (*interface)->Release(interface);
    client::release(held);
}

TEST_F(TransferTest, ClosingTheInterfaceAbortsItsRead)
{
    const sim::DeviceId device = plugDevice(64);
    client::OpenInterface open(device);
    std::uint8_t buffer[64];
    client::Completed completed;
    ASSERT_EQ(client::startRead(open.interface, buffer, 64, completed), kIOReturnSuccess);
    ASSERT_EQ((*open.interface)->USBInterfaceClose(open.interface), kIOReturnSuccess);
    // The close above went past the helper, so its record of the open is brought up to date by
    // hand.
    open.opened = kIOReturnNotOpen;
    // The interface is closed, but its source is still on the loop and delivers the aborted read.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunStopped);
    EXPECT_EQ(completed.result, kIOReturnAborted);
}

TEST_F(TransferTest, ReleasingTheInterfaceInvalidatesItsSourceAndDiscardsItsCompletions)
{
    const sim::DeviceId device = plugDevice(64);
    // The buffers, the record and the source references are declared outside the block, because
    // they are used after both interfaces have been released.
    std::vector<std::uint8_t> finished(64, 0);
    std::vector<std::uint8_t> outstanding(64, 0);
    client::Completed completed;
    CFRunLoopSourceRef sources[2] = {};
    {
        const sim::DeviceId second = plugDevice(64);
        client::OpenInterface first(device);
        client::OpenInterface other(second);
        ASSERT_EQ(client::startRead(first.interface, finished.data(), 64, completed),
                  kIOReturnSuccess);
        ASSERT_EQ(client::startRead(other.interface, outstanding.data(), 64, completed),
                  kIOReturnSuccess);
        sim::sendInput(device, report(0, 64));  // queued on the source, not yet delivered
        // Released with the sources still on the loop: the platform takes them off.
        sources[0] = std::exchange(first.source, nullptr);
        sources[1] = std::exchange(other.source, nullptr);
    }
    EXPECT_EQ(sim::sourcesOnRunLoops(), 0u);
    for (CFRunLoopSourceRef source : sources) CFRelease(source);  // the references stay ours to give back
    EXPECT_EQ(sim::outstandingReads(), 0u);
    sim::sendInput(device, report(1, 64));
    // Finished rather than timed out: releasing the interfaces took the last sources off this
    // loop.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunFinished);
    // Covers both reads: the one whose completion was queued on its source and the one still
    // outstanding. Neither may call back after the release.
    EXPECT_EQ(completed.calls, 0);
    EXPECT_EQ(outstanding, std::vector<std::uint8_t>(64, 0));
}

TEST_F(TransferTest, AnUnplugFailsTheOutstandingReadWithTheBytesSoFar)
{
    const sim::DeviceId device = plugDevice(64);
    client::OpenInterface open(device);
    std::uint8_t buffer[128];
    client::Completed completed;
    ASSERT_EQ(client::startRead(open.interface, buffer, 128, completed), kIOReturnSuccess);
    // Fills half of the read with one full packet, which does not end it.
    sim::sendInput(device, report(0, 64));
    sim::unplugAt(device, 700ms);
    // The clock moves to the unplug at 700 ms, where the read fails and its callback stops the
    // run.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.0, false), kCFRunLoopRunStopped);
    EXPECT_EQ(sim::now(), 700ms);
    EXPECT_EQ(completed.result, kIOReturnNotResponding);
    EXPECT_EQ(completed.bytes, 64u);
    EXPECT_FALSE(sim::isPlugged(device));
}

TEST_F(TransferTest, InputWithoutAReadWaitsInTheDevicesBoundedQueue)
{
    const sim::DeviceId device = plugDevice(64);
    sim::setInputQueueLimit(device, 3);
    // The queue holds 3 reports, so the fourth and fifth are dropped as they arrive.
    for (std::size_t index = 0; index < 5; ++index) sim::sendInput(device, report(index, 64));
    EXPECT_EQ(sim::droppedInputReports(device), 2u);
    client::OpenInterface open(device);
    sim::Bytes received;
    // Three reads return data; the fourth finds the queue empty, is aborted by readAll and is not
    // counted.
    EXPECT_EQ(readAll(open, 64, received).size(), 3u);
    EXPECT_EQ(received, sent({64, 64, 64}));  // the oldest three; the newest were dropped
}

}  // namespace
