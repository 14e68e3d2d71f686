// The Mac OS X frameworks the USB back end calls: I/O Kit (registry, plug-ins,
// USB user clients), CoreFoundation, the Carbon Process Manager and Mach.
// Every file of osx/ reaches the platform through this header only; a build
// without the frameworks takes the simulated platform's declarations instead.
#pragma once

#if defined(__APPLE__) && !defined(NATIVEIOPIPE_SIMULATED_PLATFORM)
#include <Carbon/Carbon.h>
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOCFPlugIn.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/usb/IOUSBLib.h>
#include <mach/mach.h>
#else
#include <cstddef>  // the identifier macros below expand to NULL

#include "simplatform/Carbon.h"
#include "simplatform/CoreFoundation.h"
#include "simplatform/IOCFPlugIn.h"
#include "simplatform/IOKitLib.h"
#include "simplatform/IOUSBLib.h"
#include "simplatform/Mach.h"
#include "simplatform/MacTypes.h"
#endif
