#include "tests/bridge/double/FakeIoPipe.h"

#include <sanitizer/asan_interface.h>

#include <cstring>

#include "tests/bridge/double/FakeIoPipeManager.h"

namespace {

// The storage of destroyed pipes, the latest last, poisoned while unused so
// that the sanitizers still see a use of a destroyed pipe. It lives until the
// process ends: attached pipes are destroyed as late as that.
struct FreedPipeStorage {
    std::vector<void*> blocks;
    std::size_t made = 0;
};

FreedPipeStorage& freedPipeStorage()
{
    static FreedPipeStorage* const storage = new FreedPipeStorage;
    return *storage;
}

// The packet's index, little-endian, over its first four bytes (as many as it
// has): a packet that reached the wrong array is seen at any array size.
void stampIndex(unsigned char* packet, std::size_t index, int size)
{
    for (int byte = 0; byte < 4 && byte < size; ++byte)
        packet[byte] = static_cast<unsigned char>(index >> (8 * byte));
}

}  // namespace

void* FakeIoPipe::operator new(std::size_t size)
{
    FreedPipeStorage& freed = freedPipeStorage();
    if (!freed.blocks.empty()) {
        void* block = freed.blocks.back();
        freed.blocks.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        return block;
    }
    // Room for every block ever made, so that a delete never allocates.
    freed.blocks.reserve(++freed.made);
    return ::operator new(size);
}

void FakeIoPipe::operator delete(void* storage) noexcept
{
    if (storage == nullptr)
        return;
    ASAN_POISON_MEMORY_REGION(storage, sizeof(FakeIoPipe));
    freedPipeStorage().blocks.push_back(storage);
}

FakeIoPipe::FakeIoPipe(int id, int inputSize, int outputSize)
    : id_(id), inputSize_(inputSize), outputSize_(outputSize)
{
    LiveFakePipes()[id_] = this;
    FakeEvents().push_back("create pipe " + std::to_string(id_));
}

FakeIoPipe::~FakeIoPipe()
{
    LiveFakePipes().erase(id_);
    FakeEvents().push_back("destroy pipe " + std::to_string(id_));
}

bool FakeIoPipe::WriteReadMultiplePackets(const std::vector<unsigned char*>& write,
                                          const std::vector<unsigned char*>& read,
                                          std::int32_t* numReadPackets,
                                          std::int32_t timeoutOverride)
{
    FakeEvents().push_back("WriteReadMultiplePackets " + std::to_string(id_) + " " +
                           std::to_string(write.size()) + "/" + std::to_string(read.size()));
    *numReadPackets = 0;
    lastTimeout = timeoutOverride;
    lastWrites.clear();
    for (unsigned char* packet : write)
        lastWrites.emplace_back(packet, packet + outputSize_);
    for (std::size_t index = 0; index < read.size(); ++index) {
        std::memset(read[index], fillByte + static_cast<int>(index), inputSize_);
        stampIndex(read[index], index, inputSize_);
    }
    if (answer)
        *numReadPackets = answerCount < 0 ? static_cast<std::int32_t>(read.size()) : answerCount;
    return answer;
}

bool FakeIoPipe::StartContinuousRead()
{
    FakeEvents().push_back("StartContinuousRead " + std::to_string(id_));
    if (streaming_)
        return false;
    streaming_ = true;
    return true;
}

bool FakeIoPipe::StopContinuousRead()
{
    FakeEvents().push_back("StopContinuousRead " + std::to_string(id_));
    const bool wasStreaming = streaming_;
    streaming_ = false;
    return wasStreaming;
}

bool FakeIoPipe::ContinuousRead(BYTE* data)
{
    if (!streaming_)
        return false;
    std::memset(data, nextStreamByte_++, inputSize_);
    return true;
}
