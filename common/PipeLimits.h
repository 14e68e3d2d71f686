// The limits every back end's continuous read keeps: a ring of whole packets
// of at least this many, and a poll that finds none waits this long for one.
#pragma once

#include <chrono>
#include <cstdint>

inline constexpr std::int32_t g_ContinuousRingPackets = 1000;
inline constexpr std::chrono::milliseconds g_ContinuousPollWait{10};
