#include "gadget/HidGadgetInterface.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "gadget/FunctionFsDescriptors.h"

namespace gadget {
namespace {

// The one interrupt OUT endpoint, or none; whatever else is there f_hid cannot make.
bool hasOutEndpoint(const devices::Interface& interface)
{
    const devices::Endpoint* in = interface.inputEndpoint();
    if (interface.interfaceClass != devices::InterfaceClass::Hid || in == nullptr ||
        in->type != devices::TransferType::Interrupt || interface.endpoints.size() > 2)
        throw std::invalid_argument("f_hid serves a HID interface with interrupt endpoints only");
    for (const devices::Endpoint& endpoint : interface.endpoints) {
        if (&endpoint == in)
            continue;
        if (endpoint.direction != devices::Direction::Out || endpoint.type != devices::TransferType::Interrupt ||
            endpoint.maxPacketSize != in->maxPacketSize)
            throw std::invalid_argument("f_hid's OUT endpoint is interrupt, of the IN endpoint's size");
        return true;
    }
    return false;
}

}  // namespace

HidGadgetInterface::HidGadgetInterface(std::string configfsPath, const devices::Interface& interface,
                                       OutputHandler onOutput, InputSource input)
    : interfaceNumber_(interface.number),
      reportLength_(interface.inputEndpoint() == nullptr ? 0 : interface.inputEndpoint()->maxPacketSize),
      outEndpoint_(hasOutEndpoint(interface)),
      onOutput_(std::move(onOutput)),
      input_(std::move(input)),
      configfsFolder_(std::move(configfsPath)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!wake_)
        throwErrno("eventfd");
    const std::string& path = configfsFolder_.path();
    writeFile(path + "/subclass", "0");
    writeFile(path + "/protocol", "0");
    writeFile(path + "/report_length", std::to_string(reportLength_));
    writeFile(path + "/report_desc", reportDescriptor(interface));
    writeFile(path + "/no_out_endpoint", outEndpoint_ ? "0" : "1");
    // "major:minor"; the node is named after the minor.
    const std::string device = readFile(path + "/dev");
    node_ = "/dev/hidg" + std::to_string(std::stoi(device.substr(device.find(':') + 1)));
}

HidGadgetInterface::~HidGadgetInterface()
{
    stopServing();
}

void HidGadgetInterface::plugged()
{
    device_ = FileDescriptor(node_, O_RDWR | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { serve(); });
}

void HidGadgetInterface::unplugging()
{
    stopServing();
}

void HidGadgetInterface::stopServing()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wakeServer();
    thread_.join();
    threadId_ = 0;
    device_ = FileDescriptor();
}

void HidGadgetInterface::wakeServer()
{
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

void HidGadgetInterface::inputReady()
{
    wakeServer();
}

bool HidGadgetInterface::isOutputSettled() const
{
    return threadId_ == 0 || (!handling_ && isAsleep(threadId_));
}

void HidGadgetInterface::serve()
{
    threadId_ = currentThreadId();
    Bytes buffer(reportLength_);
    std::optional<Bytes> report;
    bool asked = false;  // the source answered none since it last had input
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        if (!report && !asked) {
            report = input_();
            asked = !report;
        }
        // f_hid says when the report before has gone and the next can be written.
        pollfd files[2] = {{device_.get(), static_cast<short>(POLLIN | (report ? POLLOUT : 0)), 0},
                           {wake_.get(), POLLIN, 0}};
        if (::poll(files, 2, -1) < 0 && errno != EINTR)
            return;
        if (files[1].revents != 0) {
            std::uint64_t count;
            (void)!::read(wake_.get(), &count, sizeof count);
            asked = false;
        }
        handling_ = true;
        if (files[0].revents & POLLIN) {
            const ssize_t got = ::read(device_.get(), buffer.data(), buffer.size());
            if (got >= 0) {
                devices::OutputReport output;
                output.route = outEndpoint_ ? devices::OutputRoute::InterruptOut : devices::OutputRoute::SetReport;
                output.interfaceNumber = interfaceNumber_;
                output.data.assign(buffer.begin(), buffer.begin() + got);
                onOutput_(output);  // f_hid took it already: no refusal possible
            }
        }
        handling_ = false;
        if (report && (files[0].revents & POLLOUT)) {
            if (::write(device_.get(), report->data(), report->size()) >= 0) {
                report.reset();
            } else {
                // Not configured by the host yet: f_hid has no request to send with.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
}

}  // namespace gadget
