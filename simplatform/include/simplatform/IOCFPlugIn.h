// Plug-in interfaces: the COM-style entry through which user clients are created.
#pragma once

#include "simplatform/IOKitLib.h"

extern "C" {
#pragma GCC visibility push(default)

// Every COM-style table starts with these three entries.
#define SIMPLATFORM_IUNKNOWN_ENTRIES                                   \
    void* _reserved;                                                  \
    HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv); \
    ULONG (*AddRef)(void* thisPointer);                               \
    ULONG (*Release)(void* thisPointer)

// An object is handled as a pointer to a pointer to this table, so a call reads (*p)->Release(p).
// The shared entries must stay first, in the same order as in the USB tables.
typedef struct IOCFPlugInInterfaceStruct {
    SIMPLATFORM_IUNKNOWN_ENTRIES;
    UInt16 version;
    UInt16 revision;
} IOCFPlugInInterface;

// Yields a CFUUIDRef, which fits interfaceType below; QueryInterface takes the raw bytes instead,
// so an identifier passed there goes through CFUUIDGetUUIDBytes first.
#define kIOCFPlugInInterfaceID                                                               \
    CFUUIDGetConstantUUIDWithBytes(NULL, 0xC2, 0x44, 0xE8, 0x58, 0x10, 0x9C, 0x11, 0xD4, 0x91, \
                                   0xD4, 0x00, 0x50, 0xE4, 0xC6, 0x42, 0x6F)

// On success the caller owns one reference to *theInterface and gives it back through its Release
// entry.
kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType,
                                                CFUUIDRef interfaceType,
                                                IOCFPlugInInterface*** theInterface,
                                                SInt32* theScore);

#pragma GCC visibility pop
}  // extern "C"
