// CNullIoPipeManager: the template of a back end. It finds no devices, so it
// never makes a pipe; a real back end keeps a cache of the pipes it set up,
// keyed by something that names an interface for as long as it is plugged in
// (see AIoPipeManager), and implements AIoPipe for its platform.
#pragma once

#include <vector>

#include "common/IoPipeManager.h"

class CNullIoPipeManager : public AIoPipeManager {
public:
    std::vector<NVexmoorPointer::CSimpleRefPtr<AIoPipe> > GetIoPipes() override;
    void UpdateIoPipes() override;
    void BringToFront() override;
    NVexmoorPointer::CSimpleRefPtr<AIoPipe> GetIoPipe(AIoPipe* i_pIoPipe) override;
    void RemoveIoPipe(AIoPipe* i_pIoPipe) override;
};
