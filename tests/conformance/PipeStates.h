// The states a pipe can be in when its device goes or its last handle is
// dropped: the rows of the matrix in PipeStateTest.cpp. Every back end's pipe
// passes through the states listed there. A back end adds those only its own
// platform brings about (a platform call that fails, an abort whose
// completion comes late, a ring filled by the platform's own event handling)
// by defining BackEndPipeStates in its harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/conformance/ConformanceTest.h"

namespace conformance {

struct PipeState {
    std::string name;  // letters and digits, for the test's name
    // What the device behind the pipe does; the device is of interruptShape().
    std::function<Behaviour()> behaviour;
    // Brings the test's pipe into the state, checking each call it makes. A
    // device it plugs beside the pipe's is gone again when it returns.
    std::function<void(ConformanceTest& test)> enter;
    // The device goes inside `enter`, during a call of the pipe that `enter`
    // checks, and such a state can end in no other way. Otherwise the test
    // ends the pipe once `enter` has returned, in each way a pipe can end.
    bool unplugsItself = false;
    // Whether the stream is on when `enter` returns. The packets numbered
    // below `firstUntaken` were handed out; the next `held` of them wait in
    // the ring.
    bool isStreaming = false;
    std::uint32_t firstUntaken = 0;
    std::size_t held = 0;
};

void PrintTo(const PipeState& state, std::ostream* os);

// The states only this back end has, beside the ones every back end has;
// each back end's harness defines it (an empty list where there are none).
std::vector<PipeState> BackEndPipeStates();

}  // namespace conformance
