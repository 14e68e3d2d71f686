// AIoPipe: one channel to one USB interface, over which fixed-size reports
// (packets) travel in write-read transactions or as a continuous input stream.
// What follows is what every back end's pipe does; how a platform does it is
// in that back end's own headers.
//
// Threads. Nothing here locks, and no back end starts a thread: every
// operation runs on the thread that calls it, and calls into one library must
// not overlap (the Java classes serialise every native call on one lock).
// Input completions are delivered only while the calling thread is inside a
// pipe operation that waits, by the calling thread itself. So a continuous
// read is started, polled and stopped on one thread, and a write-read
// transaction runs entirely on the thread that called it.
//
// Failures are reported by results (false, 0), and GetLastFailure says why in
// the platform-neutral terms of EIoPipeFailure; no platform status code is
// passed up, and no C++ exception leaves any operation of a pipe.
//
// Packet lists: one pointer per packet, each to a caller-owned buffer of one
// report: GetOutputReportSize() bytes to send, or room for
// GetInputReportSize() bytes to fill. A pipe touches the buffers only during
// the call and keeps no pointer to them afterwards.
//
// The endpoints a pipe uses, the report sizes, the SET_REPORT request, the
// ring's size and the poll's wait are the same for every back end:
// common/PipeEndpoints.h, common/HidSetReport.h, common/PipeLimits.h.
#pragma once

#include <cstdint>
#include <vector>

#include "common/IoPipeFailure.h"
#include "common/UsbDeviceDescription.h"

typedef unsigned char BYTE;

class AIoPipe {
public:
    // Ends a transaction read or a stream still in flight and waits for its
    // completion, so that no completion can reach a destroyed pipe, then
    // closes the interface and its device. A stream need not be stopped
    // first.
    virtual ~AIoPipe() = 0;

    // Fixed at set-up; no USB traffic, no wait.
    virtual int GetOutputReportSize() const = 0;
    virtual int GetInputReportSize() const = 0;

    // One transaction. Arms the input side first, so that input arriving
    // while the writes go on counts; sends every packet of i_rWrite in order
    // (on the interrupt OUT endpoint, or as HID SET_REPORT requests on the
    // control pipe); then waits until one input report per buffer of i_rRead
    // has arrived, a read fails, or the time limit passes: i_TimeoutOverride
    // milliseconds, or GetReadPacketTimeout(i_rRead.size()) for 0. The limit
    // bounds the wait for input; a back end may let the writes count against
    // it too. A read still outstanding is then ended, and its completion
    // waited for as the back end's header states.
    //
    // *o_pNumReadPackets is written first, with 0, and is i_rRead.size() on
    // true. An empty i_rRead only writes; it answers whether every packet
    // went out. On false the read buffers keep what they held (input is
    // gathered in the pipe's own buffer and copied out only on success), the
    // pipe is idle again and works for the next call. A pipe whose stream is
    // on refuses a transaction that expects input, before any traffic; so
    // does a pipe while a read it gave up may still deliver into its buffer.
    virtual bool WriteReadMultiplePackets(const std::vector<unsigned char*>& i_rWrite,
                                          const std::vector<unsigned char*>& i_rRead,
                                          std::int32_t* o_pNumReadPackets,
                                          std::int32_t i_TimeoutOverride) = 0;

    // Starts streaming input into the pipe's own ring of at least
    // g_ContinuousRingPackets packets, by arming reads on the interrupt IN
    // endpoint; does not wait. False (nothing started, no read left armed)
    // if a stream is already on, the pipe is not set up, the first read
    // cannot be armed, or a read it gave up may still deliver into its
    // buffer.
    virtual bool StartContinuousRead() = 0;
    // Ends the stream: ends its outstanding reads (waiting for their
    // completions as the destructor does) and discards the packets not taken.
    // False, with no traffic, if no stream was on.
    virtual bool StopContinuousRead() = 0;
    // Copies the oldest whole packet of the ring to o_pData, which has room
    // for GetInputReportSize() bytes. When none is there it first lets input
    // arrive for up to g_ContinuousPollWait. False, leaving o_pData
    // untouched, when no stream is on or no packet came. The ring never
    // overwrites a packet not taken: while it is full no input is asked for,
    // and taking a packet asks again. After an unplug or a failed read the
    // packets already in the ring can still be taken.
    virtual bool ContinuousRead(BYTE* o_pData) = 0;

    // Default read time limit in milliseconds for i_NumPackets expected
    // packets: 2000 + 100 per packet, saturating at the largest value.
    static std::int32_t GetReadPacketTimeout(std::int32_t i_NumPackets);

    // Why the last operation that answered false failed, or the set-up of a
    // pipe that failed: never IO_PIPE_FAILURE_NONE after a false answer (but
    // unspecified after a true one). TIMEOUT when a transaction's limit
    // passed or a poll found no packet; DEVICE_GONE once the platform reports
    // the device gone; STREAM_RUNNING for a start or a transaction that
    // expects input while a stream is on; CLOSED for a stop or a poll while
    // none is; BUSY while another client holds the interface or the device,
    // or a read given up may still deliver into the pipe's buffer;
    // ACCESS_DENIED when the user may not open the device; IO_ERROR for
    // anything else. A stream that ended on its own (an unplug, a failed
    // read) answers why once the packets in its ring have been taken. No USB
    // traffic, no wait.
    virtual EIoPipeFailure GetLastFailure() const = 0;

    // The device of the pipe's interface, as read when the pipe was set up;
    // what a set-up that failed could read of it, for the manager to report.
    // No USB traffic, no wait.
    virtual const CUsbDeviceDescription& GetDeviceDescription() const = 0;
};
