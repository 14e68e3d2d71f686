// The I/O Kit registry: master port, matching, iteration and object handles.
#pragma once

#include "simplatform/CoreFoundation.h"
#include "simplatform/Mach.h"

extern "C" {
#pragma GCC visibility push(default)

typedef kern_return_t IOReturn;
typedef mach_port_t io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_registry_entry_t;
typedef char io_name_t[128];
typedef UInt32 IOOptionBits;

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
io_object_t IOIteratorNext(io_iterator_t iterator);
kern_return_t IOObjectRelease(io_object_t object);

// Registry properties: the plane of services, and the search of an entry's
// own properties and then its parents' (an interface's device).
#define kIOServicePlane "IOService"
enum { kIORegistryIterateRecursively = 0x00000001, kIORegistryIterateParents = 0x00000002 };
// A new reference to the property's value (a CFNumber or a CFString), or
// NULL when no entry searched has it.
CFTypeRef IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const io_name_t plane,
                                          CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);

#pragma GCC visibility pop
}  // extern "C"
