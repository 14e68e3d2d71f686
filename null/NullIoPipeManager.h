// CNullIoPipeManager: the template of a back end. The cache and its rules
// come from ACachingIoPipeManager; a back end finds the supported interfaces
// of its platform in FindInterfaces, adding each with its key and the set-up
// of its pipe, and implements AIoPipe over its platform. This one finds no
// devices, so it never makes a pipe.
#pragma once

#include "common/CachingIoPipeManager.h"

class CNullIoPipeManager : public ACachingIoPipeManager {
public:
    void BringToFront() override;

private:
    void FindInterfaces(CUpdate& io_rUpdate) override;
};
