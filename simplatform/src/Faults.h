// Injected failures of platform operations, chosen by operation name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace simplatform {

class Faults {
public:
    // The operations that can be made to fail.
    static bool known(std::string_view operation);
    // Every platform operation, failable or not.
    static bool isOperation(std::string_view operation);
    // nth 0: every call; otherwise the nth call from now on.
    void fail(std::string_view operation, std::int32_t code, int nth);
    // Counts one call of `operation`; the code to fail it with, if any.
    std::optional<std::int32_t> check(std::string_view operation);
    void failPipeProperties(std::uint8_t pipeIndex, std::int32_t code);
    std::optional<std::int32_t> pipeProperties(std::uint8_t pipeIndex) const;
    void clear();

private:
    struct Rule {
        std::int32_t code;
        bool everyCall;
        std::uint64_t callNumber;  // the failing call, in the operation's count
    };
    std::map<std::string, std::uint64_t, std::less<>> m_CallCounts;
    std::multimap<std::string, Rule, std::less<>> m_Rules;
    std::map<std::uint8_t, std::int32_t> m_PipeProperties;
};

}  // namespace simplatform
