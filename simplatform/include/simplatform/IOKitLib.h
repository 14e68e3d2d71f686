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

#pragma GCC visibility pop
}  // extern "C"
