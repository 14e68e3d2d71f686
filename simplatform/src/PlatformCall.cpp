/*
 * Frames a platform function for as long as its local PlatformCall lives. The constructor takes
 * the platform's lock, runs an action hooked to the operation, processes due bus events and opens
 * a record entry. The function body then adds arguments, data and a result to that entry, asks for
 * an injected fault and reports misuse. With recording off there is no entry and the additions do
 * nothing, while faults and misuse still work.
 */
#include "PlatformCall.h"

#include <exception>

#include "CfTypes.h"
#include "UserClient.h"

namespace simplatform {

PlatformCall::PlatformCall(const char* operation)
    : platform(Platform::instance()), lock(platform.mutex), m_Operation(operation)
{
    const int thread = platform.currentThread();
    if (std::function<void()> action = platform.hooks.take(operation)) {
        // The action may itself call platform functions, which lock this same non-recursive mutex;
        // keeping it locked here would deadlock.
        lock.unlock();
        // Nothing may leave a platform function; the test hears of it in the report.
        std::string failure;
        try {
            action();
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "an exception";
        }
        lock.lock();
        if (!failure.empty()) platform.misuse.push_back(std::string("the action before ") + operation + " threw: " + failure);
    }
    platform.runDueEvents();
    if (!platform.record.on()) {
        platform.record.pass();
        return;
    }
    sim::Call call;
    call.operation = operation;
    call.time = platform.clock.now();
    call.thread = thread;
    // Position and generation are kept instead of a pointer: Platform::reset clears the record, so
    // recorded() looks the entry up anew for each use.
    m_Position = platform.record.add(std::move(call));
    m_Generation = platform.record.generation();
}

sim::Call* PlatformCall::recorded()
{
    return m_Position ? platform.record.at(*m_Position, m_Generation) : nullptr;
}

void PlatformCall::argument(const char* name, std::string value)
{
    if (sim::Call* call = recorded()) call->arguments.emplace_back(name, std::move(value));
}

void PlatformCall::data(const void* bytes, std::size_t size)
{
    sim::Call* call = recorded();
    if (call == nullptr || bytes == nullptr) return;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    call->data.assign(first, first + size);
}

std::optional<std::int32_t> PlatformCall::fault()
{
    std::optional<std::int32_t> code = platform.faults.check(m_Operation);
    // The cast hands hex the bit pattern: a code of -1 goes in as 4294967295.
    if (code && recording()) argument("injectedFault", hex(static_cast<std::uint32_t>(*code)));
    return code;
}

void PlatformCall::misuse(const std::string& what)
{
    platform.misuse.push_back(std::string(m_Operation) + ": " + what);
}

IOReturn PlatformCall::returns(IOReturn code)
{
    if (sim::Call* call = recorded()) call->result = hex(static_cast<std::uint32_t>(code));
    return code;
}

void PlatformCall::result(std::string text)
{
    if (sim::Call* call = recorded()) call->result = std::move(text);
}

std::string PlatformCall::nameOf(const void* address) const
{
    if (address == nullptr) return "NULL";
    Object* object = platform.objects.find(address);
    if (object == nullptr) {
        const std::string gone = platform.objects.goneName(address);
        return gone.empty() ? pointer(address) : gone;
    }
    // A user client has an address for each table, so it is named by the address given;
    // object->name() could not tell the tables apart.
    if (dynamic_cast<UserClient*>(object) != nullptr) return platform.objects.nameAt(address);
    if (auto* string = dynamic_cast<CfString*>(object)) return "\"" + string->value + "\"";
    if (auto* number = dynamic_cast<CfNumber*>(object)) {
        return number->name() + "=" + std::to_string(number->value);
    }
    return object->name();
}

}  // namespace simplatform
