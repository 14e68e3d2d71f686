// The Mac OS X frameworks the USB back end calls: I/O Kit (registry, plug-ins,
// USB user clients), CoreFoundation, the Carbon Process Manager and Mach.
// Every file of osx/ reaches the platform through this header only; the
// simulated variant takes the simulated platform's declarations instead,
// which declare the names of the current SDK.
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
#include <Availability.h>
#include <Carbon/Carbon.h>
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOCFPlugIn.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/usb/IOUSBLib.h>
#include <mach/mach.h>
#else
#error "osx/ needs the Mac OS X frameworks, or NATIVEIOPIPE_SIMULATED_PLATFORM"
#endif

// macOS 12 renamed IOMasterPort to IOMainPort and deprecated the old name.
// Code that must also run on older systems keeps the old name, which is all
// they have.
inline kern_return_t GetIoMainPort(mach_port_t i_BootstrapPort, mach_port_t* o_pMainPort)
{
#if defined(NATIVEIOPIPE_SIMULATED_PLATFORM) || \
    (defined(__MAC_OS_X_VERSION_MIN_REQUIRED) && __MAC_OS_X_VERSION_MIN_REQUIRED >= 120000)
    return IOMainPort(i_BootstrapPort, o_pMainPort);
#else
    return IOMasterPort(i_BootstrapPort, o_pMainPort);
#endif
}
