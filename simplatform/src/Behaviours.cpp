// The base behaviour and the stock behaviours.
#include <stdexcept>

#include "simplatform/DeviceBehaviour.h"
#include "simplatform/IOUSBLib.h"

namespace sim {

DeviceBehaviour::~DeviceBehaviour() = default;

// The default hooks do nothing, so a behaviour overrides only the events it reacts to.
void DeviceBehaviour::plugged(DeviceContext&) {}

void DeviceBehaviour::output(DeviceContext&, const OutputReport&) {}

void DeviceBehaviour::inputWanted(DeviceContext&, std::uint8_t) {}

// Turns a SET_REPORT request into a call of output, so a behaviour that overrides only output also
// gets the reports sent over the control pipe. Other requests, and unknown interfaces, are
// answered with a stall.
ControlReply DeviceBehaviour::control(DeviceContext& device, const ControlSetup& setup, const Bytes& data)
{
    // Host to device, class request, addressed to an interface.
    constexpr std::uint8_t kClassToInterface = 0x21;
    constexpr std::uint8_t kSetReport = 9;
    // The index is checked before it is narrowed to a byte; otherwise 0x0100 would pass as
    // interface 0.
    if (setup.bmRequestType != kClassToInterface || setup.bRequest != kSetReport || setup.wIndex > 0xFF) {
        return {kIOUSBPipeStalled, {}};
    }
    const auto interfaceNumber = static_cast<std::uint8_t>(setup.wIndex);
    bool known = false;
    for (const Interface& interface : device.model().interfaces) known |= interface.number == interfaceNumber;
    if (!known) return {kIOUSBPipeStalled, {}};

    OutputReport report;
    report.route = OutputReport::Route::SetReport;
    report.interfaceNumber = interfaceNumber;
    // The high byte is the report type and the low byte the report ID: 0x0205 is type 2 (output),
    // ID 5.
    report.reportType = static_cast<std::uint8_t>(setup.wValue >> 8);
    report.reportId = static_cast<std::uint8_t>(setup.wValue & 0xFF);
    report.data = data;
    output(device, report);
    return {kIOReturnSuccess, {}};
}

namespace {

// Keeps the defaults: it accepts a SET_REPORT for a known interface but never sends input.
class Silent final : public DeviceBehaviour {};

// Answers each output report with one input report on the same interface, after the latency. An
// empty transform means the data comes back as it was sent.
class Echo final : public DeviceBehaviour {
public:
    Echo(Duration latency, std::size_t inputLength, std::function<Bytes(const Bytes&)> transform)
        : m_Latency(latency), m_InputLength(inputLength), m_Transform(std::move(transform))
    {
    }

    void output(DeviceContext& device, const OutputReport& report) override
    {
        Bytes input = m_Transform ? m_Transform(report.data) : report.data;
        // A length of 0 keeps the reply's own size. With 64, a 5-byte reply gets 59 zero bytes
        // appended, and a longer one is cut.
        if (m_InputLength > 0) input.resize(m_InputLength);
        device.sendInput(std::move(input), m_Latency, report.interfaceNumber);
    }

private:
    const Duration m_Latency;
    const std::size_t m_InputLength;
    const std::function<Bytes(const Bytes&)> m_Transform;
};

// The n-th output report triggers the n-th list of replies; an empty list uses up its turn without
// an answer. The position is not reset when the device is plugged, so an instance that is used
// again goes on where it stopped.
class ScriptedReplies final : public DeviceBehaviour {
public:
    ScriptedReplies(std::vector<std::vector<Bytes>> replies, Duration latency)
        : m_Replies(std::move(replies)), m_Latency(latency)
    {
    }

    void output(DeviceContext& device, const OutputReport& report) override
    {
        // Once the script has run out, further output gets no reply.
        if (m_Next == m_Replies.size()) return;
        for (const Bytes& reply : m_Replies[m_Next])
            device.sendInput(reply, m_Latency, report.interfaceNumber);
        ++m_Next;
    }

private:
    const std::vector<std::vector<Bytes>> m_Replies;
    const Duration m_Latency;
    std::size_t m_Next = 0;
};

class TimedReports final : public DeviceBehaviour {
public:
    explicit TimedReports(std::vector<std::pair<Duration, Bytes>> reports) : m_Reports(std::move(reports)) {}

    void plugged(DeviceContext& device) override
    {
        // The delays all count from plugging, not from the previous report: two entries of 10 ms
        // are both sent at 10 ms.
        for (const auto& [after, report] : m_Reports) {
            device.schedule(after, [report = report](DeviceContext& context) { context.sendInput(report); });
        }
    }

private:
    const std::vector<std::pair<Duration, Bytes>> m_Reports;
};

// The sequence number comes first, low byte first, then a filler derived from it that lets a
// reader detect mixed-up data. Sequence 0x0102 with length 6 gives 02 01 00 00 06 07.
Bytes streamReport(std::uint32_t sequence, std::size_t length)
{
    Bytes report(length);
    for (std::size_t index = 0; index < length; ++index) {
        report[index] = index < 4 ? static_cast<std::uint8_t>(sequence >> (8 * index))
                                  : static_cast<std::uint8_t>(sequence + index);
    }
    return report;
}

// Called from the constructors, so a bad length throws when the behaviour is made, not in the
// middle of a simulation.
void requireSequenceRoom(std::size_t reportLength)
{
    if (reportLength < 4) {
        throw std::invalid_argument("a stream report holds at least its 4-byte sequence number");
    }
}

// Keeps a single tick pending, and each tick schedules the next. The actions capture a bare this;
// SimDevice skips them once another behaviour has taken over.
class Stream final : public DeviceBehaviour {
public:
    Stream(Duration interval, std::size_t reportLength, std::uint64_t count)
        : m_Interval(interval), m_ReportLength(reportLength), m_Count(count)
    {
        // With no interval, an endless stream would reschedule itself at the same bus time and
        // time could not advance.
        if (interval <= Duration::zero()) throw std::invalid_argument("a stream needs an interval above 0");
        requireSequenceRoom(reportLength);
    }

    void plugged(DeviceContext& device) override
    {
        // Plugging restarts the numbering at 0; the first report follows one interval later.
        m_Sent = 0;
        device.schedule(m_Interval, [this](DeviceContext& context) { tick(context); });
    }

private:
    void tick(DeviceContext& device)
    {
        // The number in the report wraps after 32 bits, while m_Sent goes on in 64 bits so that
        // large counts still end.
        device.sendInput(streamReport(static_cast<std::uint32_t>(m_Sent++), m_ReportLength));
        // A count of 0 means endless. A count of 3 sends sequences 0, 1 and 2 and then schedules
        // nothing more.
        if (m_Count == 0 || m_Sent < m_Count) {
            device.schedule(m_Interval, [this](DeviceContext& context) { tick(context); });
        }
    }

    const Duration m_Interval;
    const std::size_t m_ReportLength;
    const std::uint64_t m_Count;
    std::uint64_t m_Sent = 0;
};

// Has no timer: each inputWanted call is answered with one report at zero delay. The interfaces
// share one sequence, so with two of them in use each sees gaps.
class StreamOnDemand final : public DeviceBehaviour {
public:
    explicit StreamOnDemand(std::size_t reportLength) : m_ReportLength(reportLength)
    {
        requireSequenceRoom(reportLength);
    }

    void inputWanted(DeviceContext& device, std::uint8_t interfaceNumber) override
    {
        device.sendInput(streamReport(m_Next++, m_ReportLength), Duration::zero(), interfaceNumber);
    }

private:
    const std::size_t m_ReportLength;
    std::uint32_t m_Next = 0;
};

}  // namespace

std::shared_ptr<DeviceBehaviour> silent()
{
    return std::make_shared<Silent>();
}

std::shared_ptr<DeviceBehaviour> echo(Duration latency, std::size_t inputLength,
                                      std::function<Bytes(const Bytes&)> transform)
{
    return std::make_shared<Echo>(latency, inputLength, std::move(transform));
}

std::shared_ptr<DeviceBehaviour> scriptedReplies(std::vector<std::vector<Bytes>> replies, Duration latency)
{
    return std::make_shared<ScriptedReplies>(std::move(replies), latency);
}

std::shared_ptr<DeviceBehaviour> timedReports(std::vector<std::pair<Duration, Bytes>> reports)
{
    return std::make_shared<TimedReports>(std::move(reports));
}

std::shared_ptr<DeviceBehaviour> stream(Duration interval, std::size_t reportLength, std::uint64_t count)
{
    return std::make_shared<Stream>(interval, reportLength, count);
}

std::shared_ptr<DeviceBehaviour> streamOnDemand(std::size_t reportLength)
{
    return std::make_shared<StreamOnDemand>(reportLength);
}

// Reverses the first four bytes of streamReport: 02 01 00 00 gives 258. The length is not passed,
// so the caller must make sure of four readable bytes. The casts come before the shifts because a
// byte would be promoted to a signed int, whose sign bit a shift by 24 can reach.
std::uint32_t sequenceNumber(const std::uint8_t* report)
{
    return static_cast<std::uint32_t>(report[0]) | static_cast<std::uint32_t>(report[1]) << 8 |
           static_cast<std::uint32_t>(report[2]) << 16 | static_cast<std::uint32_t>(report[3]) << 24;
}

}  // namespace sim
