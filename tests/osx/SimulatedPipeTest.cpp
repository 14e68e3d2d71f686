/*
 * Builds the device models the tests plug in, picks operations out of the platform's call record,
 * and opens pipes without going through the manager. A test plugs a model to get a device id;
 * openPipe looks that id up in the registry through ServiceReference and hands the service to a
 * new pipe's Initialise. The models carry the identifiers of row 0 of the device table, so the
 * manager's enumeration can match the same devices.
 */
#include "tests/osx/SimulatedPipeTest.h"

#include <algorithm>
#include <iterator>

#include "common/SupportedUsbDevices.h"

namespace osxtest {

namespace {

const std::uint16_t g_vendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId);
const std::uint16_t g_productId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId);

}  // namespace

sim::DeviceModel modelWith(std::vector<sim::Endpoint> endpoints, std::uint16_t controlMaxPacketSize)
{
    sim::DeviceModel model;
    model.name = "test device";
    model.vendorId = g_vendorId;
    model.productId = g_productId;
    model.controlMaxPacketSize = controlMaxPacketSize;
    model.interfaces.push_back(sim::Interface{0, std::move(endpoints)});
    return model;
}

sim::DeviceModel supportedEcho64()
{
    return sim::echo64Model(g_vendorId, g_productId);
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
    // On a failure here or in the matching call below, service_ stays 0 and the destructor
    // releases nothing.
    if (IOMainPort(bootstrap_port, &port) != KERN_SUCCESS)
        return;
    io_iterator_t iterator = 0;
    if (IOServiceGetMatchingServices(port, IOServiceMatching("IOUSBInterface"), &iterator) ==
        KERN_SUCCESS) {
        while (io_service_t service = IOIteratorNext(iterator)) {
            // IOIteratorNext hands over a reference with each service. The first match keeps its
            // reference for the destructor; the loop still runs to the end and releases the
            // others.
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

sim::DeviceId SimulatedPipeTest::plug(const sim::DeviceModel& model,
                                      std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    return static_cast<sim::DeviceId>(bus->plug(model, std::move(behaviour)));
}

Pipe SimulatedPipeTest::openPipe(sim::DeviceId device)
{
    auto* const created = new COsxRawIoPipe();
    // The handle takes ownership before Initialise runs, so a pipe whose set-up fails is still
    // destroyed with its last handle. EXPECT_TRUE does not stop the test: the caller gets the pipe
    // either way.
    const Pipe opened(created);
    const ServiceReference service(device, 0);
    EXPECT_TRUE(created->Initialise(service.get()));
    return opened;
}

}  // namespace osxtest
