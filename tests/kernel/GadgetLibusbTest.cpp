// The gadgets as libusb sees them on the real kernel: each kind of gadget is
// found, answers what is written with what is read, halts when told to, and
// goes and comes back with the cable. Runs in the kernel guest, as root.
#include <libusb-1.0/libusb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "common/SupportedUsbDevices.h"
#include "tests/kernel/gadget/FunctionFsInterface.h"
#include "tests/kernel/gadget/Gadget.h"
#include "tests/kernel/gadget/HidGadgetInterface.h"

namespace {

using namespace std::chrono_literals;
using gadget::Bytes;
using Clock = std::chrono::steady_clock;

// Generous: under QEMU's emulation on a busy machine the host's enumeration
// takes seconds. These bounds catch a hang, they time nothing.
constexpr auto kPatience = 30s;
constexpr unsigned kTransferLimitMs = 5000;

const std::uint16_t kVendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId);
const std::uint16_t kProductId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId);

bool eventually(const std::function<bool()>& condition)
{
    for (const auto end = Clock::now() + kPatience; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
        if (condition())
            return true;
    }
    return condition();
}

// The kinds of gadget, each an echo: every output report comes back as input.
enum class Kind { FunctionFsHid, FunctionFsVendor, FHid, FunctionFsHidSetReport, FHidSetReport };

struct GadgetCase {
    const char* name;
    Kind kind;
    bool hidClass;
    bool outEndpoint;
};

const GadgetCase kGadgets[] = {
    {"FunctionFsHid", Kind::FunctionFsHid, true, true},
    {"FunctionFsVendor", Kind::FunctionFsVendor, false, true},
    {"FHid", Kind::FHid, true, true},
    {"FunctionFsHidSetReport", Kind::FunctionFsHidSetReport, true, false},
    {"FHidSetReport", Kind::FHidSetReport, true, false},
};

void PrintTo(const GadgetCase& c, std::ostream* out)
{
    *out << c.name;
}

gadget::InterfaceDescription interfaceOf(const GadgetCase& c)
{
    gadget::InterfaceDescription interface;
    interface.interfaceClass = c.hidClass ? gadget::kHidClass : gadget::kVendorClass;
    interface.endpoints.push_back({true, gadget::kInterrupt, 64, 1});
    if (c.outEndpoint)
        interface.endpoints.push_back({false, gadget::kInterrupt, 64, 1});
    if (c.hidClass)
        interface.reportDescriptor = gadget::vendorReportDescriptor(64);
    return interface;
}

// A gadget of one kind with its echo, and what its device side received.
class EchoGadget {
public:
    explicit EchoGadget(const GadgetCase& c) : gadget_(identity())
    {
        const auto echo = [this](const gadget::ReceivedOutput& output) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(output);
            }
            transport_->sendInput(output.data);
        };
        if (c.kind == Kind::FHid || c.kind == Kind::FHidSetReport) {
            gadget::HidGadgetOptions options;
            options.outEndpoint = c.outEndpoint;
            transport_ = &gadget_.addHid(options, echo);
        } else {
            functionFs_ = &gadget_.addFunctionFs(interfaceOf(c), echo);
            transport_ = functionFs_;
        }
    }

    gadget::Gadget& gadget() { return gadget_; }
    gadget::FunctionFsInterface* functionFs() { return functionFs_; }

    std::vector<gadget::ReceivedOutput> received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    static gadget::DeviceIdentity identity()
    {
        gadget::DeviceIdentity identity;
        identity.vendorId = kVendorId;
        identity.productId = kProductId;
        return identity;
    }

    gadget::Gadget gadget_;
    gadget::InterfaceTransport* transport_ = nullptr;
    gadget::FunctionFsInterface* functionFs_ = nullptr;
    std::mutex mutex_;
    std::vector<gadget::ReceivedOutput> received_;
};

struct DeviceListDeleter {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

// The host side: one libusb context, and the gadget's device when listed.
class Host {
public:
    Host()
    {
        if (libusb_init(&context_) != 0)
            throw std::runtime_error("libusb_init failed");
    }
    ~Host()
    {
        close();
        libusb_exit(context_);
    }

    // Whether libusb lists the gadget's device; refreshed from udev's events.
    bool lists()
    {
        libusb_device** raw = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &raw);
        std::unique_ptr<libusb_device*, DeviceListDeleter> list(raw);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor;
            if (libusb_get_device_descriptor(list.get()[i], &descriptor) == 0 && descriptor.idVendor == kVendorId &&
                descriptor.idProduct == kProductId)
                return true;
        }
        return false;
    }

    // Opens the listed device, takes interface 0 from its kernel driver and
    // finds its interrupt endpoints.
    void open()
    {
        ASSERT_TRUE(eventually([this] { return lists(); })) << "libusb never listed the gadget";
        handle_ = libusb_open_device_with_vid_pid(context_, kVendorId, kProductId);
        ASSERT_NE(handle_, nullptr);
        libusb_config_descriptor* configuration = nullptr;
        ASSERT_EQ(libusb_get_active_config_descriptor(libusb_get_device(handle_), &configuration), 0);
        const libusb_interface_descriptor& interface = configuration->interface[0].altsetting[0];
        interfaceClass_ = interface.bInterfaceClass;
        in_ = out_ = 0;
        for (int i = 0; i < interface.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& endpoint = interface.endpoint[i];
            if ((endpoint.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_INTERRUPT)
                continue;
            (endpoint.bEndpointAddress & 0x80 ? in_ : out_) = endpoint.bEndpointAddress;
        }
        libusb_free_config_descriptor(configuration);
        driverWasActive_ = libusb_kernel_driver_active(handle_, 0) == 1;
        if (driverWasActive_) {
            ASSERT_EQ(libusb_detach_kernel_driver(handle_, 0), 0);
        }
        ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);
    }

    void close()
    {
        if (handle_ != nullptr) {
            libusb_release_interface(handle_, 0);
            libusb_close(handle_);
            handle_ = nullptr;
        }
    }

    // Sends one 64-byte report on the interrupt OUT endpoint, or as
    // SET_REPORT (output report 0) where there is none.
    int write(const Bytes& report)
    {
        Bytes data = report;
        if (out_ == 0) {
            const int sent = libusb_control_transfer(handle_, 0x21, 0x09, 0x0200, 0, data.data(),
                                                     static_cast<std::uint16_t>(data.size()), kTransferLimitMs);
            return sent < 0 ? sent : 0;
        }
        int sent = 0;
        const int result = libusb_interrupt_transfer(handle_, out_, data.data(), static_cast<int>(data.size()),
                                                     &sent, kTransferLimitMs);
        return result == 0 && sent != static_cast<int>(data.size()) ? LIBUSB_ERROR_IO : result;
    }

    // The next input report; zero-length completions, which f_hid adds
    // beside its reports, are no report.
    int read(Bytes& report)
    {
        report.assign(64, 0);
        for (;;) {
            int got = 0;
            const int result = libusb_interrupt_transfer(handle_, in_, report.data(), static_cast<int>(report.size()),
                                                         &got, kTransferLimitMs);
            if (result != 0)
                return result;
            if (got > 0) {
                report.resize(static_cast<std::size_t>(got));
                return 0;
            }
        }
    }

    // How a read left pending ends when the gadget's cable is pulled: the
    // status it ends with or, after a zero-length completion (no report:
    // f_hid adds one after its last), the error refusing it again.
    struct Ending {
        libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
        int resubmitError = 0;
    };
    Ending readAcrossUnplug(gadget::Gadget& gadget)
    {
        struct Pending {
            bool done = false;
            Ending ending;
        } pending;
        Bytes buffer(64);
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        libusb_fill_interrupt_transfer(
            transfer, handle_, in_, buffer.data(), static_cast<int>(buffer.size()),
            [](libusb_transfer* ended) {
                auto* state = static_cast<Pending*>(ended->user_data);
                state->ending.status = ended->status;
                if (ended->status == LIBUSB_TRANSFER_COMPLETED && ended->actual_length == 0) {
                    state->ending.resubmitError = libusb_submit_transfer(ended);
                    if (state->ending.resubmitError == 0)
                        return;
                }
                state->done = true;
            },
            &pending, 0);
        EXPECT_EQ(libusb_submit_transfer(transfer), 0);
        gadget.unplug();
        const auto end = Clock::now() + kPatience;
        while (!pending.done && Clock::now() < end) {
            timeval tick = {0, 100000};
            libusb_handle_events_timeout(context_, &tick);
        }
        if (!pending.done) {
            libusb_cancel_transfer(transfer);
            while (!pending.done)
                libusb_handle_events(context_);
            ADD_FAILURE() << "the pending read outlived the unplug";
        }
        libusb_free_transfer(transfer);
        return pending.ending;
    }

    libusb_device_handle* handle() { return handle_; }
    std::uint8_t inEndpoint() const { return in_; }
    std::uint8_t outEndpoint() const { return out_; }
    bool driverWasActive() const { return driverWasActive_; }

private:
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    std::uint8_t in_ = 0;
    std::uint8_t out_ = 0;
    std::uint8_t interfaceClass_ = 0;
    bool driverWasActive_ = false;
};

Bytes numbered(std::uint8_t first)
{
    Bytes report(64);
    for (std::size_t i = 0; i < report.size(); ++i)
        report[i] = static_cast<std::uint8_t>(first + i);
    return report;
}

class GadgetTest : public ::testing::TestWithParam<GadgetCase> {};

TEST_P(GadgetTest, EchoesGoesAndComesBack)
{
    const GadgetCase& c = GetParam();
    EchoGadget device(c);
    Host host;
    EXPECT_FALSE(host.lists());

    device.gadget().plug();
    if (c.hidClass) {
        EXPECT_TRUE(eventually([&] { return device.gadget().hostInterfaceDriver(0) == "usbhid"; }))
            << "usbhid did not take the HID interface: its descriptors did not satisfy it";
    }
    ASSERT_NO_FATAL_FAILURE(host.open());
    EXPECT_EQ(host.driverWasActive(), c.hidClass);
    EXPECT_EQ(host.outEndpoint() != 0, c.outEndpoint);

    for (std::uint8_t round = 0; round < 3; ++round) {
        const Bytes sent = numbered(static_cast<std::uint8_t>(round * 10));
        ASSERT_EQ(host.write(sent), 0);
        Bytes got;
        ASSERT_EQ(host.read(got), 0);
        EXPECT_EQ(got, sent);
    }
    const auto received = device.received();
    ASSERT_EQ(received.size(), 3u);
    const auto route = c.outEndpoint ? gadget::OutputRoute::InterruptOut : gadget::OutputRoute::SetReport;
    EXPECT_EQ(received[0].route, route);
    if (device.functionFs() != nullptr && !c.outEndpoint) {
        EXPECT_EQ(received[0].bmRequestType, 0x21);
        EXPECT_EQ(received[0].bRequest, 0x09);
        EXPECT_EQ(received[0].wValue, 0x0200);
        EXPECT_EQ(received[0].wLength, 64);
    }

    // The cable goes: the read pending ends in an error (dummy_hcd ends it
    // with LIBUSB_TRANSFER_ERROR, or the hub's disconnect with NO_DEVICE,
    // whichever comes first), calls fail, and libusb's list loses it.
    const Host::Ending ended = host.readAcrossUnplug(device.gadget());
    if (ended.resubmitError != 0) {
        EXPECT_EQ(ended.resubmitError, LIBUSB_ERROR_NO_DEVICE);
    } else {
        EXPECT_TRUE(ended.status == LIBUSB_TRANSFER_ERROR || ended.status == LIBUSB_TRANSFER_NO_DEVICE)
            << ended.status;
    }
    // A call while the kernel is still taking the device away fails with an
    // I/O error; once it has, every call finds no device.
    std::vector<int> writes;
    EXPECT_TRUE(eventually([&] {
        writes.push_back(host.write(numbered(0)));
        return writes.back() == LIBUSB_ERROR_NO_DEVICE;
    }));
    for (int result : writes)
        EXPECT_TRUE(result == LIBUSB_ERROR_IO || result == LIBUSB_ERROR_NO_DEVICE) << libusb_error_name(result);
    EXPECT_TRUE(eventually([&] { return !host.lists(); })) << "libusb still lists the unplugged gadget";
    host.close();

    // And comes back: a new device, found and working.
    device.gadget().plug();
    ASSERT_NO_FATAL_FAILURE(host.open());
    const Bytes again = numbered(200);
    ASSERT_EQ(host.write(again), 0);
    Bytes got;
    ASSERT_EQ(host.read(got), 0);
    EXPECT_EQ(got, again);
}

INSTANTIATE_TEST_SUITE_P(Kinds, GadgetTest, ::testing::ValuesIn(kGadgets),
                         [](const ::testing::TestParamInfo<GadgetCase>& info) { return info.param.name; });

// A FunctionFS device that refuses: the halted endpoint stalls every
// transfer until the host clears it, and works after.
TEST(FunctionFsHalt, StaysHaltedUntilTheHostClearsIt)
{
    EchoGadget device(kGadgets[0]);
    Host host;
    device.gadget().plug();
    ASSERT_NO_FATAL_FAILURE(host.open());

    device.functionFs()->refuseOutput(1);
    EXPECT_EQ(host.write(numbered(1)), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(host.write(numbered(2)), LIBUSB_ERROR_PIPE) << "the halt cleared itself";
    ASSERT_EQ(libusb_clear_halt(host.handle(), host.outEndpoint()), 0);
    ASSERT_EQ(host.write(numbered(3)), 0);
    Bytes got;
    ASSERT_EQ(host.read(got), 0);
    EXPECT_EQ(got, numbered(3));
    ASSERT_EQ(device.received().size(), 1u) << "a refused report reached the device";

    device.functionFs()->haltInput();
    EXPECT_TRUE(eventually([&] { return host.read(got) == LIBUSB_ERROR_PIPE; }));
    EXPECT_EQ(host.read(got), LIBUSB_ERROR_PIPE) << "the halt cleared itself";
    ASSERT_EQ(libusb_clear_halt(host.handle(), host.inEndpoint()), 0);
    ASSERT_EQ(host.write(numbered(4)), 0);
    ASSERT_EQ(host.read(got), 0);
    EXPECT_EQ(got, numbered(4));
}

}  // namespace
