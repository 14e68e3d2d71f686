// The Linux back end's side of the seam.
#include <new>

#include "common/IoPipeManagerFactory.h"
#include "linux/LibusbIoPipeManager.h"

AIoPipeManager* CreatePlatformIoPipeManager() noexcept
{
    // The manager's members allocate as they are made.
    try {
        return new CLibusbIoPipeManager();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
