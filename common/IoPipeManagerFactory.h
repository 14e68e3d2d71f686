// The seam between the bridge and the back ends: each back end defines this
// one function, and the build links exactly one back end into each variant of
// the library.
#pragma once

#include "common/IoPipeManager.h"

// The platform's pipe manager, owned by the caller; null if it cannot be made.
// Runs on the thread that loads the library, touches no device (enumeration
// waits for the first UpdateIoPipes) and throws nothing.
AIoPipeManager* CreatePlatformIoPipeManager() noexcept;
