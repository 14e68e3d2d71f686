/*
 * Decides which simulated platform calls fail and with what code. A rule names an operation from a
 * fixed list and covers either every call or one call, counted from the moment the rule is made.
 * The check made for a call advances that operation's count and returns the code of the first rule
 * that matches. Pipe property failures are kept apart, by pipe index, and play no part in the
 * counting.
 */
#include "Faults.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace simplatform {

namespace {

// The names must match those given to PlatformCall letter by letter. One that is missing here
// makes fail() throw, so a misspelt operation in a test does not pass unnoticed.
constexpr std::string_view kFailableOperations[] = {
    "IOMainPort", "IOMasterPort", "mach_port_deallocate", "IOServiceMatching", "IOServiceGetMatchingServices",
    "IOIteratorNext", "IOIteratorReset", "IOObjectRelease", "IORegistryEntryGetRegistryEntryID",
    "IORegistryEntryGetParentEntry", "IORegistryEntryCreateCFProperty", "IOCreatePlugInInterfaceForService",
    "QueryInterface", "CFNumberCreate", "CFDictionaryCreateMutable", "CFDictionarySetValue",
    "CFUUIDGetConstantUUIDWithBytes", "CFRunLoopGetCurrent", "CFRunLoopAddSource", "CFRunLoopRemoveSource",
    "CFRunLoopRunInMode", "CFRunLoopStop", "CreateInterfaceAsyncEventSource", "USBInterfaceOpen",
    "USBInterfaceClose", "GetDevice", "GetNumEndpoints", "GetPipeProperties", "AbortPipe", "WritePipe",
    "ReadPipeAsync", "ClearPipeStallBothEnds", "USBDeviceOpen", "USBDeviceClose", "GetNumberOfConfigurations",
    "GetConfigurationDescriptorPtr", "DeviceRequest", "DeviceRequestTO", "IOHIDManagerCreate",
    "IOHIDManagerSetDeviceMatching", "IOHIDManagerCopyDevices", "IOHIDDeviceOpen", "IOHIDDeviceClose",
    "IOHIDDeviceGetProperty", "IOHIDDeviceGetService", "IOHIDDeviceScheduleWithRunLoop",
    "IOHIDDeviceUnscheduleFromRunLoop", "IOHIDDeviceRegisterInputReportCallback",
    "IOHIDDeviceRegisterRemovalCallback", "IOHIDDeviceSetReport", "GetCurrentProcess", "SetFrontProcess",
    "__CFStringMakeConstantString"};

// Operations that answer a plain value, which no fault is modelled for.
constexpr std::string_view kOtherOperations[] = {
    "CFRelease", "CFRetain", "CFGetTypeID", "CFNumberGetValue", "CFDictionaryGetValue", "CFDictionaryGetCount",
    "CFSetGetCount", "CFSetGetValues", "CFUUIDGetUUIDBytes", "CFAbsoluteTimeGetCurrent", "IOIteratorIsValid",
    "AddRef", "Release"};

template <std::size_t N>
bool listed(const std::string_view (&operations)[N], std::string_view operation)
{
    return std::find(std::begin(operations), std::end(operations), operation) != std::end(operations);
}

}  // namespace

bool Faults::known(std::string_view operation)
{
    return listed(kFailableOperations, operation);
}

bool Faults::isOperation(std::string_view operation)
{
    return known(operation) || listed(kOtherOperations, operation);
}

void Faults::fail(std::string_view operation, std::int32_t code, int nth)
{
    if (!known(operation)) {
        throw std::invalid_argument("no platform operation can fail as " + std::string(operation));
    }
    if (nth < 0) throw std::invalid_argument("a call number is 1 or more, or 0 for every call");
    // Turns the relative number into an absolute one: after 3 counted calls, nth = 2 stores call
    // number 5, so the next call passes and the one after it fails. An operation not seen yet
    // starts at 0.
    const std::uint64_t counted = m_CallCounts[std::string(operation)];
    m_Rules.emplace(std::string(operation), Rule{code, nth == 0, counted + static_cast<std::uint64_t>(nth)});
}

std::optional<std::int32_t> Faults::check(std::string_view operation)
{
    // Calls are not counted while there are no rules. That does no harm, since a new rule starts
    // from the count as it stands.
    if (m_Rules.empty()) return std::nullopt;
    auto count = m_CallCounts.find(operation);
    if (count == m_CallCounts.end()) count = m_CallCounts.emplace(std::string(operation), 0).first;
    // Incremented first, so the first counted call is number 1, in line with nth.
    const std::uint64_t callNumber = ++count->second;
    auto [first, last] = m_Rules.equal_range(operation);
    for (auto rule = first; rule != last; ++rule) {
        // A rule for a single call stays in the list after it has fired, but cannot match again
        // because the count only rises.
        if (rule->second.everyCall || rule->second.callNumber == callNumber) return rule->second.code;
    }
    return std::nullopt;
}

void Faults::failPipeProperties(std::uint8_t pipeIndex, std::int32_t code)
{
    // A second code for the same pipe replaces the first, and it applies to each query until
    // cleared.
    m_PipeProperties[pipeIndex] = code;
}

std::optional<std::int32_t> Faults::pipeProperties(std::uint8_t pipeIndex) const
{
    auto found = m_PipeProperties.find(pipeIndex);
    if (found == m_PipeProperties.end()) return std::nullopt;
    return found->second;
}

void Faults::clear()
{
    // The call counts are kept on purpose of the arithmetic in fail(): with 5 calls counted, a new
    // rule with nth = 1 stores 6 and still hits the next call.
    m_Rules.clear();
    m_PipeProperties.clear();
}

}  // namespace simplatform
