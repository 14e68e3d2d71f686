// The scripted session every sweep repeats: construct the manager, enumerate
// two supported devices, take their pipes, a write-read of several packets
// as SET_REPORT requests, one over interrupt OUT, one that times out and
// aborts its read, a stream with writes in the middle of it, detach one
// pipe, enumerate again, a one-packet write-read on the pipe made anew, then
// what the library's unload does: the manager goes first, then the pipes,
// one of them streaming.
//
// Each step is judged as it runs: it either succeeds with exactly the right
// data, or fails by its result (false, no pipe, no packet) without writing
// into the caller's packets. Anything else (a success with wrong data, an
// exception other than an allowed std::bad_alloc, a wait past its time limit)
// is a violation; a call that writes outside the caller's packets or answers
// a wrong packet count fails the test where it is made (PipeCalls.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simplatform/Simulation.h"

namespace reliability {

enum class Outcome { Succeeded, Failed, OutOfMemory, Skipped };

struct StepRecord {
    std::string name;
    Outcome outcome;
    sim::Duration elapsed;
};

struct SessionReport {
    std::vector<StepRecord> steps;
    std::vector<std::string> violations;

    bool allSucceeded() const;
    bool any(Outcome outcome) const;
    // One line per step and per violation.
    std::string text() const;
};

struct SessionOptions {
    // A std::bad_alloc escaping a manager or pipe call is an allowed outcome.
    bool allowOutOfMemory = false;
};

// The two devices of the session, plugged now: a SET_REPORT device of the
// first row of the device table that echoes every output report, and a
// streaming device of the second row.
struct SessionDevices {
    sim::DeviceId echo;
    sim::DeviceId stream;
};
SessionDevices plugSessionDevices();

// Runs the session on the devices plugged; the manager and every pipe are
// gone when it returns.
SessionReport runSession(const SessionOptions& options = {});

// The longest a write-read of `packets` expected packets may wait with the
// default time limit: the limit itself and the wait for an aborted read.
sim::Duration writeReadLimit(int packets);
// The longest a continuous read may wait for a packet.
extern const sim::Duration kContinuousReadLimit;
// The longest the end of a read (stop, detach, destroy) may wait.
extern const sim::Duration kAbortWaitLimit;

const char* name(Outcome outcome);

}  // namespace reliability
