#include "devices/Behaviours.h"

#include <stdexcept>
#include <string>

#include "devices/Probe.h"

namespace devices {
namespace {

class Silent final : public Behaviour {};

class Echo final : public Behaviour {
public:
    Echo(Duration latency, std::size_t inputLength, std::function<Bytes(const Bytes&)> transform)
        : m_Latency(latency), m_InputLength(inputLength), m_Transform(std::move(transform))
    {
    }

    Handshake output(Context& device, const OutputReport& report) override
    {
        Bytes input = m_Transform ? m_Transform(report.data) : report.data;
        if (m_InputLength > 0) input.resize(m_InputLength);
        device.sendInput(std::move(input), m_Latency, report.interfaceNumber);
        return Handshake::Ack;
    }

private:
    const Duration m_Latency;
    const std::size_t m_InputLength;
    const std::function<Bytes(const Bytes&)> m_Transform;
};

class ScriptedReplies final : public Behaviour {
public:
    ScriptedReplies(std::vector<std::vector<Bytes>> replies, Duration latency)
        : m_Replies(std::move(replies)), m_Latency(latency)
    {
    }

    Handshake output(Context& device, const OutputReport& report) override
    {
        if (m_Next == m_Replies.size()) return Handshake::Ack;
        for (const Bytes& reply : m_Replies[m_Next]) device.sendInput(reply, m_Latency, report.interfaceNumber);
        ++m_Next;
        return Handshake::Ack;
    }

private:
    const std::vector<std::vector<Bytes>> m_Replies;
    const Duration m_Latency;
    std::size_t m_Next = 0;
};

class TimedReports final : public Behaviour {
public:
    explicit TimedReports(std::vector<std::pair<Duration, Bytes>> reports) : m_Reports(std::move(reports)) {}

    void plugged(Context& device) override
    {
        for (const auto& [after, report] : m_Reports) {
            device.schedule(after, [report = report](Context& context) { context.sendInput(report); });
        }
    }

private:
    const std::vector<std::pair<Duration, Bytes>> m_Reports;
};

void requireSequenceRoom(std::size_t reportLength)
{
    if (reportLength < 4) throw std::invalid_argument("a stream report holds at least its 4-byte sequence number");
}

class Stream final : public Behaviour {
public:
    Stream(Duration interval, std::size_t reportLength, std::uint64_t count)
        : m_Interval(interval), m_ReportLength(reportLength), m_Count(count)
    {
        if (interval <= Duration::zero()) throw std::invalid_argument("a stream needs an interval above 0");
        requireSequenceRoom(reportLength);
    }

    void plugged(Context& device) override
    {
        m_Sent = 0;
        device.schedule(m_Interval, [this](Context& context) { tick(context); });
    }

private:
    void tick(Context& device)
    {
        device.sendInput(streamReport(static_cast<std::uint32_t>(m_Sent++), m_ReportLength));
        if (m_Count == 0 || m_Sent < m_Count) {
            device.schedule(m_Interval, [this](Context& context) { tick(context); });
        }
    }

    const Duration m_Interval;
    const std::size_t m_ReportLength;
    const std::uint64_t m_Count;
    std::uint64_t m_Sent = 0;
};

class StreamOnDemand final : public Behaviour {
public:
    explicit StreamOnDemand(std::size_t reportLength) : m_ReportLength(reportLength)
    {
        requireSequenceRoom(reportLength);
    }

    void inputWanted(Context& device, std::uint8_t interfaceNumber) override
    {
        device.sendInput(streamReport(m_Next++, m_ReportLength), Duration::zero(), interfaceNumber);
    }

private:
    const std::size_t m_ReportLength;
    std::uint32_t m_Next = 0;
};

// Another behaviour, with something of its own planned when the device is plugged.
class Planned final : public Behaviour {
public:
    Planned(std::shared_ptr<Behaviour> inner, std::function<void(Context&)> plan)
        : m_Inner(inner != nullptr ? std::move(inner) : silent()), m_Plan(std::move(plan))
    {
    }

    void plugged(Context& device) override
    {
        m_Inner->plugged(device);
        m_Plan(device);
    }
    Handshake output(Context& device, const OutputReport& report) override
    {
        return m_Inner->output(device, report);
    }
    void inputWanted(Context& device, std::uint8_t interfaceNumber) override
    {
        m_Inner->inputWanted(device, interfaceNumber);
    }
    ControlReply control(Context& device, const ControlSetup& setup, const Bytes& data) override
    {
        return m_Inner->control(device, setup, data);
    }

private:
    const std::shared_ptr<Behaviour> m_Inner;
    const std::function<void(Context&)> m_Plan;
};

}  // namespace

std::shared_ptr<Behaviour> silent()
{
    return std::make_shared<Silent>();
}

std::shared_ptr<Behaviour> echo(Duration latency, std::size_t inputLength,
                                std::function<Bytes(const Bytes&)> transform)
{
    return std::make_shared<Echo>(latency, inputLength, std::move(transform));
}

std::shared_ptr<Behaviour> scriptedReplies(std::vector<std::vector<Bytes>> replies, Duration latency)
{
    return std::make_shared<ScriptedReplies>(std::move(replies), latency);
}

std::shared_ptr<Behaviour> timedReports(std::vector<std::pair<Duration, Bytes>> reports)
{
    return std::make_shared<TimedReports>(std::move(reports));
}

std::shared_ptr<Behaviour> stream(Duration interval, std::size_t reportLength, std::uint64_t count)
{
    return std::make_shared<Stream>(interval, reportLength, count);
}

std::shared_ptr<Behaviour> streamOnDemand(std::size_t reportLength)
{
    return std::make_shared<StreamOnDemand>(reportLength);
}

std::shared_ptr<Behaviour> refusingOutput(int nth, std::shared_ptr<Behaviour> inner)
{
    auto probe = std::make_shared<Probe>(std::move(inner));
    probe->refuseOutput(nth);
    return probe;
}

std::shared_ptr<Behaviour> failingInput(Duration after, std::shared_ptr<Behaviour> inner)
{
    return std::make_shared<Planned>(std::move(inner), [after](Context& device) {
        device.schedule(after, [](Context& context) { context.failInputTransfer(); });
    });
}

std::shared_ptr<Behaviour> unplugging(Duration after, std::shared_ptr<Behaviour> inner)
{
    return std::make_shared<Planned>(std::move(inner), [after](Context& device) { device.unplug(after); });
}

std::shared_ptr<Behaviour> behaviourNamed(std::string_view name, Duration time, std::size_t reportLength)
{
    if (name == "silent") return silent();
    if (name == "echo") return echo(time, reportLength);
    if (name == "stream") return stream(time, reportLength);
    if (name == "streamOnDemand") return streamOnDemand(reportLength);
    throw std::invalid_argument("no behaviour " + std::string(name));
}

Bytes streamReport(std::uint32_t sequence, std::size_t length)
{
    requireSequenceRoom(length);
    Bytes report(length);
    for (std::size_t index = 0; index < length; ++index) {
        report[index] = index < 4 ? static_cast<std::uint8_t>(sequence >> (8 * index))
                                  : static_cast<std::uint8_t>(sequence + index);
    }
    return report;
}

std::uint32_t sequenceNumber(const std::uint8_t* report)
{
    return static_cast<std::uint32_t>(report[0]) | static_cast<std::uint32_t>(report[1]) << 8 |
           static_cast<std::uint32_t>(report[2]) << 16 | static_cast<std::uint32_t>(report[3]) << 24;
}

}  // namespace devices
