// libNativeIoPipe.so of the real bridge over a pipe that only copies: write
// packet i into the device's slot i, slot i into read packet i (an echo), a
// stored report into each continuous read. Beside the baseline native it
// shows what the bridge itself adds; the full library adds the back end and
// the platform on top.
#include <jni.h>

#include <cstring>
#include <new>
#include <vector>

#include "common/IoPipe.h"
#include "common/IoPipeManagerFactory.h"
#include "utils/pointer/SimpleRefPtr.h"

namespace {

const int g_reportSize = 64;
const std::size_t g_slots = 1024;

class CopyingIoPipe : public AIoPipe {
public:
    int GetOutputReportSize() const override { return g_reportSize; }
    int GetInputReportSize() const override { return g_reportSize; }

    bool WriteReadMultiplePackets(const std::vector<unsigned char*>& write,
                                  const std::vector<unsigned char*>& read, std::int32_t* numRead,
                                  std::int32_t) override
    {
        if (write.size() > g_slots || read.size() > g_slots)
            return false;
        for (std::size_t i = 0; i < write.size(); ++i)
            std::memcpy(device_[i], write[i], g_reportSize);
        for (std::size_t i = 0; i < read.size(); ++i)
            std::memcpy(read[i], device_[i], g_reportSize);
        *numRead = static_cast<std::int32_t>(read.size());
        return true;
    }

    bool StartContinuousRead() override { return !streaming_ && (streaming_ = true); }
    bool StopContinuousRead() override { return streaming_ && !(streaming_ = false); }
    bool ContinuousRead(BYTE* data) override
    {
        if (!streaming_)
            return false;
        std::memcpy(data, device_[0], g_reportSize);
        return true;
    }
    EIoPipeFailure GetLastFailure() const override { return IO_PIPE_FAILURE_IO_ERROR; }
    const CUsbDeviceDescription& GetDeviceDescription() const override { return description_; }

private:
    unsigned char device_[g_slots][g_reportSize] = {};
    bool streaming_ = false;
    CUsbDeviceDescription description_;
};

// One pipe, always present.
class CopyingIoPipeManager : public AIoPipeManager {
public:
    CopyingIoPipeManager() : pipe_(new CopyingIoPipe) {}
    std::vector<NVexmoorPointer::CSimpleRefPtr<AIoPipe>> GetIoPipes() override { return {pipe_}; }
    void UpdateIoPipes() override {}
    NVexmoorPointer::CSimpleRefPtr<AIoPipe> GetIoPipe(AIoPipe* pipe) override
    {
        return pipe == pipe_.Get() ? pipe_ : NVexmoorPointer::CSimpleRefPtr<AIoPipe>();
    }
    void RemoveIoPipe(AIoPipe*) override {}
    std::vector<CPresentInterface> GetPresentInterfaces() override
    {
        return {{1, pipe_->GetDeviceDescription(), pipe_, IO_PIPE_FAILURE_NONE}};
    }

private:
    NVexmoorPointer::CSimpleRefPtr<AIoPipe> pipe_;
};

}  // namespace

AIoPipeManager* CreatePlatformIoPipeManager() noexcept
{
    return new (std::nothrow) CopyingIoPipeManager;
}
