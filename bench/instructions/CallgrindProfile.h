// One dump of callgrind's output: every function with its own instructions
// and its calls, as callgrind's file format (version 1) writes them.
#pragma once

#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <vector>

namespace bench {

struct CallgrindCall {
    std::size_t callee = 0;  // index into CallgrindProfile::functions
    std::uint64_t count = 0;
    std::uint64_t inclusive = 0;  // instructions of the callee and everything it called
};

struct CallgrindFunction {
    std::string object;            // the ELF object
    std::string name;              // as demangled by callgrind, recursion marks ('2) removed
    std::set<std::string> files;   // the source files callgrind named for it
    std::uint64_t self = 0;        // instructions of its own code
    std::uint64_t timesCalled = 0;
    std::vector<CallgrindCall> calls;
    std::vector<std::size_t> callers;  // indices of the functions that call it
};

struct CallgrindProfile {
    std::vector<CallgrindFunction> functions;
};

// Throws std::runtime_error on what it cannot read.
CallgrindProfile readCallgrindProfile(std::istream& in);

}  // namespace bench
