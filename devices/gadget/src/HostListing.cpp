#include "gadget/HostListing.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace gadget {
namespace {

using namespace std::chrono_literals;

struct DeviceListDeleter {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

}  // namespace

HostListing::HostListing()
{
    if (libusb_init(&context_) != LIBUSB_SUCCESS)
        throw std::runtime_error("libusb_init failed");
}

HostListing::~HostListing()
{
    libusb_exit(context_);
}

std::size_t HostListing::count(std::uint16_t vendorId, std::uint16_t productId) const
{
    libusb_device** raw = nullptr;
    const ssize_t listed = libusb_get_device_list(context_, &raw);
    const std::unique_ptr<libusb_device*, DeviceListDeleter> list(raw);
    std::size_t found = 0;
    for (ssize_t i = 0; i < listed; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(list.get()[i], &descriptor) == LIBUSB_SUCCESS &&
            descriptor.idVendor == vendorId && descriptor.idProduct == productId)
            ++found;
    }
    return found;
}

bool HostListing::waitFor(std::uint16_t vendorId, std::uint16_t productId, std::size_t wanted) const
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (count(vendorId, productId) != wanted) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace gadget
