// The frame of every platform function: takes the lock, processes due bus
// events, records the call and answers injected faults.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "Format.h"
#include "Platform.h"

namespace simplatform {

class PlatformCall {
public:
    explicit PlatformCall(const char* operation);
    PlatformCall(const PlatformCall&) = delete;
    PlatformCall& operator=(const PlatformCall&) = delete;

    Platform& platform;
    std::unique_lock<std::mutex> lock;

    // Arguments cost nothing to skip when recording is off: test first.
    bool recording() const { return m_Position.has_value(); }
    void argument(const char* name, std::string value);
    void data(const void* bytes, std::size_t size);
    // The code an injected fault fails this call with.
    std::optional<std::int32_t> fault();
    // A misuse by the client, for the accounting report.
    void misuse(const std::string& what);

    IOReturn returns(IOReturn code);
    // Callers test recording() first: the text is not worth building otherwise.
    void result(std::string text);
    // The record's name for whatever lives at `address`.
    std::string nameOf(const void* address) const;
    // An object is named by its address(), never by where its memory is.
    std::string nameOf(const Object* object) const = delete;

private:
    sim::Call* recorded();

    const char* m_Operation;
    std::optional<std::size_t> m_Position;
    std::uint64_t m_Generation = 0;
};

// The live object of type T at `address`; null, with the misuse recorded, otherwise.
template <class T>
T* live(PlatformCall& call, const void* address, const char* what)
{
    auto* found = call.platform.objects.find<T>(address);
    if (found != nullptr) return found;
    const std::string gone = call.platform.objects.goneName(address);
    call.misuse(gone.empty() ? std::string("not a ") + what + ": " + pointer(address) : "use of released " + gone);
    return nullptr;
}

}  // namespace simplatform
