// The null back end: a manager with no devices, and its side of the seam.
#include "null/NullIoPipeManager.h"

#include <new>

#include "common/IoPipeManagerFactory.h"

void CNullIoPipeManager::FindInterfaces(CUpdate&)
{
    // A real back end enumerates its platform here and adds to the update
    // each supported interface present: its key and the set-up of its pipe.
}

void CNullIoPipeManager::BringToFront()
{
    // No desktop to talk to.
}

AIoPipeManager* CreatePlatformIoPipeManager() noexcept
{
    return new (std::nothrow) CNullIoPipeManager();
}
