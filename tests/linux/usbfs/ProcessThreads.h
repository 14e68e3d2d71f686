// The threads of this process, as the kernel lists them: a back end must
// leave none behind once its manager and pipes are gone. GLib's worker
// thread ("gmain"), which the testbed starts for its uevents and which lives
// as long as the process, is not counted.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace usbfs {

std::size_t countThreads();
// The names of the process's threads, comma-separated, for a report.
std::string threadNames();
bool hasThreadNamed(const std::string& name);

// Waits up to `limit` for the process to have at most `expected` threads (a
// thread that has been joined may take a moment to leave the count); the
// count at the end.
std::size_t waitForThreads(std::size_t expected, std::chrono::milliseconds limit);

}  // namespace usbfs
