// What libusb lists on the guest's buses, through a context of its own.
// libusb takes each of udev's events into every context's list in one step,
// and a listing takes in the events pending first: once this context lists
// a device, or stops listing it, so does the back end's.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstddef>
#include <cstdint>

namespace gadget {

class HostListing {
public:
    HostListing();
    ~HostListing();
    HostListing(const HostListing&) = delete;
    HostListing& operator=(const HostListing&) = delete;

    std::size_t count(std::uint16_t vendorId, std::uint16_t productId) const;
    // Waits until libusb lists `count` such devices; false if it has not
    // within half a minute (the guest's emulated processors may be slow).
    bool waitFor(std::uint16_t vendorId, std::uint16_t productId, std::size_t count) const;

    libusb_context* context() const { return context_; }

private:
    libusb_context* context_ = nullptr;
};

}  // namespace gadget
