// The stock behaviours. Times count from plugging in unless said otherwise;
// input goes to interface 0 unless it answers output of another interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/Behaviour.h"

#pragma GCC visibility push(default)

namespace devices {

std::shared_ptr<Behaviour> silent();
// Each output report comes back as an input report after `latency` (0 is the
// zero-latency mode), passed through `transform` if given, then resized to
// `inputLength` bytes (zero-padded or cut; 0 keeps the length).
std::shared_ptr<Behaviour> echo(Duration latency, std::size_t inputLength = 0,
                                std::function<Bytes(const Bytes&)> transform = {});
// The k-th output report (from 0) is answered by replies[k], every report of
// it after `latency`; output beyond the script gets no answer.
std::shared_ptr<Behaviour> scriptedReplies(std::vector<std::vector<Bytes>> replies, Duration latency);
// Each report at its time, whatever the host sends.
std::shared_ptr<Behaviour> timedReports(std::vector<std::pair<Duration, Bytes>> reports);
// Stream reports of `reportLength` bytes every `interval`, the first after
// one interval, numbered from 0 (see streamReport); `count` 0 streams
// without end.
std::shared_ptr<Behaviour> stream(Duration interval, std::size_t reportLength, std::uint64_t count = 0);
// A zero-latency stream, for benchmarks: the next stream report is ready
// whenever a read finds the device holding none.
std::shared_ptr<Behaviour> streamOnDemand(std::size_t reportLength);

// Failing and going, around another behaviour (silent if null):
// the `nth` output report (1: the first) is refused with a stall and never
// reaches `inner`;
std::shared_ptr<Behaviour> refusingOutput(int nth, std::shared_ptr<Behaviour> inner = nullptr);
// the IN transfer in flight at `after`, or the next one the host starts,
// ends in an error;
std::shared_ptr<Behaviour> failingInput(Duration after, std::shared_ptr<Behaviour> inner = nullptr);
// the device goes at `after`, as when it is unplugged.
std::shared_ptr<Behaviour> unplugging(Duration after, std::shared_ptr<Behaviour> inner = nullptr);

// A stock behaviour by its name, for control surfaces that take one as text:
// "silent", "echo" (after `time`, resized to `reportLength` unless 0),
// "stream" (every `time`, reports of `reportLength` bytes) or
// "streamOnDemand" (reports of `reportLength` bytes). Anything else throws
// std::invalid_argument.
std::shared_ptr<Behaviour> behaviourNamed(std::string_view name, Duration time, std::size_t reportLength);

// A stream report: `sequence` as a 32-bit little-endian number, then byte i
// holds sequence + i. It needs room for the number.
Bytes streamReport(std::uint32_t sequence, std::size_t length);
// The sequence number at the start of a stream report.
std::uint32_t sequenceNumber(const std::uint8_t* report);

}  // namespace devices

#pragma GCC visibility pop
