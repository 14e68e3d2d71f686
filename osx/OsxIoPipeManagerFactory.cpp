// The Mac OS X back end's side of the seam.
#include <new>

#include "common/IoPipeManagerFactory.h"
#include "osx/OsxRawIoPipeManager.h"

AIoPipeManager* CreatePlatformIoPipeManager() noexcept
{
    return new (std::nothrow) COsxRawIoPipeManager();
}
