// The Mac OS X frameworks the USB back end calls: I/O Kit (registry, plug-ins,
// USB user clients), CoreFoundation, the Carbon Process Manager and Mach.
// Every file of osx/ reaches the platform through this header only; the
// simulated variant takes the simulated platform's declarations instead.
#pragma once

#if defined(NATIVEIOPIPE_SIMULATED_PLATFORM)
#include "simplatform/Carbon.h"
#include "simplatform/CoreFoundation.h"
#include "simplatform/IOCFPlugIn.h"
#include "simplatform/IOKitLib.h"
#include "simplatform/IOUSBLib.h"
#include "simplatform/Mach.h"
#include "simplatform/MacTypes.h"
#elif defined(__APPLE__)
#include <Carbon/Carbon.h>
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOCFPlugIn.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/usb/IOUSBLib.h>
#include <mach/mach.h>
#else
#error "osx/ needs the Mac OS X frameworks, or NATIVEIOPIPE_SIMULATED_PLATFORM"
#endif
