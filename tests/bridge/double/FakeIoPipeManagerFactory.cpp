// The test build's back end: the bridge over the manager double.
#include <new>

#include "common/IoPipeManagerFactory.h"
#include "tests/bridge/double/FakeIoPipeManager.h"

AIoPipeManager* CreatePlatformIoPipeManager() noexcept
{
    return new (std::nothrow) FakeIoPipeManager();
}
