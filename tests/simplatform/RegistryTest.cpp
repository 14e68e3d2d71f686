// Matching, iteration and the handles of registry entries.
#include <gtest/gtest.h>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

using client::Match;

// Plugs in simulated devices and looks their entries up the way a client does, through matching
// dictionaries, iterators and handles. A dictionary goes into client::services(), which returns
// handles the test must release; these are compared with the ones sim::interfaceService() and
// sim::deviceService() name directly. Handles are still compared after their release, as plain
// numbers. The later tests cover the reference rules for handles, dictionaries and the main port,
// and call sim::reset() after each deliberate misuse.
class RegistryTest : public sim::SimulationTest {};

// Interface 0 has one 64-byte input and interface 1 an 8-byte input and output, so one device
// yields two interface entries that share vendor, product and configuration.
sim::DeviceModel twoInterfaces(std::uint16_t vendorId, std::uint16_t productId, std::uint8_t configuration)
{
    return {"two", vendorId, productId, configuration, 64,
            {{0, {sim::interruptIn(1, 64)}}, {1, {sim::interruptIn(1, 8), sim::interruptOut(2, 8)}}}};
}

struct MatchCase {
    const char* name;
    Match match;
    // The index refers to the test's devices array, since device IDs are known only after
    // plugging.
    std::vector<std::pair<int, std::uint8_t>> expected;  // (device index, interface number)
};

TEST_F(RegistryTest, MatchingComparesEveryPresentKeyWithTheEntrysProperty)
{
    // Devices 0 and 1 differ only in product, devices 0 and 2 only in configuration, so each key
    // can be seen to separate entries on its own.
    const sim::DeviceId devices[] = {sim::plug(twoInterfaces(0x1111, 0x0001, 1), sim::silent()),
                                     sim::plug(twoInterfaces(0x1111, 0x0002, 1), sim::silent()),
                                     sim::plug(twoInterfaces(0x1111, 0x0001, 2), sim::silent())};
    // Fields left out of a Match put no key in the dictionary and so restrict nothing: vendor
    // 0x1111 with product 0x0001 drops device 1 but keeps both interfaces of devices 0 and 2. Keys
    // that are present must all agree, so interface 5 finds nothing even though its device exists.
    const MatchCase cases[] = {
        {"class only", {}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
        {"vendor and product", {0x1111, 0x0001}, {{0, 0}, {0, 1}, {2, 0}, {2, 1}}},
        {"configuration 1 interface 0", {0x1111, 0x0001, 1, 0}, {{0, 0}}},
        {"configuration 2", {0x1111, 0x0001, 2, 1}, {{2, 1}}},
        {"other vendor", {0x2222, 0x0001, 1, 0}, {}},
        {"absent interface", {0x1111, 0x0002, 1, 5}, {}},
    };
    for (const MatchCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::vector<io_service_t> found = client::services(testCase.match);
        std::vector<io_service_t> expected;
        for (const auto& [device, interface] : testCase.expected) {
            expected.push_back(sim::interfaceService(devices[device], interface));
        }
        // The vectors are compared in order, so this also requires devices in the order they were
        // plugged and interfaces by number within each.
        EXPECT_EQ(found, expected);
        client::release(found);
    }
}

TEST_F(RegistryTest, NumbersMatchByValueWhateverTheirType)
{
    const sim::DeviceId device = sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    CFMutableDictionaryRef dictionary = IOServiceMatching("IOUSBInterface");
    // The same IDs as the device's, deliberately stored in 64 and 16 bits, so a comparison by type
    // or size would fail.
    const SInt64 wide = 0x1234;
    const SInt16 narrow = 0x5678;
    CFNumberRef vendor = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &wide);
    CFNumberRef product = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt16Type, &narrow);
    CFDictionarySetValue(dictionary, CFSTR("idVendor"), vendor);
    CFDictionarySetValue(dictionary, CFSTR("idProduct"), product);
    // The dictionary holds its own reference to each value, so the client's can go before the
    // lookup.
    CFRelease(vendor);
    CFRelease(product);
    // The lookup takes over the dictionary, which is why it is not released here.
    const std::vector<io_service_t> found = client::services(dictionary);
    EXPECT_EQ(found, std::vector<io_service_t>{sim::interfaceService(device, 0)});
    client::release(found);
}

// The device entry names the device as the platform does: its strings, its
// location ID (bus 0x14, its port in the next four bits) and the class of
// each interface.
TEST_F(RegistryTest, DeviceEntryCarriesTheStringsTheLocationAndTheInterfaceClasses)
{
    sim::DeviceModel named = sim::echo64Model(0x1234, 0x5678);
    // The bytes c3 a9 are the UTF-8 form of an accented e. The space after them matters: a hex
    // escape runs on through every hex digit, so an E directly behind it would be swallowed. The
    // last entry gives the device no serial number.
    named.strings = {"Vexmoor", "Caf\xc3\xa9 Echo", std::nullopt};
    sim::DeviceModel vendor = twoInterfaces(0x1234, 0x5679, 1);
    vendor.interfaces[1].interfaceClass = sim::InterfaceClass::Vendor;
    const sim::DeviceId first = sim::plug(named, sim::silent());
    const sim::DeviceId second = sim::plug(vendor, sim::silent());

    const auto devicesWith = [](const char* key, CFTypeRef value) {
        CFMutableDictionaryRef dictionary = IOServiceMatching("IOUSBDevice");
        // CFSTR accepts only a literal, so a key held in a variable needs the function behind the
        // macro.
        CFDictionarySetValue(dictionary, __CFStringMakeConstantString(key), value);
        const std::vector<io_service_t> found = client::services(dictionary);
        // Released before returning, so callers get numbers to compare and owe nothing.
        client::release(found);
        return found;
    };
    const auto devicesAt = [&](std::int64_t location) {
        const SInt32 narrow = static_cast<SInt32>(location);
        CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &narrow);
        const std::vector<io_service_t> found = devicesWith("locationID", number);
        CFRelease(number);
        return found;
    };
    const std::vector<io_service_t> firstOnly{sim::deviceService(first)};
    EXPECT_EQ(devicesWith("USB Vendor Name", CFSTR("Vexmoor")), firstOnly);
    EXPECT_EQ(devicesWith("USB Product Name", CFSTR("Caf\xc3\xa9 Echo")), firstOnly);
    EXPECT_TRUE(devicesWith("USB Product Name", CFSTR("Caf")).empty()) << "strings compare whole";
    EXPECT_TRUE(devicesWith("USB Serial Number", CFSTR("")).empty()) << "a string the device lacks is absent";
    // Bus 0x14 fills the top byte and the port the next four bits: port 1 gives 0x14100000 and
    // port 2 gives 0x14200000.
    EXPECT_EQ(devicesAt(0x14100000), firstOnly);
    EXPECT_EQ(devicesAt(0x14200000), std::vector<io_service_t>{sim::deviceService(second)});

    // The lowest free port: a device plugged after the first one went takes its port.
    sim::unplug(first);
    // The second device still holds port 2, so port 1 is the lowest free one. The location is
    // reused, but the entry found there is the new device's.
    const sim::DeviceId third = sim::plug(named, sim::silent());
    EXPECT_EQ(devicesAt(0x14100000), std::vector<io_service_t>{sim::deviceService(third)});

    CFMutableDictionaryRef vendorClass = client::matching(Match(0x1234, 0x5679));
    // Vendor and product alone would match both interfaces of the second device; class 0xFF,
    // vendor-specific in USB, leaves only interface 1.
    client::setNumber(vendorClass, "bInterfaceClass", 0xFF);
    const std::vector<io_service_t> found = client::services(vendorClass);
    EXPECT_EQ(found, std::vector<io_service_t>{sim::interfaceService(second, 1)});
    client::release(found);
}

// Each class matches under its older name and under the current USB stack's.
TEST_F(RegistryTest, EntriesMatchTheirOwnClassByEitherName)
{
    const sim::DeviceId device = sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    // IO_OBJECT_NULL marks a name that must match nothing. The last one differs from a real class
    // name by a final s, so a comparison by prefix would be caught.
    const struct {
        const char* className;
        io_service_t expected;
    } cases[] = {{"IOUSBDevice", sim::deviceService(device)},
                 {"IOUSBHostDevice", sim::deviceService(device)},
                 {"IOUSBInterface", sim::interfaceService(device, 0)},
                 {kIOUSBInterfaceClassName, sim::interfaceService(device, 0)},
                 {"IOUSBHostInterfaces", IO_OBJECT_NULL}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.className);
        const std::vector<io_service_t> found =
            client::services(client::matching({0x1234, 0x5678}, testCase.className));
        EXPECT_EQ(found, testCase.expected == IO_OBJECT_NULL ? std::vector<io_service_t>{}
                                                             : std::vector<io_service_t>{testCase.expected});
        client::release(found);
    }
}

TEST_F(RegistryTest, HandlesAreStableWhileTheEntryExistsAndNewAfterReplug)
{
    const sim::DeviceModel model = twoInterfaces(0x1111, 0x0001, 1);
    const sim::DeviceId first = sim::plug(model, sim::silent());
    const std::vector<io_service_t> before = client::services(Match{0x1111, 0x0001});
    // Giving the handles back does not remove the entries, because the device is still plugged in;
    // the second lookup must return the same numbers.
    client::release(before);
    const std::vector<io_service_t> again = client::services(Match{0x1111, 0x0001});
    client::release(again);
    EXPECT_EQ(again, before);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_NE(before[0], before[1]);
    EXPECT_NE(before[0], sim::deviceService(first));

    sim::unplug(first);
    EXPECT_TRUE(client::services(Match{0x1111, 0x0001}).empty());
    sim::plug(model, sim::silent());
    const std::vector<io_service_t> replugged = client::services(Match{0x1111, 0x0001});
    client::release(replugged);
    ASSERT_EQ(replugged.size(), 2u);
    for (io_service_t handle : replugged) {
        // The same model is plugged in again, yet no old handle may come back, or a client still
        // holding one would reach the new device by mistake.
        EXPECT_EQ(std::count(before.begin(), before.end(), handle), 0) << std::hex << handle;
    }
}

TEST_F(RegistryTest, AHeldEntryOfAnUnpluggedDeviceKeepsItsHandleButRefusesUserClients)
{
    const sim::DeviceId device = sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    // The reference taken here, before the unplug, is what keeps the handle valid afterwards.
    const std::vector<io_service_t> held = client::services(Match{0x1234, 0x5678});
    ASSERT_EQ(held.size(), 1u);
    sim::unplug(device);
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    // The error says that the device is gone, not that the handle is bad, and the out pointer
    // stays null. The handle must still be released at the end.
    EXPECT_EQ(IOCreatePlugInInterfaceForService(held[0], kIOUSBInterfaceUserClientTypeID,
                                                kIOCFPlugInInterfaceID, &plugIn, &score),
              kIOReturnNoDevice);
    EXPECT_EQ(plugIn, nullptr);
    client::release(held);
}

TEST_F(RegistryTest, IteratorEndsWithZeroAndStaysThere)
{
    sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    mach_port_t master = MACH_PORT_NULL;
    ASSERT_EQ(IOMainPort(bootstrap_port, &master), KERN_SUCCESS);
    io_iterator_t iterator = IO_OBJECT_NULL;
    // One device with one interface is plugged in, so the iterator has exactly one entry to give.
    ASSERT_EQ(IOServiceGetMatchingServices(master, client::matching({0x1234}), &iterator), KERN_SUCCESS);
    const io_service_t service = IOIteratorNext(iterator);
    EXPECT_NE(service, IO_OBJECT_NULL);
    EXPECT_EQ(IOIteratorNext(iterator), IO_OBJECT_NULL);
    // Asked again past the end to show that the iterator does not start over.
    EXPECT_EQ(IOIteratorNext(iterator), IO_OBJECT_NULL);
    // The entry carries its own reference, separate from the iterator's, so both are released.
    IOObjectRelease(service);
    IOObjectRelease(iterator);
    mach_port_deallocate(mach_task_self(), master);
}

TEST_F(RegistryTest, ReleasingAHandleMoreOftenThanItWasGivenIsAMisuse)
{
    sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    const std::vector<io_service_t> found = client::services(Match{0x1234});
    ASSERT_EQ(found.size(), 1u);
    // IOObjectRelease is called directly so that each result can be checked. The lookup gave one
    // reference; the second release fails although the device is still plugged in, because what
    // counts is what the client was given.
    EXPECT_EQ(IOObjectRelease(found[0]), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(found[0]), KERN_INVALID_NAME);
    EXPECT_NE(sim::accountingReport().find("over-release of"), std::string::npos);
    sim::reset();
}

TEST_F(RegistryTest, TheMatchingDictionaryIsConsumedEvenWhenTheCallFails)
{
    sim::failCall("IOServiceGetMatchingServices", kIOReturnNoMemory, 1);
    mach_port_t master = MACH_PORT_NULL;
    IOMainPort(bootstrap_port, &master);
    io_iterator_t iterator = IO_OBJECT_NULL;
    CFMutableDictionaryRef dictionary = client::matching({0x1234});
    EXPECT_EQ(IOServiceGetMatchingServices(master, dictionary, &iterator), kIOReturnNoMemory);
    EXPECT_EQ(iterator, IO_OBJECT_NULL);
    mach_port_deallocate(mach_task_self(), master);
    // The client has not released the dictionary, yet nothing is reported as outstanding: the
    // failed call consumed it all the same.
    EXPECT_EQ(sim::accountingReport(), "");
    CFRelease(dictionary);  // one release too many: the call took the client's reference
    EXPECT_NE(sim::accountingReport().find("over-release of CFMutableDictionary"), std::string::npos);
    sim::reset();
}

TEST_F(RegistryTest, TheMainPortIsCountedPerIOMainPort)
{
    mach_port_t first = MACH_PORT_NULL;
    mach_port_t second = MACH_PORT_NULL;
    ASSERT_EQ(IOMainPort(bootstrap_port, &first), KERN_SUCCESS);
    ASSERT_EQ(IOMainPort(bootstrap_port, &second), KERN_SUCCESS);
    // Both calls deliver the same port name, but each adds a reference that needs its own
    // deallocation.
    EXPECT_EQ(first, second);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), first), KERN_SUCCESS);
    // One reference is still out, so the report names the port; it is empty only after the second
    // deallocation, and a third one fails as a misuse.
    EXPECT_NE(sim::accountingReport().find("master port"), std::string::npos);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), second), KERN_SUCCESS);
    EXPECT_EQ(sim::accountingReport(), "");
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), second), KERN_INVALID_NAME);
    EXPECT_NE(sim::accountingReport().find("over-deallocation of the master port"), std::string::npos);
    sim::reset();
}

}  // namespace
