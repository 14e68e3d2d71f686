// The record of platform calls: order, arguments, traffic and switching it off.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

// Drives a few platform calls and reads them back from the record. Recording is off at first;
// sim::mark() or sim::setRecording(true) starts it, and a mark is also the position from which
// later queries read. Queries over a stretch that was not fully recorded throw instead of
// returning a partial list. Most tests therefore mark first, make their calls and only then
// compare names, arguments or threads.
class RecordTest : public sim::SimulationTest {};

// Reduces calls to their names, so order and completeness can be checked in one comparison and a
// mismatch prints readable lists.
std::vector<std::string> operations(const std::vector<sim::Call>& calls)
{
    std::vector<std::string> names;
    for (const sim::Call& call : calls) names.push_back(call.operation);
    return names;
}

TEST_F(RecordTest, CallsAreRecordedInOrderWithTheirArguments)
{
    const std::size_t mark = sim::mark();
    CFMutableDictionaryRef matching = IOServiceMatching("IOUSBInterface");
    const SInt32 vendor = 0x1234;
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &vendor);
    // CFSTR expands to __CFStringMakeConstantString, which is evaluated as an argument; that is
    // why it is recorded before CFDictionarySetValue.
    CFDictionarySetValue(matching, CFSTR("idVendor"), number);
    CFRelease(number);
    mach_port_t master = MACH_PORT_NULL;
    IOMainPort(bootstrap_port, &master);
    io_iterator_t iterator = IO_OBJECT_NULL;
    // This call consumes the reference to matching, so the client makes no CFRelease for the
    // dictionary and the expected list has none.
    IOServiceGetMatchingServices(master, matching, &iterator);
    IOObjectRelease(iterator);
    mach_port_deallocate(mach_task_self(), master);

    const std::vector<sim::Call> calls = sim::callsSince(mark);
    EXPECT_EQ(operations(calls),
              (std::vector<std::string>{"IOServiceMatching", "CFNumberCreate", "__CFStringMakeConstantString",
                                        "CFDictionarySetValue", "CFRelease", "IOMainPort",
                                        "IOServiceGetMatchingServices", "IOObjectRelease",
                                        "mach_port_deallocate"}));
    EXPECT_EQ(calls[0].argument("name"), "IOUSBInterface");
    // kCFNumberSInt32Type has the value 3.
    EXPECT_EQ(calls[1].number("theType"), 3u);
    EXPECT_EQ(calls[1].number("value"), 0x1234u);
    EXPECT_EQ(calls[3].argument("key"), "\"idVendor\"");
    // Numbers inside a dictionary are written in decimal: 0x1234 is 4660.
    EXPECT_NE(calls[6].argument("matching").find("{IOProviderClass=IOUSBInterface, idVendor=4660}"),
              std::string::npos);
    // rfind with position 0 tests for a prefix: the result begins with the status, 0x0 for
    // success, followed by what was delivered.
    EXPECT_EQ(calls[6].result.rfind("0x0 ", 0), 0u);
    EXPECT_EQ(calls[5].result, "0x0 " + calls[8].argument("name"));  // the port given back is the one delivered
    EXPECT_EQ(calls[6].text().rfind("IOServiceGetMatchingServices(masterPort=0xb03, matching=", 0), 0u);
}

TEST_F(RecordTest, TrafficSinceAMarkHoldsOnlyTransfersAndControlRequests)
{
    // Two marks surround the set-up: USBInterfaceOpen lies between them, so it counts once from
    // start and not at all from before.
    const std::size_t start = sim::mark();
    const sim::DeviceId device = sim::plug(client::vendorClass(sim::echo64Model(1, 2)), sim::silent());
    client::OpenInterface open(device);
    const std::size_t before = sim::mark();
    EXPECT_TRUE(sim::usbTrafficSince(before).empty());
    UInt8 report[64] = {7, 8, 9};
    client::Completed completed;
    client::startRead(open.interface, report, 64, completed);
    (*open.interface)->WritePipe(open.interface, 2, report, 3);
    (*open.interface)->AbortPipe(open.interface, 1);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);

    const std::vector<sim::Call> traffic = sim::usbTrafficSince(before);
    // The run loop call is recorded too, as its count below shows, but it is not USB traffic.
    EXPECT_EQ(operations(traffic), (std::vector<std::string>{"ReadPipeAsync", "WritePipe", "AbortPipe"}));
    EXPECT_EQ(traffic[1].number("pipeRef"), 2u);
    EXPECT_EQ(traffic[1].number("size"), 3u);
    // Only the 3 bytes written are kept, not the whole 64-byte buffer.
    EXPECT_EQ(traffic[1].data, (std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_EQ(sim::countCalls("CFRunLoopRunInMode", before), 1u);
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", start), 1u);
    EXPECT_EQ(sim::countCalls("USBInterfaceOpen", before), 0u);
}

TEST_F(RecordTest, NothingIsRecordedUntilAsked)
{
    CFRunLoopGetCurrent();
    EXPECT_EQ(sim::holdings().calls, 0u);
    const std::size_t mark = sim::mark();
    CFRunLoopGetCurrent();
    EXPECT_EQ(operations(sim::callsSince(mark)), std::vector<std::string>{"CFRunLoopGetCurrent"});
    // Recording was on because of the mark; after the reset the next call must leave no trace.
    sim::reset();
    CFRunLoopGetCurrent();
    EXPECT_EQ(sim::holdings().calls, 0u) << "a reset ends the recording";
}

TEST_F(RecordTest, RecordingCanBeSwitchedOff)
{
    sim::setRecording(true);
    CFRunLoopGetCurrent();
    sim::setRecording(false);
    EXPECT_EQ(sim::holdings().calls, 0u) << "what was recorded is forgotten";
    CFRunLoopGetCurrent();
    sim::setRecording(true);
    const std::size_t mark = sim::mark();
    CFRunLoopGetCurrent();
    // Only the third call is held: the first was forgotten at the switch-off and the second was
    // never recorded. Both still count as positions, so the mark before the third is 2.
    EXPECT_EQ(operations(sim::calls()), std::vector<std::string>{"CFRunLoopGetCurrent"});
    EXPECT_EQ(mark, 2u) << "positions count the calls not recorded";
}

TEST_F(RecordTest, AskingForCallsThatWereNotAllRecordedThrows)
{
    // No mark has been taken yet, so the record cannot answer; an empty list would wrongly say
    // that no call was made.
    EXPECT_THROW(sim::calls(), std::logic_error);
    EXPECT_THROW(sim::countCalls("CFRunLoopGetCurrent", 0), std::logic_error);
    const std::size_t early = sim::mark();
    CFRunLoopGetCurrent();
    sim::setRecording(false);
    CFRunLoopGetCurrent();
    // Taking this mark switches recording on again. The stretch from late is complete although
    // empty, while the one from early contains the unrecorded call.
    const std::size_t late = sim::mark();
    EXPECT_THROW(sim::callsSince(early), std::logic_error) << "a call between was not recorded";
    EXPECT_THROW(sim::usbTrafficSince(early), std::logic_error);
    EXPECT_TRUE(sim::callsSince(late).empty());
}

TEST_F(RecordTest, EachCallNamesItsThread)
{
    // The position is not needed; the mark is taken to start the recording.
    sim::mark();
    CFRunLoopGetCurrent();
    // Joining at once fixes the order: the first call is this thread's and the second the other
    // thread's.
    std::thread([] { CFRunLoopGetCurrent(); }).join();
    const std::vector<sim::Call> calls = sim::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].thread, calls[1].thread);
    EXPECT_GT(calls[0].thread, 0);
}

}  // namespace
