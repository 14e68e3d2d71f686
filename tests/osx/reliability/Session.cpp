#include "Session.h"

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>

#include "common/SupportedUsbDevices.h"
#include "osx/OsxRawIoPipeManager.h"
#include "tests/conformance/PipeCalls.h"
#include "tests/support/AllocationCounter.h"

namespace reliability {

using namespace std::chrono_literals;
using NVexmoorPointer::CSimpleRefPtr;
using testsupport::Bytes;
using testsupport::Packets;

const sim::Duration kContinuousReadLimit = 10ms;
const sim::Duration kAbortWaitLimit = 100ms;

sim::Duration writeReadLimit(int packets)
{
    return 2000ms + packets * 100ms + kAbortWaitLimit;
}

const char* name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Succeeded: return "succeeded";
    case Outcome::Failed: return "failed";
    case Outcome::OutOfMemory: return "out of memory";
    case Outcome::Skipped: return "skipped";
    }
    return "?";
}

bool SessionReport::allSucceeded() const
{
    for (const StepRecord& step : steps) {
        if (step.outcome != Outcome::Succeeded)
            return false;
    }
    return violations.empty();
}

bool SessionReport::any(Outcome outcome) const
{
    for (const StepRecord& step : steps) {
        if (step.outcome == outcome)
            return true;
    }
    return false;
}

std::string SessionReport::text() const
{
    std::ostringstream out;
    for (const StepRecord& step : steps)
        out << "  " << step.name << ": " << name(step.outcome) << " in "
            << std::chrono::duration<double>(step.elapsed).count() << " s\n";
    for (const std::string& violation : violations)
        out << "  VIOLATION: " << violation << "\n";
    return out.str();
}

namespace {

constexpr int kEchoInputSize = 16;   // the 8-byte SET_REPORT device's input reports
constexpr int kEchoOutputSize = 8;
constexpr int kStreamReportSize = 64;
constexpr int kStreamReads = 5;  // on each side of the writes during the stream
constexpr std::uint8_t kUnwritten = 0xEE;  // what read packets hold before a call
// A limit that ends an exchange whose second answer never comes.
constexpr std::int32_t kShortLimitMillis = 5;

// The device answers an 8-byte output report with that report zero-padded to 16 bytes.
Bytes echoed(const Bytes& output)
{
    Bytes input = output;
    input.resize(kEchoInputSize, 0);
    return input;
}

std::vector<Bytes> outputReports(int count, int size, std::uint8_t seed)
{
    std::vector<Bytes> reports;
    for (int r = 0; r < count; ++r) {
        Bytes report(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i)
            report[i] = static_cast<std::uint8_t>(seed + 16 * r + i + 1);
        reports.push_back(report);
    }
    return reports;
}

// A whole report of the stream, numbered one after `previous` (any number
// when there is none yet).
bool continuesStream(const Bytes& packet, std::optional<std::uint32_t>* previous)
{
    const std::uint32_t number = testsupport::numberOf(packet.data());
    if (packet != testsupport::streamReport(number, kStreamReportSize) ||
        (*previous && number != **previous + 1))
        return false;
    *previous = number;
    return true;
}

class Session {
public:
    explicit Session(const SessionOptions& options) : options_(options) {}

    SessionReport run()
    {
        step("construct manager", 0ns, [&] {
            testsupport::ProductCall call;
            manager_ = std::make_unique<COsxRawIoPipeManager>();
            return Outcome::Succeeded;
        });
        if (manager_ == nullptr)
            return finish();
        step("enumerate", 0ns, [&] { return enumerate(false); });
        step("write-read 3 packets", writeReadLimit(3), [&] { return echoWriteRead(3, 0x10); });
        step("write-read 2 packets over interrupt OUT", writeReadLimit(2), [&] { return streamWriteRead(2); });
        step("write-read timing out", std::chrono::milliseconds(kShortLimitMillis) + kAbortWaitLimit,
             [&] { return timedOutWriteRead(); });
        step("stream", 2 * kStreamReads * kContinuousReadLimit + kAbortWaitLimit,
             [&] { return streamPackets(); });
        step("detach", kAbortWaitLimit, [&] { return detach(); });
        step("enumerate again", 0ns, [&] { return enumerate(true); });
        step("write-read 1 packet", writeReadLimit(1), [&] { return echoWriteRead(1, 0x80); });
        step("unload with the stream on", kAbortWaitLimit, [&] { return unload(); });
        return finish();
    }

private:
    template <class Body>
    void step(const char* stepName, sim::Duration limit, Body body)
    {
        const sim::Time start = sim::now();
        Outcome outcome = Outcome::Failed;
        try {
            outcome = body();
        } catch (const std::bad_alloc&) {
            outcome = Outcome::OutOfMemory;
            if (!options_.allowOutOfMemory)
                violation(stepName, "std::bad_alloc escaped");
        } catch (const std::exception& error) {
            violation(stepName, std::string("exception escaped: ") + error.what());
        } catch (...) {
            violation(stepName, "unknown exception escaped");
        }
        const sim::Duration elapsed = sim::now() - start;
        if (elapsed > limit)
            violation(stepName, "waited " + std::to_string(elapsed.count()) + " ns, limit " +
                                    std::to_string(limit.count()) + " ns");
        report_.steps.push_back({stepName, outcome, elapsed});
    }

    // Drops the session's reference; the pipe's destructor runs as product code.
    static void release(CSimpleRefPtr<AIoPipe>& pipe)
    {
        const CSimpleRefPtr<AIoPipe> none;
        testsupport::ProductCall call;
        pipe = none;
    }

    void violation(const std::string& stepName, const std::string& what)
    {
        report_.violations.push_back(stepName + ": " + what);
    }

    SessionReport finish()
    {
        // Whatever a step left behind goes now, the manager first.
        try {
            {
                testsupport::ProductCall call;
                manager_.reset();
            }
            release(echoPipe_);
            release(streamPipe_);
        } catch (...) {
            violation("clean-up", "exception escaped a destructor");
        }
        return report_;
    }

    Outcome enumerate(bool again)
    {
        std::vector<CSimpleRefPtr<AIoPipe>> pipes;
        {
            testsupport::ProductCall call;
            pipes = conformance::enumerate(*manager_);
        }
        AIoPipe* const keptStream = streamPipe_.Get();
        CSimpleRefPtr<AIoPipe> echoPipe;
        CSimpleRefPtr<AIoPipe> streamPipe;
        for (const CSimpleRefPtr<AIoPipe>& pipe : pipes) {
            const int input = pipe->GetInputReportSize();
            const int output = pipe->GetOutputReportSize();
            CSimpleRefPtr<AIoPipe>& slot = input == kEchoInputSize ? echoPipe : streamPipe;
            const bool known = (input == kEchoInputSize && output == kEchoOutputSize) ||
                               (input == kStreamReportSize && output == kStreamReportSize);
            if (!known || slot.Get() != nullptr) {
                violation("enumerate", "unexpected pipe " + std::to_string(input) + "/" +
                                           std::to_string(output));
                continue;
            }
            slot = pipe;
            testsupport::ProductCall call;
            if (manager_->GetIoPipe(pipe.Get()).Get() != pipe.Get())
                violation("enumerate", "the manager does not find a pipe it offered");
        }
        if (again && keptStream != nullptr && streamPipe.Get() != nullptr &&
            streamPipe.Get() != keptStream)
            violation("enumerate again", "the stream pipe was not kept in the cache");
        if (again && keptStream != nullptr && streamPipe.Get() == nullptr)
            streamPipe = streamPipe_;  // still attached, though no longer cached
        echoPipe_ = echoPipe;
        streamPipe_ = streamPipe;
        return pipes.size() == 2 && violationsFree() ? Outcome::Succeeded : Outcome::Failed;
    }

    bool violationsFree() const { return report_.violations.empty(); }

    // One exchange (whose guard bytes and packet count the call checks),
    // checked for what else holds whatever its answer: unchanged output, and
    // on false no packet written. The read packets when it answered true.
    std::optional<std::vector<Bytes>> exchange(const char* stepName, AIoPipe& pipe,
                                                const std::vector<Bytes>& outputs, int reads, int inputSize,
                                                std::int32_t timeoutMillis)
    {
        const Packets write(outputs);
        const Packets read(static_cast<std::size_t>(reads), static_cast<std::size_t>(inputSize), kUnwritten);
        bool result;
        {
            testsupport::ProductCall call;
            result = conformance::exchange(pipe, write, read, timeoutMillis).result;
        }
        if (write.all() != outputs)
            violation(stepName, "an output packet was changed");
        if (!result) {
            anExchangeFailed_ = true;
            if (read.all() != std::vector<Bytes>(static_cast<std::size_t>(reads), Bytes(inputSize, kUnwritten)))
                violation(stepName, "failed, yet wrote into the caller's packets");
            return std::nullopt;
        }
        return read.all();
    }

    // After an exchange that failed half-way the device's late answer to it
    // may be the first input of the next one: then every packet must still be
    // a whole answer to some report sent.
    bool isAnswer(const Bytes& got, const Bytes& output) const
    {
        return anExchangeFailed_ ? answers_.count(got) != 0 : got == echoed(output);
    }

    Outcome echoWriteRead(int packets, std::uint8_t seed)
    {
        if (echoPipe_.Get() == nullptr)
            return Outcome::Skipped;
        const std::vector<Bytes> outputs = outputReports(packets, kEchoOutputSize, seed);
        for (const Bytes& output : outputs)
            answers_.insert(echoed(output));
        const auto read = exchange("write-read", *echoPipe_.Get(), outputs, packets, kEchoInputSize, 0);
        if (!read)
            return Outcome::Failed;
        for (int p = 0; p < packets; ++p) {
            if (!isAnswer((*read)[p], outputs[p]))
                violation("write-read", "packet " + std::to_string(p) + " holds the wrong bytes");
        }
        return Outcome::Succeeded;
    }

    // Output over interrupt OUT; the streaming device ignores it and goes on
    // streaming, so the answer is the next reports of its stream.
    Outcome streamWriteRead(int packets)
    {
        if (streamPipe_.Get() == nullptr)
            return Outcome::Skipped;
        const std::vector<Bytes> outputs = outputReports(packets, kStreamReportSize, 0x40);
        const char* const stepName = "write-read over interrupt OUT";
        const auto read = exchange(stepName, *streamPipe_.Get(), outputs, packets, kStreamReportSize, 0);
        if (!read)
            return Outcome::Failed;
        std::optional<std::uint32_t> previous;
        for (const Bytes& packet : *read) {
            if (!continuesStream(packet, &previous))
                violation(stepName, "a packet is no whole report following the one before");
        }
        return Outcome::Succeeded;
    }

    // One report out, two answers expected: the second never comes, so the
    // short limit ends the exchange and its read is aborted. False is the
    // right answer; true only from a late answer to an earlier exchange.
    Outcome timedOutWriteRead()
    {
        if (echoPipe_.Get() == nullptr)
            return Outcome::Skipped;
        const bool lateAnswersPossible = anExchangeFailed_;
        const std::vector<Bytes> outputs = outputReports(1, kEchoOutputSize, 0x60);
        answers_.insert(echoed(outputs[0]));
        const char* const stepName = "write-read timing out";
        const auto read = exchange(stepName, *echoPipe_.Get(), outputs, 2, kEchoInputSize, kShortLimitMillis);
        anExchangeFailed_ = true;  // its answer was taken and dropped; the device owes nothing
        if (!read)
            return Outcome::Succeeded;
        if (!lateAnswersPossible)
            violation(stepName, "two answers to one report");
        for (const Bytes& packet : *read) {
            if (answers_.count(packet) == 0)
                violation(stepName, "a packet is no answer to any report sent");
        }
        return Outcome::Succeeded;
    }

    Outcome streamPackets()
    {
        if (streamPipe_.Get() == nullptr)
            return Outcome::Skipped;
        bool started;
        {
            testsupport::ProductCall call;
            started = streamPipe_->StartContinuousRead();
        }
        std::optional<std::uint32_t> previous;
        int taken = takeStream(started, &previous);
        // Writes alone may go while the stream is on.
        const bool written = streamPipe_->GetOutputReportSize() == kStreamReportSize &&
                             exchange("stream", *streamPipe_.Get(), outputReports(2, kStreamReportSize, 0x50), 0,
                                      kStreamReportSize, 0);
        taken += takeStream(started, &previous);
        bool stopped;
        {
            testsupport::ProductCall call;
            stopped = streamPipe_->StopContinuousRead();
        }
        if (stopped != started)
            violation("stream", started ? "a started stream did not stop" : "stopped unstarted");
        return started && stopped && written && taken == 2 * kStreamReads ? Outcome::Succeeded
                                                                          : Outcome::Failed;
    }

    // Continuous reads of the stream; how many gave a packet.
    int takeStream(bool started, std::optional<std::uint32_t>* previous)
    {
        int taken = 0;
        const Packets packet(1, kStreamReportSize);
        for (int r = 0; r < kStreamReads; ++r) {
            bool got;
            {
                testsupport::ProductCall call;
                got = conformance::poll(*streamPipe_.Get(), packet);
            }
            if (!got)
                continue;
            if (!started)
                violation("stream", "a packet without a stream");
            if (!continuesStream(packet.contents(0), previous))
                violation("stream", "a packet is no whole report following the one before");
            ++taken;
        }
        return taken;
    }

    Outcome detach()
    {
        if (echoPipe_.Get() == nullptr)
            return Outcome::Skipped;
        AIoPipe* const pipe = echoPipe_.Get();
        bool found;
        {
            testsupport::ProductCall call;
            manager_->RemoveIoPipe(pipe);
        }
        release(echoPipe_);
        {
            testsupport::ProductCall call;
            found = manager_->GetIoPipe(pipe).Get() != nullptr;
        }
        if (found)
            violation("detach", "the manager still finds a removed pipe");
        return Outcome::Succeeded;
    }

    // As the library's unload does it: the manager goes first, then the
    // pipes still attached, one of them streaming.
    Outcome unload()
    {
        bool started = false;
        {
            testsupport::ProductCall call;
            if (streamPipe_.Get() != nullptr)
                started = streamPipe_->StartContinuousRead();
            manager_.reset();
        }
        release(echoPipe_);
        release(streamPipe_);
        return started ? Outcome::Succeeded : Outcome::Failed;
    }

    SessionOptions options_;
    SessionReport report_;
    std::unique_ptr<COsxRawIoPipeManager> manager_;
    std::set<Bytes> answers_;
    bool anExchangeFailed_ = false;
    CSimpleRefPtr<AIoPipe> echoPipe_;
    CSimpleRefPtr<AIoPipe> streamPipe_;
};

}  // namespace

SessionDevices plugSessionDevices()
{
    const CUsbDeviceId& first = g_SupportedUsbDevices[0];
    const CUsbDeviceId& second = g_SupportedUsbDevices[1];
    SessionDevices devices;
    devices.echo = sim::plug(sim::setReport8Model(static_cast<std::uint16_t>(first.m_VendorId),
                                                  static_cast<std::uint16_t>(first.m_ProductId)),
                             sim::echo(1ms, kEchoInputSize));
    devices.stream = sim::plug(sim::streamModel(static_cast<std::uint16_t>(second.m_VendorId),
                                                static_cast<std::uint16_t>(second.m_ProductId)),
                               sim::stream(1ms, kStreamReportSize));
    return devices;
}

SessionReport runSession(const SessionOptions& options)
{
    return Session(options).run();
}

}  // namespace reliability
