// The usbfs emulation as libusb sees it: what libusb relies on from the
// kernel holds for an emulated device, including the kernel's rules for
// drivers, claims and unplugging.
#include <gtest/gtest.h>

#include <libusb.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "devices/Behaviours.h"
#include "tests/linux/usbfs/EmulatedBus.h"

namespace usbfs {
namespace {

using namespace std::chrono_literals;

using devices::InterfaceClass;

// find() matches on these two identifiers alone, so two devices from this function plugged
// together cannot be told apart; a test that needs a second one changes productId. Endpoint
// numbers 1 and 2 become the addresses 0x81 (in) and 0x02 (out) that the tests submit to.
devices::Description hidDevice(InterfaceClass interfaceClass = InterfaceClass::Hid)
{
    devices::Description device;
    device.vendorId = 0x1234;
    device.productId = 0x5678;
    device.interfaces = {{0, {devices::interruptIn(1, 64), devices::interruptOut(2, 64)}, interfaceClass}};
    return device;
}

// One asynchronous transfer and what its callback saw.
struct Transfer {
    // Zero isochronous packets: interrupt transfers need no packet descriptors.
    Transfer() : transfer(libusb_alloc_transfer(0)) {}
    // libusb must be done with the transfer by now. A test that leaves a read pending therefore
    // cancels it and handles events until its callback has run, before this object goes out of
    // scope.
    ~Transfer() { libusb_free_transfer(transfer); }
    // libusb holds pointers to this object and to its buffer while a transfer is in flight, so a
    // copy or a move would leave them pointing at the wrong place.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // libusb takes a plain C function, so the object comes back through user_data. It runs inside
    // libusb's event handling; status and length stay in the transfer for the test to read
    // afterwards.
    static void LIBUSB_CALL done(libusb_transfer* transfer)
    {
        static_cast<Transfer*>(transfer->user_data)->isDone = 1;
    }
    // May be called again on the same object once the previous callback has run. The length must
    // not exceed the 64 bytes of the buffer. The last argument, 0, means no timeout: the transfer
    // ends by data, error, cancel or unplug.
    int submit(libusb_device_handle* handle, unsigned char endpoint, int length)
    {
        // Cleared before submitting, or a second use would look finished at once and
        // handleEventsUntil would return without handling anything.
        isDone = 0;
        libusb_fill_interrupt_transfer(transfer, handle, endpoint, buffer, length, done, this, 0);
        return libusb_submit_transfer(transfer);
    }

    libusb_transfer* transfer;
    unsigned char buffer[64] = {};
    int isDone = 0;
};

// The bus is one instance shared by the tests of the process, while context and handle are new for
// each test. A test leaves in handle what TearDown has to close, or null if it closed the device
// itself.
class UsbfsEmulationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Devices an earlier test left on the bus go before the new context lists what is there.
        bus.reset();
        ASSERT_EQ(libusb_init(&context), 0);
    }

    // The order matters: the handle is closed before its context ends, and files and threads are
    // counted once libusb has given both up. The bus is reset last, since the checks need its
    // record of the test.
    void TearDown() override
    {
        if (handle != nullptr)
            libusb_close(handle);
        libusb_exit(context);
        // Closing a claimed HID interface without releasing it counts as a leftover, because its
        // driver stays detached. That is why the tests release interface 0 themselves.
        EXPECT_EQ(bus.leftovers(), "");
        EXPECT_EQ(bus.threadLeftovers(), "");
        bus.reset();
    }

    // The device with the profile's identifiers in libusb's list, referenced; null if none.
    libusb_device* find(const devices::Description& device)
    {
        libusb_device** list = nullptr;
        // An error gives a negative count; the loop is then skipped and the result is null.
        const ssize_t count = libusb_get_device_list(context, &list);
        libusb_device* found = nullptr;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            libusb_get_device_descriptor(list[i], &descriptor);
            if (descriptor.idVendor == device.vendorId && descriptor.idProduct == device.productId)
                found = libusb_ref_device(list[i]);
        }
        // The 1 drops the list's own references to its devices. The device found survives by the
        // reference taken above, which the caller must drop.
        libusb_free_device_list(list, 1);
        return found;
    }

    // Gives libusb's error code, or LIBUSB_ERROR_NOT_FOUND when the device is not listed. It
    // writes to the fixture's handle, so an earlier handle has to be closed first.
    int open(const devices::Description& device)
    {
        libusb_device* found = find(device);
        if (found == nullptr)
            return LIBUSB_ERROR_NOT_FOUND;
        const int result = libusb_open(found, &handle);
        // The open handle keeps its own reference to the device, so the one from find() can go
        // whether or not the open succeeded.
        libusb_unref_device(found);
        return result;
    }

    // Opens the device and claims interface 0, taking it from its kernel driver.
    void openAndClaim(const devices::Description& device)
    {
        // A failed ASSERT leaves just this helper, not the test; callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so as to stop too.
        ASSERT_EQ(open(device), 0);
        // Also makes libusb re-attach the kernel driver when the interface is released.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
    }

    // Runs libusb's event handling in slices of 10 ms until the flag is set or the limit has
    // passed. It does not report a timeout, so callers check the flag afterwards. The flag is
    // taken by reference because the callback changes it during the loop.
    void handleEventsUntil(const int& isDone, std::chrono::milliseconds limit = 1000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!isDone && std::chrono::steady_clock::now() < end) {
            timeval timeout{0, 10000};
            libusb_handle_events_timeout_completed(context, &timeout, nullptr);
        }
    }

    EmulatedBus& bus = EmulatedBus::instance();
    libusb_context* context = nullptr;
    libusb_device_handle* handle = nullptr;
};

TEST_F(UsbfsEmulationTest, DeviceAppearsWithItsDescriptorsAndANewAddressEachTime)
{
    const DeviceId first = bus.plug(hidDevice(), devices::silent());
    libusb_device* device = find(hidDevice());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(libusb_get_bus_number(device), 1);
    EXPECT_EQ(libusb_get_device_address(device), bus.addressOf(first));
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(libusb_get_active_config_descriptor(device, &config), 0);
    EXPECT_EQ(config->bConfigurationValue, 1);
    ASSERT_EQ(config->bNumInterfaces, 1);
    // Points into the configuration, which must not be freed before the last check on it.
    const libusb_interface_descriptor& interface = config->interface[0].altsetting[0];
    EXPECT_EQ(interface.bInterfaceClass, LIBUSB_CLASS_HID);
    ASSERT_EQ(interface.bNumEndpoints, 2);
    EXPECT_EQ(interface.endpoint[0].bEndpointAddress, 0x81);
    EXPECT_EQ(interface.endpoint[0].bmAttributes, LIBUSB_TRANSFER_TYPE_INTERRUPT);
    EXPECT_EQ(interface.endpoint[1].wMaxPacketSize, 64);
    libusb_free_config_descriptor(config);
    libusb_unref_device(device);

    bus.unplug(first);
    EXPECT_EQ(find(hidDevice()), nullptr);
    const DeviceId again = bus.plug(hidDevice(), devices::silent());
    // Both plugs have the same identifiers, so the address is what tells the second device from
    // the first. The bus still knows the first one's address after its unplug.
    EXPECT_NE(bus.addressOf(again), bus.addressOf(first));
    device = find(hidDevice());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(libusb_get_device_address(device), bus.addressOf(again));
    libusb_unref_device(device);
}

TEST_F(UsbfsEmulationTest, InterruptOutputIsEchoedOnInterruptIn)
{
    const DeviceId device = bus.plug(hidDevice(), devices::echo(0ms));
    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));

    Transfer in;
    Transfer out;
    // The read is submitted first, so it is already waiting when the echo comes.
    ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
    std::memset(out.buffer, 0x5A, 64);
    ASSERT_EQ(out.submit(handle, 0x02, 64), 0);
    handleEventsUntil(in.isDone);
    ASSERT_TRUE(in.isDone);
    // The loop waited for the input alone, so this also checks that the output's completion
    // arrives no later than its echo.
    EXPECT_TRUE(out.isDone);
    EXPECT_EQ(out.transfer->status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(in.transfer->status, LIBUSB_TRANSFER_COMPLETED);
    ASSERT_EQ(in.transfer->actual_length, 64);
    EXPECT_EQ(Bytes(in.buffer, in.buffer + 64), Bytes(64, 0x5A));
    ASSERT_EQ(bus.outputsReceived(device).size(), 1u);
    EXPECT_EQ(bus.outputsReceived(device)[0].data, Bytes(64, 0x5A));
    EXPECT_EQ(libusb_release_interface(handle, 0), 0);
}

TEST_F(UsbfsEmulationTest, SetReportReachesTheDeviceWithItsSetupFields)
{
    const DeviceId device = bus.plug(hidDevice(), devices::silent());
    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));
    unsigned char report[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The URB carries 16 bytes, 8 of setup and 8 of data. libusb returns the data stage's length,
    // and the bus is expected to record the setup fields apart from the 8 data bytes.
    EXPECT_EQ(libusb_control_transfer(handle, 0x21, 9, 0x0200, 0, report, 8, 1000), 8);
    const std::vector<devices::OutputReport> outputs = bus.outputsReceived(device);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].route, devices::OutputRoute::SetReport);
    EXPECT_EQ(outputs[0].setup.bmRequestType, 0x21);
    EXPECT_EQ(outputs[0].setup.bRequest, 9);
    EXPECT_EQ(outputs[0].setup.wValue, 0x0200);
    EXPECT_EQ(outputs[0].setup.wIndex, 0);
    EXPECT_EQ(outputs[0].setup.wLength, 8);
    EXPECT_EQ(outputs[0].data, Bytes(report, report + 8));
    // A request the device does not know is stalled.
    EXPECT_EQ(libusb_control_transfer(handle, 0x21, 0x0A, 0, 0, nullptr, 0, 1000), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_release_interface(handle, 0), 0);
}

TEST_F(UsbfsEmulationTest, BoundHidDriverRefusesClaimAndConfigurationUntilDetachedAndComesBack)
{
    const DeviceId device = bus.plug(hidDevice(), devices::silent());
    ASSERT_EQ(open(hidDevice()), 0);
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), 1);
    EXPECT_EQ(libusb_claim_interface(handle, 0), LIBUSB_ERROR_BUSY);
    // Configuration 1 is already the active one; the request is still refused while a driver is
    // bound to an interface.
    EXPECT_EQ(libusb_set_configuration(handle, 1), LIBUSB_ERROR_BUSY);

    libusb_set_auto_detach_kernel_driver(handle, 1);
    // The same call that was just refused now detaches usbhid and claims in one step, through
    // USBDEVFS_DISCONNECT_CLAIM.
    ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
    EXPECT_EQ(bus.kernelDriver(device, 0), "usbfs");
    ASSERT_EQ(libusb_release_interface(handle, 0), 0);
    // The release alone brings usbhid back: with automatic detaching on, libusb asks the kernel to
    // connect the driver again.
    EXPECT_EQ(bus.kernelDriver(device, 0), "usbhid");
}

TEST_F(UsbfsEmulationTest, VendorInterfaceHasNoDriverToDetach)
{
    const DeviceId device = bus.plug(hidDevice(InterfaceClass::Vendor), devices::silent());
    ASSERT_EQ(open(hidDevice()), 0);
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), 0);
    // Automatic detaching is not switched on here: with no driver bound, a plain claim is enough,
    // and the release has nothing to re-attach.
    ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
    ASSERT_EQ(libusb_release_interface(handle, 0), 0);
    EXPECT_EQ(bus.kernelDriver(device, 0), "");
}

TEST_F(UsbfsEmulationTest, ClaimRightAfterAnotherFileClosedSucceeds)
{
    bus.plug(hidDevice(InterfaceClass::Vendor), devices::silent());
    // Rounds 1 and 2 claim just after a close that gave no release. The bus may not have noticed
    // that close yet; such a claim is held back and retried every millisecond, for up to a second,
    // instead of failing with EBUSY.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(open(hidDevice()), 0);
        EXPECT_EQ(libusb_claim_interface(handle, 0), 0) << "round " << round;
        libusb_close(handle);
        // Keeps TearDown from closing the handle a second time.
        handle = nullptr;
    }
}

TEST_F(UsbfsEmulationTest, UnplugGivesTransfersInFlightBackAndFailsLaterOnes)
{
    const DeviceId device = bus.plug(hidDevice(), devices::silent());
    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));
    Transfer in;
    ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
    bus.unplug(device);
    handleEventsUntil(in.isDone);
    ASSERT_TRUE(in.isDone);
    EXPECT_EQ(in.transfer->status, LIBUSB_TRANSFER_NO_DEVICE);
    // A refused submission never reaches the callback, so there is nothing to wait for.
    EXPECT_EQ(in.submit(handle, 0x81, 64), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(find(hidDevice()), nullptr);
    // The claim went with the device. The release fails, yet TearDown still expects no leftovers.
    EXPECT_EQ(libusb_release_interface(handle, 0), LIBUSB_ERROR_NO_DEVICE);
}

TEST_F(UsbfsEmulationTest, CancelEndsTheTransferWithWhateverArrived)
{
    const DeviceId device = bus.plug(hidDevice(), devices::silent());
    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));

    Transfer in;
    ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
    // A cancel is just a request: the transfer belongs to libusb until its callback has run, so
    // events still have to be handled.
    ASSERT_EQ(libusb_cancel_transfer(in.transfer), 0);
    handleEventsUntil(in.isDone);
    ASSERT_TRUE(in.isDone);
    EXPECT_EQ(in.transfer->status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(in.transfer->actual_length, 0);

    // The data wins the race: the transfer completed before the cancel
    // reached the kernel, and its callback still brings the bytes.
    ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
    // No events are handled between this and the cancel, so the transfer is complete in the model
    // while libusb still takes it for pending.
    bus.sendInput(device, Bytes(64, 0x33));
    // The result is not checked, nor the status below: what counts is that the 64 bytes are not
    // lost.
    libusb_cancel_transfer(in.transfer);
    handleEventsUntil(in.isDone);
    ASSERT_TRUE(in.isDone);
    EXPECT_EQ(in.transfer->actual_length, 64);
    EXPECT_EQ(in.buffer[63], 0x33);
    EXPECT_EQ(libusb_release_interface(handle, 0), 0);
}

TEST_F(UsbfsEmulationTest, StreamSendsNumberedReportsAtItsInterval)
{
    bus.plug(hidDevice(), devices::stream(2ms, 64, 5));
    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));
    Transfer in;
    for (std::uint32_t number = 0; number < 5; ++number) {
        ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
        handleEventsUntil(in.isDone);
        ASSERT_TRUE(in.isDone);
        std::uint32_t received = 0;
        // The number is in the report's first four bytes, in host byte order.
        std::memcpy(&received, in.buffer, sizeof received);
        EXPECT_EQ(received, number);
    }
    ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
    // 50 ms is 25 of the stream's 2 ms intervals, ample time for a sixth report to show itself.
    handleEventsUntil(in.isDone, 50ms);
    EXPECT_FALSE(in.isDone) << "the stream sends five reports only";
    // The read is still pending and has to end before its Transfer is destroyed.
    libusb_cancel_transfer(in.transfer);
    handleEventsUntil(in.isDone);
    EXPECT_EQ(libusb_release_interface(handle, 0), 0);
}

TEST_F(UsbfsEmulationTest, EmptyWaitSleeps)
{
    bus.plug(hidDevice(), devices::silent());
    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));
    Transfer in;
    ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
    // The node reads as always ready, so each trip through libusb's event
    // handling reaps at once; from the second empty reap in a row the model
    // sleeps a millisecond before it answers. A spinning wait would make
    // thousands of trips in the time; a loaded machine can only make fewer.
    const auto start = std::chrono::steady_clock::now();
    std::int64_t trips = 0;
    while (std::chrono::steady_clock::now() - start < 200ms) {
        timeval timeout{0, 10000};
        libusb_handle_events_timeout_completed(context, &timeout, nullptr);
        ++trips;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // At least a millisecond per trip makes about 200 trips in 200 ms. The 2 allows for the first
    // empty reap, which answers without sleeping, and for the elapsed time being rounded down to
    // whole milliseconds.
    EXPECT_LE(trips, elapsed.count() + 2) << "in " << elapsed.count() << " ms";
    EXPECT_FALSE(in.isDone);
    libusb_cancel_transfer(in.transfer);
    handleEventsUntil(in.isDone);
    EXPECT_EQ(libusb_release_interface(handle, 0), 0);
}

TEST_F(UsbfsEmulationTest, DeniedNodeCannotBeOpenedWithoutTheRightToOverridePermissions)
{
    const devices::Description denied = hidDevice();
    bus.plug(denied, devices::silent(), NodeAccess::Denied);
    // As a user without the udev rule: root's file permission overrides are
    // dropped for this thread while it opens.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the capability sets over two 32-bit words. Both capabilities dropped here
    // are in the first, so that one alone is saved and changed.
    __user_cap_data_struct capabilities[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, capabilities), 0);
    const __user_cap_data_struct saved = capabilities[0];
    // The permitted set keeps both bits, which is what lets the thread raise them again below.
    capabilities[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    ASSERT_EQ(syscall(SYS_capset, &header, capabilities), 0);
    // An EXPECT, so that a wrong result does not skip restoring the capabilities.
    EXPECT_EQ(open(denied), LIBUSB_ERROR_ACCESS);
    capabilities[0] = saved;
    ASSERT_EQ(syscall(SYS_capset, &header, capabilities), 0);
}

TEST_F(UsbfsEmulationTest, LeftoversNameWhatTheHostDidNotGiveBack)
{
    bus.plug(hidDevice(), devices::silent());
    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));
    const std::string whileOpen = bus.leftovers();
    EXPECT_NE(whileOpen.find("file(s) of its node still open"), std::string::npos) << whileOpen;
    EXPECT_NE(whileOpen.find("interface 0 is still claimed"), std::string::npos) << whileOpen;

    // Closed without releasing: the claim goes with the file, the HID
    // driver stays detached.
    libusb_close(handle);
    handle = nullptr;
    const std::string afterClose = bus.leftovers();
    EXPECT_NE(afterClose.find("HID driver was detached and not re-attached"), std::string::npos)
        << afterClose;
    EXPECT_EQ(afterClose.find("still claimed"), std::string::npos) << afterClose;
    // Clears the leftovers made on purpose, which TearDown would otherwise report as a failure.
    bus.reset();
}

// Strings as a real device serves them: string descriptors in UTF-16LE,
// which libusb reads over the control pipe, and the kernel's sysfs
// attributes of the device.
TEST_F(UsbfsEmulationTest, StringsAreServedAsDescriptorsAndSysfsAttributes)
{
    devices::Description named = hidDevice();
    // The bytes C3 A9 are one character in UTF-8, U+00E9, so the product name has four characters
    // in five bytes.
    named.strings = {"Vexmoor", "Caf\xc3\xa9", "SN-42"};
    bus.plug(named, devices::silent());
    libusb_device* device = find(named);
    ASSERT_NE(device, nullptr);
    libusb_device_descriptor descriptor{};
    ASSERT_EQ(libusb_get_device_descriptor(device, &descriptor), 0);
    // The directory is named after bus 1 and the device's port, so the port is read while the
    // device is still referenced.
    const std::string sysfs = "/sys/devices/usb1/1-" + std::to_string(libusb_get_port_number(device)) + "/";
    libusb_unref_device(device);
    ASSERT_EQ(open(named), 0);

    // An error becomes text, so a failed comparison shows libusb's code.
    const auto ascii = [&](std::uint8_t index) {
        unsigned char text[64] = {};
        const int length = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
        return length < 0 ? "error " + std::to_string(length) : std::string(reinterpret_cast<char*>(text), length);
    };
    const auto attribute = [&](const char* name) {
        std::ifstream file(sysfs + name);
        return file ? std::string(std::istreambuf_iterator<char>(file), {}) : "none";
    };
    EXPECT_EQ(ascii(descriptor.iManufacturer), "Vexmoor");
    EXPECT_EQ(ascii(descriptor.iProduct), "Caf?") << "libusb's ASCII replaces what is not";
    EXPECT_EQ(ascii(descriptor.iSerialNumber), "SN-42");
    unsigned char product[16] = {};
    // Ten bytes: a header of two, then four UTF-16 units of two bytes each. The header repeats the
    // length, and U+00E9 is sent as E9 00.
    ASSERT_EQ(libusb_get_string_descriptor(handle, descriptor.iProduct, 0x0409, product, sizeof product), 10);
    EXPECT_EQ(Bytes(product, product + 10), (Bytes{10, 3, 'C', 0, 'a', 0, 'f', 0, 0xE9, 0}));
    EXPECT_EQ(attribute("manufacturer"), "Vexmoor\n");
    EXPECT_EQ(attribute("product"), "Caf\xc3\xa9\n");
    EXPECT_EQ(attribute("serial"), "SN-42\n");
    libusb_close(handle);
    handle = nullptr;

    // A device without strings names none, and has no such attributes.
    devices::Description plain = hidDevice();
    // The first device is still plugged, and find() needs different identifiers to pick this one.
    plain.productId = 0x5679;
    bus.plug(plain, devices::silent());
    device = find(plain);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(libusb_get_device_descriptor(device, &descriptor), 0);
    EXPECT_EQ(descriptor.iManufacturer, 0);
    EXPECT_EQ(descriptor.iProduct, 0);
    EXPECT_EQ(descriptor.iSerialNumber, 0);
    const std::string plainSysfs = "/sys/devices/usb1/1-" + std::to_string(libusb_get_port_number(device)) + "/";
    libusb_unref_device(device);
    EXPECT_FALSE(std::ifstream(plainSysfs + "serial").is_open());
    ASSERT_EQ(open(plain), 0);
    unsigned char none[8];
    // The device has no string 1 to serve, so it stalls the request, which libusb reports as a
    // pipe error.
    EXPECT_EQ(libusb_get_string_descriptor(handle, 1, 0x0409, none, sizeof none), LIBUSB_ERROR_PIPE);
}

// While the host asks for no input the device holds what its buffer holds,
// the oldest first, and counts the reports it drops.
TEST_F(UsbfsEmulationTest, DeviceHoldsWhatItsBufferHoldsAndCountsTheRest)
{
    devices::Description small = hidDevice();
    // Of reports 0 to 4 the first three fill the buffer, and 3 and 4 are dropped. Raising the
    // limit to 4 makes room for one more: 5 is kept and 6 becomes the third one dropped.
    small.inputBufferLimit = 3;
    const DeviceId device = bus.plug(small, devices::silent());
    for (std::uint8_t number = 0; number < 5; ++number)
        bus.sendInput(device, Bytes(64, number));
    EXPECT_EQ(bus.queuedInputReports(device), 3u);
    EXPECT_EQ(bus.droppedInputReports(device), 2u);
    bus.setInputQueueLimit(device, 4);
    bus.sendInput(device, Bytes(64, 5));
    bus.sendInput(device, Bytes(64, 6));
    EXPECT_EQ(bus.droppedInputReports(device), 3u);

    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));
    Transfer in;
    // The reads show the gap: 3 and 4 are gone for good, and 5 follows 2 directly.
    for (const std::uint8_t expected : {0, 1, 2, 5}) {
        ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
        handleEventsUntil(in.isDone);
        ASSERT_TRUE(in.isDone);
        EXPECT_EQ(in.buffer[0], expected);
    }
    EXPECT_EQ(bus.queuedInputReports(device), 0u);
    EXPECT_EQ(libusb_release_interface(handle, 0), 0);
}

// The library's failing and unplugging behaviours on the emulation's lazy
// real-clock timeline: the read in flight ends when the device says, never
// earlier; the upper bound only catches a hang.
TEST_F(UsbfsEmulationTest, ReadInFlightEndsWhenAFailingOrUnpluggingDeviceSays)
{
    struct Case {
        const char* name;
        std::shared_ptr<devices::Behaviour> behaviour;
        Duration after;
        int status;
    } const cases[] = {
        {"failing input", devices::failingInput(30ms), 30ms, LIBUSB_TRANSFER_ERROR},
        {"unplugging", devices::unplugging(40ms), 40ms, LIBUSB_TRANSFER_NO_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the plug, so the time measured cannot come out shorter than the device's
        // own delay.
        const auto plugged = std::chrono::steady_clock::now();
        const DeviceId device = bus.plug(hidDevice(), c.behaviour);
        ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));
        Transfer in;
        ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
        // Longer than the one second allowed below, so an end that is merely late fails on its
        // time and not as a missing callback.
        handleEventsUntil(in.isDone, 2000ms);
        ASSERT_TRUE(in.isDone);
        EXPECT_EQ(in.transfer->status, c.status);
        const auto ended = std::chrono::steady_clock::now() - plugged;
        EXPECT_GE(ended, c.after);
        EXPECT_LT(ended, 1s);
        // Not checked, because the device of the second case is already gone by now.
        libusb_release_interface(handle, 0);
        libusb_close(handle);
        handle = nullptr;
        // The next round plugs a device with the same identifiers, so this one must be off the bus
        // first. In the second case the device has unplugged itself already.
        bus.unplug(device);
    }
}

TEST_F(UsbfsEmulationTest, RefusedOutputReportIsStalledOnEitherRouteAndNotReceived)
{
    // The refusal counts outputs over both routes: the second one, sent here as a control request,
    // is stalled, while the first, third and fourth are received, which makes three.
    const DeviceId device = bus.plug(hidDevice(), devices::refusingOutput(2));
    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));
    unsigned char report[64] = {1};
    int written = 0;
    EXPECT_EQ(libusb_interrupt_transfer(handle, 0x02, report, 64, &written, 1000), 0);
    EXPECT_EQ(libusb_control_transfer(handle, 0x21, 9, 0x0200, 0, report, 8, 1000), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_control_transfer(handle, 0x21, 9, 0x0200, 0, report, 8, 1000), 8);
    EXPECT_EQ(libusb_interrupt_transfer(handle, 0x02, report, 64, &written, 1000), 0);
    EXPECT_EQ(bus.outputsReceived(device).size(), 3u);
    // Refuses the very next output, this time on the interrupt route; the count of received
    // reports stays at three.
    bus.failOutput(device, 1);
    EXPECT_EQ(libusb_interrupt_transfer(handle, 0x02, report, 64, &written, 1000), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(bus.outputsReceived(device).size(), 3u);
    EXPECT_EQ(libusb_release_interface(handle, 0), 0);
}

TEST_F(UsbfsEmulationTest, StreamOnDemandAnswersEveryReadAtOnce)
{
    bus.plug(hidDevice(), devices::streamOnDemand(64));
    ASSERT_NO_FATAL_FAILURE(openAndClaim(hidDevice()));
    Transfer in;
    for (std::uint32_t number = 0; number < 20; ++number) {
        ASSERT_EQ(in.submit(handle, 0x81, 64), 0);
        handleEventsUntil(in.isDone);
        ASSERT_TRUE(in.isDone);
        // Consecutive numbers from 0 show that no report is made, or lost, between two reads. No
        // read is pending after the loop, so nothing has to be cancelled.
        EXPECT_EQ(devices::sequenceNumber(in.buffer), number);
    }
    EXPECT_EQ(libusb_release_interface(handle, 0), 0);
}

}  // namespace
}  // namespace usbfs
