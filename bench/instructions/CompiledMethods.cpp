/*
 * Scans the compilation log as plain text, with no XML parser: read cuts out each nmethod element,
 * picks its attributes and keeps the results in log order. find turns a hexadecimal name back into
 * a number and searches those address ranges. A malformed element throws, while a name that is no
 * address just gives null.
 */
#include "CompiledMethods.h"

#include <iterator>
#include <stdexcept>

namespace bench {
namespace {

// The value of attribute name='...' in one element, XML's five entities decoded.
std::optional<std::string> attribute(const std::string& element, const std::string& name)
{
    // The leading space keeps "size" from matching the tail of a longer attribute name.
    const std::string start = " " + name + "='";
    const std::size_t at = element.find(start);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t from = at + start.size();
    const std::size_t end = element.find('\'', from);
    if (end == std::string::npos)
        throw std::runtime_error("unterminated attribute " + name + " in " + element);
    std::string value = element.substr(from, end - from);
    // The ampersand comes last, so that "&amp;lt;" ends as "&lt;" and not as "<".
    static const std::pair<const char*, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    for (const auto& [entity, character] : entities) {
        for (std::size_t found; (found = value.find(entity)) != std::string::npos;)
            value.replace(found, std::char_traits<char>::length(entity), 1, character);
    }
    return value;
}

std::uint64_t number(const std::optional<std::string>& text, const std::string& element)
{
    if (!text)
        throw std::runtime_error("an nmethod without address or size: " + element);
    // Base 0 lets the prefix decide: "0x20" reads as 32, "20" as 20.
    return std::stoull(*text, nullptr, 0);
}

}  // namespace

CompiledMethods CompiledMethods::read(std::istream& log)
{
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    CompiledMethods methods;
    for (std::size_t at = text.find("<nmethod "); at != std::string::npos; at = text.find("<nmethod ", at + 1)) {
        const std::size_t end = text.find("/>", at);
        if (end == std::string::npos)
            throw std::runtime_error("an unterminated nmethod element");
        const std::string element = text.substr(at, end - at);
        CompiledMethod method;
        method.address = number(attribute(element, "address"), element);
        method.size = number(attribute(element, "size"), element);
        method.method = attribute(element, "method").value_or("");
        method.nativeWrapper = attribute(element, "compile_kind") == std::optional<std::string>("c2n");
        methods.methods_.push_back(method);
    }
    return methods;
}

const CompiledMethod* CompiledMethods::find(const std::string& functionName) const
{
    // Without this check a function named "add" would parse as the address 0xadd.
    if (functionName.rfind("0x", 0) != 0)
        return nullptr;
    std::size_t digits = 0;
    std::uint64_t address = 0;
    try {
        address = std::stoull(functionName, &digits, 16);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (digits != functionName.size())
        return nullptr;
    for (auto method = methods_.rbegin(); method != methods_.rend(); ++method) {
        // Comparing first keeps the unsigned subtraction from wrapping. The end is exclusive: a
        // blob at 0x1000 of size 0x20 holds 0x101f but not 0x1020.
        if (address >= method->address && address - method->address < method->size)
            return &*method;
    }
    return nullptr;
}

}  // namespace bench
