// The Mac OS X frameworks the USB back end calls: I/O Kit (registry, plug-ins,
// USB user clients, HID manager and devices), CoreFoundation, the Carbon
// Process Manager and Mach. Every file of osx/ reaches the platform through
// this header only; the simulated variant takes the simulated platform's
// declarations instead, which declare the names of the current SDK.
#pragma once

#include <chrono>

#include "common/PipeLimits.h"

#if defined(NATIVEIOPIPE_SIMULATED_PLATFORM)
#include "simplatform/Carbon.h"
#include "simplatform/CoreFoundation.h"
#include "simplatform/IOCFPlugIn.h"
#include "simplatform/IOHIDManager.h"
#include "simplatform/IOKitLib.h"
#include "simplatform/IOUSBLib.h"
#include "simplatform/Mach.h"
#include "simplatform/MacTypes.h"
#elif defined(__APPLE__)
#include <Carbon/Carbon.h>
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOCFPlugIn.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/hid/IOHIDManager.h>
#include <IOKit/usb/IOUSBLib.h>
#include <mach/mach.h>
#else
#error "osx/ needs the Mac OS X frameworks, or NATIVEIOPIPE_SIMULATED_PLATFORM"
#endif

#if !defined(NATIVEIOPIPE_IO_MAIN_PORT)
#error "the build says whether the deployment target has IOMainPort (NATIVEIOPIPE_IO_MAIN_PORT 0 or 1)"
#endif

// macOS 12 renamed IOMasterPort to IOMainPort and deprecated the old name;
// systems before it have only the old one. The build chooses by the
// deployment target.
inline kern_return_t GetIoMainPort(mach_port_t i_BootstrapPort, mach_port_t* o_pMainPort)
{
#if NATIVEIOPIPE_IO_MAIN_PORT
    return IOMainPort(i_BootstrapPort, o_pMainPort);
#else
    return IOMasterPort(i_BootstrapPort, o_pMainPort);
#endif
}

// A stall, as the current USB stack (IOUSBHostFamily's kUSBHostReturnPipeStalled)
// or the one before it (kIOUSBPipeStalled) reports it. The first is written
// out here: IOUSBLib.h does not bring its header in on every SDK.
inline constexpr IOReturn g_UsbHostPipeStalled = static_cast<IOReturn>(0xe0005000);

inline bool IsPipeStall(IOReturn i_Result)
{
    return i_Result == kIOUSBPipeStalled || i_Result == g_UsbHostPipeStalled;
}

// How long a poll of a stream runs the run loop when no packet waits.
inline const CFTimeInterval g_ContinuousPollSeconds =
    std::chrono::duration<CFTimeInterval>(g_ContinuousPollWait).count();
