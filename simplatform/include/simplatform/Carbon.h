// The Carbon Process Manager calls the desktop integration uses.
#pragma once

#include "simplatform/MacTypes.h"

extern "C" {
#pragma GCC visibility push(default)

typedef struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
} ProcessSerialNumber;

enum { paramErr = -50, procNotFound = -600 };

OSErr GetCurrentProcess(ProcessSerialNumber* PSN);
OSErr SetFrontProcess(const ProcessSerialNumber* PSN);

#pragma GCC visibility pop
}  // extern "C"
