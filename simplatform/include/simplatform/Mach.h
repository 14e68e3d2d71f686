// Mach ports as the I/O Kit user library hands them out.
#pragma once

#include "simplatform/MacTypes.h"

extern "C" {
#pragma GCC visibility push(default)

typedef int kern_return_t;
typedef UInt32 mach_port_t;
typedef mach_port_t ipc_space_t;

#define KERN_SUCCESS 0
#define KERN_INVALID_ARGUMENT 4
#define KERN_INVALID_NAME 15
#define MACH_PORT_NULL ((mach_port_t)0)

// The task's bootstrap port and the task's own port.
extern mach_port_t bootstrap_port;
extern mach_port_t mach_task_self_;
#define mach_task_self() mach_task_self_

kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_t name);

#pragma GCC visibility pop
}  // extern "C"
