// Placeholder until the USB back end lands: a manager that finds no device.
#pragma once

#include "common/IoPipeManager.h"

class COsxRawIoPipeManager : public AIoPipeManager {
public:
    std::vector<NVexmoorPointer::CSimpleRefPtr<AIoPipe> > GetIoPipes() override { return {}; }
    void UpdateIoPipes() override {}
    NVexmoorPointer::CSimpleRefPtr<AIoPipe> GetIoPipe(AIoPipe*) override { return {}; }
    void RemoveIoPipe(AIoPipe*) override {}
};
