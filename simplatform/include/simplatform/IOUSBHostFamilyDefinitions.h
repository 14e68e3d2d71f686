// The result codes of the current USB stack (IOUSBHostFamily) that differ
// from those of the stack before it.
#pragma once

#include "simplatform/IOKitLib.h"

// A stall, as the current stack reports it (kIOUSBPipeStalled before).
#define kUSBHostReturnPipeStalled ((IOReturn)0xe0005000)
