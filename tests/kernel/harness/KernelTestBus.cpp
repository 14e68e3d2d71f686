/*
 * Supplies the conformance suite with this bus and with the platform's pipe manager, each owned by
 * the caller.
 */
#include "tests/kernel/harness/KernelTestBus.h"

#include "common/IoPipeManagerFactory.h"

namespace conformance {

std::unique_ptr<AIoPipeManager> KernelTestBus::createManager()
{
    return std::unique_ptr<AIoPipeManager>(CreatePlatformIoPipeManager());
}

std::unique_ptr<TestBus> CreateTestBus()
{
    return std::make_unique<KernelTestBus>();
}

}  // namespace conformance
