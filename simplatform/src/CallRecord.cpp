#include "CallRecord.h"

#include <cstdlib>

#include "Format.h"

namespace simplatform {

std::size_t CallRecord::add(sim::Call call)
{
    m_Calls.push_back(std::move(call));
    return m_Calls.size() - 1;
}

sim::Call* CallRecord::at(std::size_t position, std::uint64_t generation)
{
    if (generation != m_Generation || position >= m_Calls.size()) return nullptr;
    return &m_Calls[position];
}

void CallRecord::clear()
{
    m_Calls.clear();
    ++m_Generation;
}

}  // namespace simplatform

namespace sim {

std::string Call::argument(std::string_view name) const
{
    for (const auto& [key, value] : arguments) {
        if (key == name) return value;
    }
    return "";
}

std::uint64_t Call::number(std::string_view name) const
{
    const std::string text = argument(name);
    return text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 0);
}

std::string Call::text() const
{
    std::string line = operation + "(";
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (index > 0) line += ", ";
        line += arguments[index].first + "=" + arguments[index].second;
    }
    if (!data.empty()) {
        if (!arguments.empty()) line += ", ";
        line += "data=" + simplatform::bytes(data.data(), data.size());
    }
    line += ")";
    if (!result.empty()) line += " = " + result;
    return line + " @ " + simplatform::seconds(time.count());
}

}  // namespace sim
