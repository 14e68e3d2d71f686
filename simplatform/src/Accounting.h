// The report of everything the client did not give back, and of every misuse.
#pragma once

#include <cstddef>
#include <string>

#include "simplatform/Simulation.h"

namespace simplatform {

class Platform;

std::string accountingReport(Platform& platform);
std::size_t outstandingReads(Platform& platform);
std::size_t sourcesOnRunLoops(const Platform& platform);
sim::Holdings holdings(const Platform& platform);

}  // namespace simplatform
