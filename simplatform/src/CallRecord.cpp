/*
 * Stores platform calls while recording is on, hands them back by position, and renders a call as
 * text. The optional `m_From` is both the on switch and the position of the first stored call, so
 * a position maps to index `position - *m_From`. Stopping empties the store but lets positions run
 * on, while clearing also restarts them at 0.
 */
#include "CallRecord.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Format.h"

namespace simplatform {

void CallRecord::start()
{
    // A second start must not move `m_From`, or the calls already stored would be looked up under
    // wrong positions.
    if (on()) return;
    m_From = m_Position;
    ++m_Generation;
}

void CallRecord::stop()
{
    m_From.reset();
    m_Calls.clear();
    m_Calls.shrink_to_fit();
    // After clear() old positions come round again; the changed generation makes at() refuse one
    // handed out earlier.
    ++m_Generation;
}

void CallRecord::clear()
{
    stop();
    m_Position = 0;
}

std::size_t CallRecord::add(sim::Call call)
{
    m_Calls.push_back(std::move(call));
    return m_Position++;
}

sim::Call* CallRecord::at(std::size_t position, std::uint64_t generation)
{
    if (generation != m_Generation || !on() || position < *m_From || position >= m_Position) return nullptr;
    // Points into the vector, so the next add() may invalidate it.
    return &m_Calls[position - *m_From];
}

std::vector<sim::Call> CallRecord::since(std::size_t mark) const
{
    // With `*m_From` 5 and `m_Position` 8, mark 6 gives the calls from index 1 on, 8 gives none
    // and 4 throws.
    if (!on() || mark < *m_From) {
        throw std::logic_error("platform calls from position " + std::to_string(mark) +
                               " on were not all recorded: take a sim::mark() before making them");
    }
    if (mark >= m_Position) return {};
    return {m_Calls.begin() + static_cast<std::ptrdiff_t>(mark - *m_From), m_Calls.end()};
}

std::vector<sim::Call> CallRecord::all() const
{
    return since(m_From.value_or(0));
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
    // Base 0 follows the prefix: "0x10" gives 16 and "010" gives 8. An absent argument counts as
    // 0.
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
