// The Carbon Process Manager calls the desktop integration uses.
#pragma once

#include "simplatform/MacTypes.h"

extern "C" {

typedef struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
} ProcessSerialNumber;

OSErr GetCurrentProcess(ProcessSerialNumber* PSN);
OSErr SetFrontProcess(const ProcessSerialNumber* PSN);

}  // extern "C"
