// The record of the client's platform calls, in the order they were made.
#pragma once

#include <cstdint>
#include <vector>

#include "simplatform/Record.h"

namespace simplatform {

class CallRecord {
public:
    bool enabled = true;

    // The new call's position.
    std::size_t add(sim::Call call);
    // The call at `position`, if the record was not cleared since `generation`.
    sim::Call* at(std::size_t position, std::uint64_t generation);
    std::uint64_t generation() const { return m_Generation; }
    const std::vector<sim::Call>& calls() const { return m_Calls; }
    void clear();

private:
    std::vector<sim::Call> m_Calls;
    std::uint64_t m_Generation = 0;
};

}  // namespace simplatform
