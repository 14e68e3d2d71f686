// The gadget transport as libusb sees it on the real kernel: each way of
// serving a device is found, answers what is written with what is read,
// stalls when told to, and goes and comes back with the cable. Runs in the
// kernel guest, as root.
#include <libusb-1.0/libusb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

#include "common/SupportedUsbDevices.h"
#include "devices/Behaviours.h"
#include "devices/StockDevices.h"
#include "gadget/GadgetDevice.h"
#include "gadget/HostListing.h"

namespace {

using namespace std::chrono_literals;
using devices::Bytes;
using gadget::GadgetDevice;
using Clock = std::chrono::steady_clock;

constexpr unsigned kTransferLimitMs = 5000;
const std::uint16_t kVendorId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId);
const std::uint16_t kProductId = static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId);

// A way to serve a device: the model, and whether f_hid serves its HID interface.
struct GadgetCase {
    const char* name;
    devices::InterfaceClass interfaceClass;
    bool setReport;  // the SET_REPORT model: no OUT endpoint
    GadgetDevice::HidFunction hid;
};

void PrintTo(const GadgetCase& c, std::ostream* out)
{
    *out << c.name;
}

const GadgetCase kGadgets[] = {
    {"FunctionFsHid", devices::InterfaceClass::Hid, false, GadgetDevice::HidFunction::FunctionFs},
    {"FunctionFsVendor", devices::InterfaceClass::Vendor, false, GadgetDevice::HidFunction::FunctionFs},
    {"FunctionFsHidSetReport", devices::InterfaceClass::Hid, true, GadgetDevice::HidFunction::FunctionFs},
    {"KernelHid", devices::InterfaceClass::Hid, false, GadgetDevice::HidFunction::KernelHid},
    {"KernelHidSetReport", devices::InterfaceClass::Hid, true, GadgetDevice::HidFunction::KernelHid},
};

// The model of the case, whose every output report comes back.
std::unique_ptr<GadgetDevice> echoGadget(const GadgetCase& c)
{
    devices::Description model =
        c.setReport ? devices::setReport8Model(kVendorId, kProductId) : devices::echo64Model(kVendorId, kProductId);
    model.interfaces[0].interfaceClass = c.interfaceClass;
    return std::make_unique<GadgetDevice>(model, devices::echo(devices::Duration::zero()), c.hid);
}

// The host side: the gadget's device through libusb, interface 0 taken
// from its kernel driver.
class Host {
public:
    ~Host() { close(); }

    bool lists() const { return listing_.count(kVendorId, kProductId) == 1; }

    void open()
    {
        ASSERT_TRUE(listing_.waitFor(kVendorId, kProductId, 1)) << "libusb never listed the gadget";
        handle_ = libusb_open_device_with_vid_pid(listing_.context(), kVendorId, kProductId);
        ASSERT_NE(handle_, nullptr);
        libusb_config_descriptor* configuration = nullptr;
        ASSERT_EQ(libusb_get_active_config_descriptor(libusb_get_device(handle_), &configuration), 0);
        const libusb_interface_descriptor& interface = configuration->interface[0].altsetting[0];
        in_ = out_ = 0;
        for (int i = 0; i < interface.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& endpoint = interface.endpoint[i];
            if ((endpoint.bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_INTERRUPT)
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

    // One 64-byte report on the interrupt OUT endpoint, or as SET_REPORT
    // (output report 0) where there is none.
    int write(Bytes report)
    {
        if (out_ == 0) {
            const int sent = libusb_control_transfer(handle_, 0x21, 0x09, 0x0200, 0, report.data(),
                                                     static_cast<std::uint16_t>(report.size()), kTransferLimitMs);
            return sent < 0 ? sent : 0;
        }
        int sent = 0;
        const int result = libusb_interrupt_transfer(handle_, out_, report.data(), static_cast<int>(report.size()),
                                                     &sent, kTransferLimitMs);
        return result == 0 && sent != static_cast<int>(report.size()) ? LIBUSB_ERROR_IO : result;
    }

    // The next input report; zero-length completions, which f_hid adds
    // beside its reports, are no report.
    int read(Bytes& report)
    {
        for (;;) {
            report.assign(64, 0);
            int got = 0;
            const int result = libusb_interrupt_transfer(handle_, in_, report.data(), static_cast<int>(report.size()),
                                                         &got, kTransferLimitMs);
            if (result != 0)
                return result;
            report.resize(static_cast<std::size_t>(got));
            if (got > 0)
                return 0;
        }
    }

    // How a read left pending ends when the gadget goes: its status or,
    // after a zero-length completion, the error refusing it again.
    struct Ending {
        libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
        int resubmitError = 0;
    };
    Ending readAcrossRemoval(GadgetDevice& device)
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
        device.remove();
        const auto end = Clock::now() + 30s;
        while (!pending.done && Clock::now() < end) {
            timeval tick = {0, 100000};
            libusb_handle_events_timeout(listing_.context(), &tick);
        }
        if (!pending.done) {
            libusb_cancel_transfer(transfer);
            while (!pending.done)
                libusb_handle_events(listing_.context());
            ADD_FAILURE() << "the pending read outlived the removal";
        }
        libusb_free_transfer(transfer);
        return pending.ending;
    }

    libusb_device_handle* handle() { return handle_; }
    std::uint8_t inEndpoint() const { return in_; }
    std::uint8_t outEndpoint() const { return out_; }
    bool driverWasActive() const { return driverWasActive_; }
    const gadget::HostListing& listing() const { return listing_; }

private:
    gadget::HostListing listing_;
    libusb_device_handle* handle_ = nullptr;
    std::uint8_t in_ = 0;
    std::uint8_t out_ = 0;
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
    const auto device = echoGadget(c);
    Host host;
    EXPECT_FALSE(host.lists());

    device->plug();
    if (c.interfaceClass == devices::InterfaceClass::Hid) {
        EXPECT_EQ(device->hostInterfaceDriver(0), "usbhid");
    }
    ASSERT_NO_FATAL_FAILURE(host.open());
    EXPECT_EQ(host.driverWasActive(), c.interfaceClass == devices::InterfaceClass::Hid);
    EXPECT_EQ(host.outEndpoint() == 0, c.setReport);

    for (std::uint8_t round = 0; round < 3; ++round) {
        const Bytes sent = numbered(static_cast<std::uint8_t>(round * 10));
        ASSERT_EQ(host.write(sent), 0);
        Bytes got;
        ASSERT_EQ(host.read(got), 0);
        EXPECT_EQ(got, sent);
    }
    const std::vector<devices::OutputReport> outputs = device->outputs();
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].route, c.setReport ? devices::OutputRoute::SetReport : devices::OutputRoute::InterruptOut);
    EXPECT_EQ(outputs[2].data, numbered(20));
    if (c.setReport && c.hid == GadgetDevice::HidFunction::FunctionFs) {
        EXPECT_EQ(outputs[0].setup.bmRequestType, 0x21);
        EXPECT_EQ(outputs[0].setup.bRequest, 0x09);
        EXPECT_EQ(outputs[0].setup.wValue, 0x0200);
        EXPECT_EQ(outputs[0].setup.wLength, 64);
    }

    // The cable goes: the read pending ends in an error (dummy_hcd ends it
    // with LIBUSB_TRANSFER_ERROR, or the hub's disconnect with NO_DEVICE,
    // whichever comes first), calls fail, and libusb's list loses it.
    const Host::Ending ended = host.readAcrossRemoval(*device);
    if (ended.resubmitError != 0) {
        EXPECT_EQ(ended.resubmitError, LIBUSB_ERROR_NO_DEVICE);
    } else {
        EXPECT_TRUE(ended.status == LIBUSB_TRANSFER_ERROR || ended.status == LIBUSB_TRANSFER_NO_DEVICE)
            << ended.status;
    }
    // A call while the kernel is still taking the device away fails with an
    // I/O error; once it has, every call finds no device.
    std::vector<int> writes;
    const auto end = Clock::now() + 30s;
    do {
        writes.push_back(host.write(numbered(0)));
    } while (writes.back() != LIBUSB_ERROR_NO_DEVICE && Clock::now() < end);
    for (int result : writes)
        EXPECT_TRUE(result == LIBUSB_ERROR_IO || result == LIBUSB_ERROR_NO_DEVICE) << libusb_error_name(result);
    EXPECT_TRUE(host.listing().waitFor(kVendorId, kProductId, 0)) << "libusb still lists the removed gadget";
    host.close();

    // And comes back: a new device, found and working.
    device->plug();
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
    const auto device = echoGadget(kGadgets[0]);
    Host host;
    device->plug();
    ASSERT_NO_FATAL_FAILURE(host.open());

    device->refuseOutput(1);
    EXPECT_EQ(host.write(numbered(1)), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(host.write(numbered(2)), LIBUSB_ERROR_PIPE) << "the halt cleared itself";
    ASSERT_EQ(libusb_clear_halt(host.handle(), host.outEndpoint()), 0);
    ASSERT_EQ(host.write(numbered(3)), 0);
    Bytes got;
    ASSERT_EQ(host.read(got), 0);
    EXPECT_EQ(got, numbered(3));
    EXPECT_EQ(device->outputs().size(), 1u) << "a refused report reached the device";

    device->failInputTransfer();
    EXPECT_EQ(host.read(got), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(host.read(got), LIBUSB_ERROR_PIPE) << "the halt cleared itself";
    ASSERT_EQ(libusb_clear_halt(host.handle(), host.inEndpoint()), 0);
    ASSERT_EQ(host.write(numbered(4)), 0);
    ASSERT_EQ(host.read(got), 0);
    EXPECT_EQ(got, numbered(4));
}

}  // namespace
