/*
 * Implements the helpers the back-end tests share: report patterns, packet buffers, filters over
 * recorded platform calls, and a fixture that plugs simulated devices and owns the pipes opened on
 * them. openPipe holds a registry reference just long enough for Initialise, stores the pipe in
 * pipes_ and returns a reference to it. That reference is valid until closePipe or TearDown
 * destroys the pipe.
 */
#include "BackendTest.h"

#include <algorithm>

#include "common/SupportedUsbDevices.h"

namespace test {

Bytes report(std::size_t size, std::uint8_t first)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

Bytes numberedReport(std::size_t size, std::uint32_t number)
{
    // Bytes after the number stay 0xEE, and a size below 4 cuts the number short:
    // numberedReport(6, 0x0102) gives 02 01 00 00 EE EE.
    Bytes bytes(size, 0xEE);
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return bytes;
}

Packets::Packets(std::size_t count, std::size_t size, std::uint8_t fill)
    : buffers_(count, Bytes(size, fill))
{
    makeList();
}

Packets::Packets(const std::vector<Bytes>& contents) : buffers_(contents)
{
    makeList();
}

// The list points into the buffers' own storage, so buffers_ must be filled before this runs and
// its buffers must not be resized afterwards.
void Packets::makeList()
{
    for (Bytes& buffer : buffers_)
        list_.push_back(buffer.data());
}

std::vector<sim::Call> callsNamed(const std::vector<sim::Call>& calls, const std::string& operation)
{
    std::vector<sim::Call> named;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(named),
                 [&](const sim::Call& call) { return call.operation == operation; });
    return named;
}

std::vector<std::string> operationsOf(const std::vector<sim::Call>& calls)
{
    std::vector<std::string> operations;
    for (const sim::Call& call : calls)
        operations.push_back(call.operation);
    return operations;
}

double seconds(sim::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

ServiceReference::ServiceReference(sim::DeviceId device, std::uint8_t interfaceNumber)
{
    const io_service_t wanted = sim::interfaceService(device, interfaceNumber);
    mach_port_t port = 0;
    if (IOMasterPort(bootstrap_port, &port) != KERN_SUCCESS)
        return;
    io_iterator_t iterator = 0;
    if (IOServiceGetMatchingServices(port, IOServiceMatching("IOUSBInterface"), &iterator) ==
        KERN_SUCCESS) {
        // Each iteration step hands over a reference. The wanted one is kept for the destructor,
        // the others are released at once; without a match service_ stays 0.
        while (io_service_t service = IOIteratorNext(iterator)) {
            if (service == wanted && service_ == 0)
                service_ = service;
            else
                IOObjectRelease(service);
        }
        IOObjectRelease(iterator);
    }
    mach_port_deallocate(mach_task_self(), port);
}

ServiceReference::~ServiceReference()
{
    if (service_ != 0)
        IOObjectRelease(service_);
}

void BackendTest::TearDown()
{
    // The pipes must be gone before the base class checks that the platform got everything back.
    pipes_.clear();
    sim::SimulationTest::TearDown();
}

sim::DeviceId BackendTest::plug(const sim::DeviceModel& model,
                                std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    return sim::plug(model, std::move(behaviour));
}

COsxRawIoPipe& BackendTest::openPipe(sim::DeviceId device)
{
    // The vector owns pointers, so references returned earlier stay valid when it grows.
    pipes_.push_back(std::make_unique<COsxRawIoPipe>());
    const ServiceReference service(device, 0);
    EXPECT_TRUE(pipes_.back()->Initialise(service.get()));
    return *pipes_.back();
}

void BackendTest::closePipe(COsxRawIoPipe& pipe)
{
    // The pipe is found by address, and erasing its owner destroys it, so the caller's reference
    // must not be used afterwards.
    pipes_.erase(std::remove_if(pipes_.begin(), pipes_.end(),
                                [&](const auto& owned) { return owned.get() == &pipe; }),
                 pipes_.end());
}

sim::DeviceModel modelWith(std::vector<sim::Endpoint> endpoints, std::uint16_t controlMaxPacketSize)
{
    sim::DeviceModel model;
    model.name = "test device";
    model.vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId);
    model.productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId);
    model.controlMaxPacketSize = controlMaxPacketSize;
    model.interfaces.push_back(sim::Interface{0, std::move(endpoints)});
    return model;
}

}  // namespace test
