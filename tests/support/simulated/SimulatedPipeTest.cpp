#include "tests/support/simulated/SimulatedPipeTest.h"

#include <algorithm>
#include <iterator>

#include "common/SupportedUsbDevices.h"

namespace testsupport {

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

sim::DeviceModel withClass(sim::DeviceModel model, sim::InterfaceClass interfaceClass)
{
    for (sim::Interface& interface : model.interfaces)
        interface.interfaceClass = interfaceClass;
    return model;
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
    if (IOMainPort(bootstrap_port, &port) != KERN_SUCCESS)
        return;
    io_iterator_t iterator = 0;
    if (IOServiceGetMatchingServices(port, IOServiceMatching(kIOUSBInterfaceClassName), &iterator) ==
        KERN_SUCCESS) {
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

void SimulatedPipeTest::SetUp()
{
    sim::reset();
}

// Everything that may hold platform objects goes before the accounting is read, or live pipes
// would show up as leftovers. Both checks are EXPECTs, so a changed guard does not hide a leak.
void SimulatedPipeTest::TearDown()
{
    pipes_.clear();
    pipe_ = CSimpleRefPtr<AIoPipe>();
    manager_.reset();
    EXPECT_TRUE(guardsIntact_) << "a guard byte around a caller buffer changed";
    EXPECT_EQ(sim::accountingReport(), "");
}

sim::DeviceId SimulatedPipeTest::plug(const sim::DeviceModel& model,
                                      std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    return sim::plug(withClass(model, sim::InterfaceClass::Vendor), std::move(behaviour));
}

// The service reference lasts only until this returns. The returned pipe stays at its address when
// pipes_ grows, because the vector holds pointers. EXPECT is used since ASSERT cannot return from
// a function with a result.
COsxRawIoPipe& SimulatedPipeTest::openPipe(sim::DeviceId device)
{
    pipes_.push_back(std::make_unique<COsxRawIoPipe>());
    const ServiceReference service(device, 0);
    EXPECT_TRUE(pipes_.back()->Initialise(service.get()));
    return *pipes_.back();
}

// Finds the pipe by address; the caller's reference is dead afterwards.
void SimulatedPipeTest::closePipe(COsxRawIoPipe& pipe)
{
    pipes_.erase(std::remove_if(pipes_.begin(), pipes_.end(),
                                [&](const auto& owned) { return owned.get() == &pipe; }),
                 pipes_.end());
}

void SimulatedPipeTest::openManagedPipe(const sim::DeviceModel& model,
                                        std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    device_ = plug(model, std::move(behaviour));
    manager_ = std::make_unique<COsxRawIoPipeManager>();
    manager_->UpdateIoPipes();
    const std::vector<CSimpleRefPtr<AIoPipe>> pipes = manager_->GetIoPipes();
    // A failed ASSERT leaves only this function, with pipe_ still unset.
    ASSERT_EQ(pipes.size(), 1u);
    pipe_ = pipes.front();
}

Exchange SimulatedPipeTest::writeRead(const std::vector<Bytes>& write, std::size_t readPackets,
                                      std::int32_t timeoutMillis)
{
    Packets writePackets(write);
    // The 0xEE fill lets a test tell packets the call never wrote from those it did.
    Packets readBuffers(readPackets, 64, 0xEE);
    Exchange exchange;
    // The clock is read right around the call, so preparing and copying buffers stays out of
    // elapsed.
    const sim::Time start = sim::now();
    exchange.result = pipe_->WriteReadMultiplePackets(writePackets.list(), readBuffers.list(),
                                                      &exchange.packets, timeoutMillis);
    exchange.elapsed = sim::now() - start;
    exchange.read = readBuffers.all();
    // Accumulated, because the buffers are gone by TearDown and one bad call must not be masked by
    // a later good one.
    guardsIntact_ = guardsIntact_ && writePackets.guardsIntact() && readBuffers.guardsIntact();
    return exchange;
}

// The guards are checked whether or not the read succeeds; the caller's packet is left alone on
// failure.
bool SimulatedPipeTest::continuousRead(Bytes* packet)
{
    Packets buffer(1, static_cast<std::size_t>(pipe_->GetInputReportSize()), 0xEE);
    const bool got = pipe_->ContinuousRead(buffer.data(0));
    guardsIntact_ = guardsIntact_ && buffer.guardsIntact();
    if (got && packet != nullptr)
        *packet = buffer.contents(0);
    return got;
}

void SimulatedPipeTest::detach()
{
    // pipe_ is dropped only after the manager has been given its pointer, so our reference keeps
    // the pipe alive through the removal.
    manager_->RemoveIoPipe(pipe_.Get());
    pipe_ = CSimpleRefPtr<AIoPipe>();
}

// Needs the manager that openManagedPipe creates, and leaves pipe_ as it was even if the new list
// no longer offers it.
std::size_t SimulatedPipeTest::enumerate()
{
    manager_->UpdateIoPipes();
    return manager_->GetIoPipes().size();
}

}  // namespace testsupport
