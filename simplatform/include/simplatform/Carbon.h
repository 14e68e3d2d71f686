// The Carbon Process Manager calls the desktop integration uses, deprecated
// since Mac OS X 10.9 as they are in the SDK.
#pragma once

#include "simplatform/MacTypes.h"

extern "C" {
#pragma GCC visibility push(default)

typedef struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
} ProcessSerialNumber;

enum { paramErr = -50, procNotFound = -600 };

__attribute__((deprecated)) OSErr GetCurrentProcess(ProcessSerialNumber* PSN);
__attribute__((deprecated)) OSErr SetFrontProcess(const ProcessSerialNumber* PSN);

#pragma GCC visibility pop
}  // extern "C"
