// AIoPipeManager: finds the pipes the plugged-in devices offer, keeps them and
// hands out shared handles to them by identity.
#pragma once

#include <vector>

#include "common/IoPipe.h"
#include "utils/pointer/SimpleRefPtr.h"

class AIoPipeManager {
public:
    virtual ~AIoPipeManager() {}

    virtual std::vector<NVexmoorPointer::CSimpleRefPtr<AIoPipe> > GetIoPipes() = 0;
    virtual void UpdateIoPipes() = 0;
    virtual void BringToFront() {}
    // i_pIoPipe is only compared with the held pipes, never dereferenced.
    virtual NVexmoorPointer::CSimpleRefPtr<AIoPipe> GetIoPipe(AIoPipe* i_pIoPipe) = 0;
    virtual void RemoveIoPipe(AIoPipe* i_pIoPipe) = 0;
};
