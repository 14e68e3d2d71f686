// The I/O Kit registry: master port, matching, iteration, object handles and
// what an entry tells about itself: its ID, its parent and its properties.
#pragma once

#include "simplatform/CoreFoundation.h"
#include "simplatform/Mach.h"

extern "C" {
#pragma GCC visibility push(default)

typedef kern_return_t IOReturn;
typedef UInt32 IOOptionBits;
typedef int boolean_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_registry_entry_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef char io_name_t[128];

#define kIOReturnSuccess ((IOReturn)0)
#define kIOReturnError ((IOReturn)0xe00002bc)
#define kIOReturnNoMemory ((IOReturn)0xe00002bd)
#define kIOReturnNoResources ((IOReturn)0xe00002be)
#define kIOReturnNoDevice ((IOReturn)0xe00002c0)
#define kIOReturnBadArgument ((IOReturn)0xe00002c2)
#define kIOReturnExclusiveAccess ((IOReturn)0xe00002c5)
#define kIOReturnUnsupported ((IOReturn)0xe00002c7)
#define kIOReturnNotOpen ((IOReturn)0xe00002cd)
#define kIOReturnBusy ((IOReturn)0xe00002d5)
#define kIOReturnUnderrun ((IOReturn)0xe00002e7)
#define kIOReturnOverrun ((IOReturn)0xe00002e8)
#define kIOReturnAborted ((IOReturn)0xe00002eb)
#define kIOReturnNotResponding ((IOReturn)0xe00002ed)
#define kIOReturnTimeout ((IOReturn)0xe00002d6)
#define kIOReturnNotPrivileged ((IOReturn)0xe00002c1)
#define kIOReturnNotAttached ((IOReturn)0xe00002d8)
#define kIOReturnNotPermitted ((IOReturn)0xe00002e2)

#define IO_OBJECT_NULL ((io_object_t)0)

// The main port, called the master port before macOS 12, which deprecated the
// old name.
kern_return_t IOMainPort(mach_port_t bootstrapPort, mach_port_t* mainPort);
__attribute__((deprecated("use IOMainPort")))
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t* masterPort);
CFMutableDictionaryRef IOServiceMatching(const char* name);
// Consumes one reference to `matching`, whatever the result.
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching,
                                           io_iterator_t* existing);
// 0 at the end, and from the moment the registry changed since the iterator
// was made or reset: the walk is then incomplete, and IOIteratorIsValid says so.
io_object_t IOIteratorNext(io_iterator_t iterator);
boolean_t IOIteratorIsValid(io_iterator_t iterator);
// Starts the walk again over what matches now.
void IOIteratorReset(io_iterator_t iterator);
kern_return_t IOObjectRelease(io_object_t object);

// The plane of providers and their clients: a USB device, its interfaces, the
// HID device of a HID interface.
#define kIOServicePlane "IOService"
// A 64-bit ID, fixed for the entry's life and never given to another.
kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, std::uint64_t* entryID);
// The entry's provider in the plane, with one reference for the caller.
kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const io_name_t plane,
                                            io_registry_entry_t* parent);
// A copy of the property (the Create rule); null if the entry has none of that name.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key,
                                          CFAllocatorRef allocator, IOOptionBits options);
// The search of an entry's own properties and then its parents' (an
// interface's device) in the plane.
enum { kIORegistryIterateRecursively = 0x00000001, kIORegistryIterateParents = 0x00000002 };
// A new reference to the property's value (a CFNumber or a CFString), or
// NULL when no entry searched has it.
CFTypeRef IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const io_name_t plane,
                                          CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);

#pragma GCC visibility pop
}  // extern "C"
