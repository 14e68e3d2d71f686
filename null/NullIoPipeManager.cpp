// The null back end: a manager with no devices, and its side of the seam.
#include "null/NullIoPipeManager.h"

#include <new>

#include "common/IoPipeManagerFactory.h"

void CNullIoPipeManager::FindInterfaces(CUpdate&)
{
    // A real back end enumerates its platform here and adds to the update
    // each supported interface present: its key and the set-up of its pipe.
    // A set-up that fails hands the update the pipe that failed (Refuse), so
    // that the interface is listed with what the pipe read of its device and
    // why it failed.
}

void CNullIoPipeManager::BringToFront()
{
    // No desktop to talk to.
}

AIoPipeManager* CreatePlatformIoPipeManager() noexcept
{
    return new (std::nothrow) CNullIoPipeManager();
}
