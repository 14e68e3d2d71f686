// The null back end: a manager with no devices, and its side of the seam.
#include "null/NullIoPipeManager.h"

#include <new>

#include "common/IoPipeManagerFactory.h"

using NVexmoorPointer::CSimpleRefPtr;

std::vector<CSimpleRefPtr<AIoPipe> > CNullIoPipeManager::GetIoPipes()
{
    return std::vector<CSimpleRefPtr<AIoPipe> >();
}

void CNullIoPipeManager::UpdateIoPipes()
{
    // A real back end enumerates here: it keeps the pipes of interfaces still
    // present, sets up new ones and drops the rest.
}

void CNullIoPipeManager::BringToFront()
{
    // No desktop to talk to.
}

CSimpleRefPtr<AIoPipe> CNullIoPipeManager::GetIoPipe(AIoPipe*)
{
    return CSimpleRefPtr<AIoPipe>();
}

void CNullIoPipeManager::RemoveIoPipe(AIoPipe*)
{
}

AIoPipeManager* CreatePlatformIoPipeManager() noexcept
{
    return new (std::nothrow) CNullIoPipeManager();
}
