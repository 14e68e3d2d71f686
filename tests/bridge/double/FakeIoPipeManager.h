// A manager double over a list of "plugged" fake devices, mirroring the cache
// rules of the real manager: a device still plugged keeps its pipe object, a
// new one gets a new pipe, an unplugged one leaves the cache. A refresh drops
// the pipes of unplugged devices before it makes new ones, so that a new pipe
// can take the address of one dropped in the same refresh.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/IoPipeManager.h"
#include "tests/bridge/double/FakeIoPipe.h"

class FakeIoPipeManager : public AIoPipeManager {
public:
    ~FakeIoPipeManager() override;

    std::vector<NVexmoorPointer::CSimpleRefPtr<AIoPipe> > GetIoPipes() override;
    void UpdateIoPipes() override;
    void BringToFront() override;
    NVexmoorPointer::CSimpleRefPtr<AIoPipe> GetIoPipe(AIoPipe* pipe) override;
    void RemoveIoPipe(AIoPipe* pipe) override;
    // Keyed by the device id in the upper half, so that a key cut to 32 bits
    // names them all alike.
    std::vector<CPresentInterface> GetPresentInterfaces() override;

    struct Device {
        int inputSize;
        int outputSize;
        CUsbDeviceDescription description{};
        // Set up or, when not NONE, refused for this reason.
        EIoPipeFailure refusal = IO_PIPE_FAILURE_NONE;
    };
    std::map<int, Device> plugged;  // device id -> sizes

    // Where enumerations run out of memory (std::bad_alloc) from now on; as
    // the interface allows, a failed call leaves the cache as it was.
    enum class Failure {
        none,
        refresh,              // every UpdateIoPipes
        listingAfterRefresh,  // every GetIoPipes once an UpdateIoPipes has run
    };
    void failAt(Failure failure);

private:
    std::map<int, NVexmoorPointer::CSimpleRefPtr<AIoPipe> > cache_;
    Failure failure_ = Failure::none;
    bool refreshed_ = false;
};

// Everything the doubles did, in order, for the tests to read.
std::vector<std::string>& FakeEvents();
// The live pipe doubles, by device id.
std::map<int, FakeIoPipe*>& LiveFakePipes();
