// Matching, iteration and the handles of registry entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client.h"
#include "simplatform/SimulationTest.h"

namespace {

using client::Match;

class RegistryTest : public sim::SimulationTest {};

sim::DeviceModel twoInterfaces(std::uint16_t vendorId, std::uint16_t productId, std::uint8_t configuration)
{
    return {"two", vendorId, productId, configuration, 64,
            {{0, {sim::interruptIn(1, 64)}}, {1, {sim::interruptIn(1, 8), sim::interruptOut(2, 8)}}}};
}

struct MatchCase {
    const char* name;
    Match match;
    std::vector<std::pair<int, std::uint8_t>> expected;  // (device index, interface number)
};

TEST_F(RegistryTest, MatchingComparesEveryPresentKeyWithTheEntrysProperty)
{
    const sim::DeviceId devices[] = {sim::plug(twoInterfaces(0x1111, 0x0001, 1), sim::silent()),
                                     sim::plug(twoInterfaces(0x1111, 0x0002, 1), sim::silent()),
                                     sim::plug(twoInterfaces(0x1111, 0x0001, 2), sim::silent())};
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
        EXPECT_EQ(found, expected);
        client::release(found);
    }
}

TEST_F(RegistryTest, NumbersMatchByValueWhateverTheirType)
{
    const sim::DeviceId device = sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    CFMutableDictionaryRef dictionary = IOServiceMatching("IOUSBInterface");
    const SInt64 wide = 0x1234;
    const SInt16 narrow = 0x5678;
    CFNumberRef vendor = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &wide);
    CFNumberRef product = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt16Type, &narrow);
    CFDictionarySetValue(dictionary, CFSTR("idVendor"), vendor);
    CFDictionarySetValue(dictionary, CFSTR("idProduct"), product);
    CFRelease(vendor);
    CFRelease(product);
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
    named.strings = {"Vexmoor", "Caf\xc3\xa9 Echo", std::nullopt};
    sim::DeviceModel vendor = twoInterfaces(0x1234, 0x5679, 1);
    vendor.interfaces[1].interfaceClass = sim::InterfaceClass::Vendor;
    const sim::DeviceId first = sim::plug(named, sim::silent());
    const sim::DeviceId second = sim::plug(vendor, sim::silent());

    const auto devicesWith = [](const char* key, CFTypeRef value) {
        CFMutableDictionaryRef dictionary = IOServiceMatching("IOUSBDevice");
        CFDictionarySetValue(dictionary, __CFStringMakeConstantString(key), value);
        const std::vector<io_service_t> found = client::services(dictionary);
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
    EXPECT_EQ(devicesAt(0x14100000), firstOnly);
    EXPECT_EQ(devicesAt(0x14200000), std::vector<io_service_t>{sim::deviceService(second)});

    // The lowest free port: a device plugged after the first one went takes its port.
    sim::unplug(first);
    const sim::DeviceId third = sim::plug(named, sim::silent());
    EXPECT_EQ(devicesAt(0x14100000), std::vector<io_service_t>{sim::deviceService(third)});

    CFMutableDictionaryRef vendorClass = client::matching(Match(0x1234, 0x5679));
    client::setNumber(vendorClass, "bInterfaceClass", 0xFF);
    const std::vector<io_service_t> found = client::services(vendorClass);
    EXPECT_EQ(found, std::vector<io_service_t>{sim::interfaceService(second, 1)});
    client::release(found);
}

// Each stack's classes: the current stack's registry matches the older names
// too, the older stack's only its own. The SDK's constant is the older name.
TEST_F(RegistryTest, EntriesMatchTheClassNamesOfTheirStack)
{
    EXPECT_STREQ(kIOUSBInterfaceClassName, "IOUSBInterface");
    EXPECT_STREQ(kIOUSBDeviceClassName, "IOUSBDevice");
    const sim::DeviceId device = sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    const io_service_t deviceEntry = sim::deviceService(device);
    const io_service_t interfaceEntry = sim::interfaceService(device, 0);
    const io_service_t hidEntry = sim::hidDeviceService(device, 0);
    const struct {
        sim::UsbStack stack;
        const char* className;
        io_service_t expected;
    } cases[] = {{sim::UsbStack::Current, "IOUSBHostDevice", deviceEntry},
                 {sim::UsbStack::Current, "IOUSBDevice", deviceEntry},
                 {sim::UsbStack::Current, "IOUSBHostInterface", interfaceEntry},
                 {sim::UsbStack::Current, "IOUSBInterface", interfaceEntry},
                 {sim::UsbStack::Current, "IOUSBHostHIDDevice", hidEntry},
                 {sim::UsbStack::Current, "IOHIDDevice", hidEntry},
                 {sim::UsbStack::Current, "IOUSBHostInterfaces", IO_OBJECT_NULL},
                 {sim::UsbStack::Legacy, "IOUSBDevice", deviceEntry},
                 {sim::UsbStack::Legacy, "IOUSBHostDevice", IO_OBJECT_NULL},
                 {sim::UsbStack::Legacy, "IOUSBInterface", interfaceEntry},
                 {sim::UsbStack::Legacy, "IOUSBHostInterface", IO_OBJECT_NULL},
                 {sim::UsbStack::Legacy, "IOUSBHIDDriver", hidEntry},
                 {sim::UsbStack::Legacy, "IOHIDDevice", hidEntry}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.stack == sim::UsbStack::Current ? "current " : "legacy ") +
                     testCase.className);
        sim::useUsbStack(testCase.stack);
        const std::vector<io_service_t> found =
            client::services(client::matching({}, testCase.className));
        EXPECT_EQ(found, testCase.expected == IO_OBJECT_NULL ? std::vector<io_service_t>{}
                                                             : std::vector<io_service_t>{testCase.expected});
        client::release(found);
    }
}

// A HID interface has a HID device entry below it, a vendor-specific one
// none. Each entry has an ID no other entry ever gets, and its provider as
// its parent, with a reference of the caller's own.
TEST_F(RegistryTest, EntriesHaveIdsOfTheirOwnAndTheirProvidersAsParents)
{
    sim::DeviceModel model = twoInterfaces(0x1111, 0x0001, 1);
    model.interfaces[1].interfaceClass = sim::InterfaceClass::Vendor;
    const sim::DeviceId device = sim::plug(model, sim::silent());
    EXPECT_NE(sim::hidDeviceService(device, 0), IO_OBJECT_NULL);
    EXPECT_EQ(sim::hidDeviceService(device, 1), IO_OBJECT_NULL);
    const io_service_t entries[] = {sim::deviceService(device), sim::interfaceService(device, 0),
                                    sim::hidDeviceService(device, 0), sim::interfaceService(device, 1)};
    const auto idOf = [](io_service_t entry) {
        std::uint64_t id = 0;
        EXPECT_EQ(IORegistryEntryGetRegistryEntryID(entry, &id), KERN_SUCCESS);
        return id;
    };
    std::vector<std::uint64_t> ids;
    for (io_service_t entry : entries) ids.push_back(idOf(entry));
    std::vector<std::uint64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "no two entries share an ID";
    EXPECT_EQ(idOf(entries[1]), ids[1]) << "an entry keeps its ID";

    const struct {
        io_service_t child;
        io_service_t parent;
    } parents[] = {{entries[1], entries[0]}, {entries[2], entries[1]}, {entries[3], entries[0]}};
    for (const auto& link : parents) {
        io_registry_entry_t parent = IO_OBJECT_NULL;
        EXPECT_EQ(IORegistryEntryGetParentEntry(link.child, kIOServicePlane, &parent), KERN_SUCCESS);
        EXPECT_EQ(parent, link.parent);
        EXPECT_EQ(IOObjectRelease(parent), KERN_SUCCESS) << "the parent comes with a reference";
    }
    io_registry_entry_t none = IO_OBJECT_NULL;
    EXPECT_EQ(IORegistryEntryGetParentEntry(entries[1], "IOUSB", &none), kIOReturnNoDevice);

    sim::unplug(device);
    const sim::DeviceId replugged = sim::plug(model, sim::silent());
    for (io_service_t entry : {sim::deviceService(replugged), sim::interfaceService(replugged, 0)}) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), idOf(entry)), 0) << "a replugged device's entries are new";
    }
}

// A copy of a property by the Create rule: numbers as CFNumbers, strings as
// CFStrings; null for a property the entry lacks.
TEST_F(RegistryTest, PropertiesAreCopiedByTheCreateRule)
{
    const sim::DeviceId device = sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    const io_service_t interface = sim::interfaceService(device, 0);
    CFTypeRef interfaceClass = IORegistryEntryCreateCFProperty(interface, CFSTR("bInterfaceClass"), kCFAllocatorDefault, 0);
    ASSERT_NE(interfaceClass, nullptr);
    EXPECT_EQ(CFGetTypeID(interfaceClass), CFNumberGetTypeID());
    SInt32 value = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(interfaceClass), kCFNumberSInt32Type, &value));
    EXPECT_EQ(value, 3);
    EXPECT_NE(sim::accountingReport(), "") << "the copy is the caller's";
    CFRelease(interfaceClass);

    CFTypeRef name = IORegistryEntryCreateCFProperty(sim::deviceService(device), CFSTR("USB Product Name"),
                                                     kCFAllocatorDefault, 0);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(CFGetTypeID(name), CFNumberGetTypeID());
    CFRelease(name);
    EXPECT_EQ(IORegistryEntryCreateCFProperty(interface, CFSTR("bNoSuchProperty"), kCFAllocatorDefault, 0), nullptr);
}

// An entry added or gone while an iterator walks makes the walk incomplete:
// the iterator answers 0 from then on and says it is no longer valid; reset,
// it walks what matches now.
TEST_F(RegistryTest, AnIteratorOfAChangedRegistryIsResetAndWalkedAgain)
{
    const sim::DeviceId first = sim::plug(twoInterfaces(0x1111, 0x0001, 1), sim::silent());
    sim::DeviceId second = 0;
    mach_port_t master = MACH_PORT_NULL;
    ASSERT_EQ(IOMainPort(bootstrap_port, &master), KERN_SUCCESS);
    io_iterator_t iterator = IO_OBJECT_NULL;
    ASSERT_EQ(IOServiceGetMatchingServices(master, client::matching({0x1111}), &iterator), KERN_SUCCESS);
    EXPECT_TRUE(IOIteratorIsValid(iterator));
    sim::beforeCall("IOIteratorNext", 2, [&] { second = sim::plug(twoInterfaces(0x1111, 0x0002, 1), sim::silent()); });
    std::vector<io_service_t> walked;
    while (io_service_t service = IOIteratorNext(iterator)) walked.push_back(service);
    EXPECT_EQ(walked, std::vector<io_service_t>{sim::interfaceService(first, 0)});
    EXPECT_FALSE(IOIteratorIsValid(iterator));
    client::release(walked);

    IOIteratorReset(iterator);
    EXPECT_TRUE(IOIteratorIsValid(iterator));
    walked.clear();
    while (io_service_t service = IOIteratorNext(iterator)) walked.push_back(service);
    EXPECT_EQ(walked, (std::vector<io_service_t>{sim::interfaceService(first, 0), sim::interfaceService(first, 1),
                                                 sim::interfaceService(second, 0), sim::interfaceService(second, 1)}));
    EXPECT_TRUE(IOIteratorIsValid(iterator));
    client::release(walked);
    IOObjectRelease(iterator);
    mach_port_deallocate(mach_task_self(), master);
}

TEST_F(RegistryTest, HandlesAreStableWhileTheEntryExistsAndNewAfterReplug)
{
    const sim::DeviceModel model = twoInterfaces(0x1111, 0x0001, 1);
    const sim::DeviceId first = sim::plug(model, sim::silent());
    const std::vector<io_service_t> before = client::services(Match{0x1111, 0x0001});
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
        EXPECT_EQ(std::count(before.begin(), before.end(), handle), 0) << std::hex << handle;
    }
}

// Handles are named as Mach names rights: the name of a forgotten handle is
// taken again first, in a new generation. So a later entry can have a lower
// handle than an earlier one, while no handle is ever given twice and a stale
// one is still told.
TEST_F(RegistryTest, ALaterEntryMayHaveALowerHandleButNeverAnOldOne)
{
    const sim::DeviceId first = sim::plug(sim::echo64Model(0x1234, 0x0001), sim::silent());
    const sim::DeviceId second = sim::plug(sim::echo64Model(0x1234, 0x0002), sim::silent());
    const io_service_t gone = sim::interfaceService(first, 0);
    sim::unplug(first);
    const sim::DeviceId third = sim::plug(sim::echo64Model(0x1234, 0x0003), sim::silent());
    const io_service_t later = sim::interfaceService(third, 0);
    EXPECT_LT(later, sim::interfaceService(second, 0));
    EXPECT_NE(later, gone);
    EXPECT_EQ(IOObjectRelease(gone), KERN_INVALID_NAME);
    EXPECT_NE(sim::accountingReport().find("over-release of " + std::string("0x")), std::string::npos);
    sim::reset();
}

TEST_F(RegistryTest, AHeldEntryOfAnUnpluggedDeviceKeepsItsHandleButRefusesUserClients)
{
    const sim::DeviceId device = sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    const std::vector<io_service_t> held = client::services(Match{0x1234, 0x5678});
    ASSERT_EQ(held.size(), 1u);
    sim::unplug(device);
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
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
    ASSERT_EQ(IOServiceGetMatchingServices(master, client::matching({0x1234}), &iterator), KERN_SUCCESS);
    const io_service_t service = IOIteratorNext(iterator);
    EXPECT_NE(service, IO_OBJECT_NULL);
    EXPECT_EQ(IOIteratorNext(iterator), IO_OBJECT_NULL);
    EXPECT_EQ(IOIteratorNext(iterator), IO_OBJECT_NULL);
    IOObjectRelease(service);
    IOObjectRelease(iterator);
    mach_port_deallocate(mach_task_self(), master);
}

TEST_F(RegistryTest, ReleasingAHandleMoreOftenThanItWasGivenIsAMisuse)
{
    sim::plug(sim::echo64Model(0x1234, 0x5678), sim::silent());
    const std::vector<io_service_t> found = client::services(Match{0x1234});
    ASSERT_EQ(found.size(), 1u);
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
    EXPECT_EQ(first, second);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), first), KERN_SUCCESS);
    EXPECT_NE(sim::accountingReport().find("master port"), std::string::npos);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), second), KERN_SUCCESS);
    EXPECT_EQ(sim::accountingReport(), "");
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), second), KERN_INVALID_NAME);
    EXPECT_NE(sim::accountingReport().find("over-deallocation of the master port"), std::string::npos);
    sim::reset();
}

}  // namespace
