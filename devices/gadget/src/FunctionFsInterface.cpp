#include "gadget/FunctionFsInterface.h"

#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "gadget/FunctionFsDescriptors.h"

namespace gadget {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kHidDescriptor = 0x21;
constexpr std::uint8_t kReportDescriptor = 0x22;
const std::string kMounts = "/run/nativeiopipe-ffs";

// A blocked endpoint read ends with EINTR on this signal, and FunctionFS
// takes its request back from the UDC: how a refusal reaches a read that is
// already waiting for the host.
constexpr int kWakeSignal = SIGUSR1;

void installWakeSignal()
{
    static const bool installed = [] {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the read returns
        return ::sigaction(kWakeSignal, &action, nullptr) == 0;
    }();
    if (!installed)
        throwErrno("sigaction");
}

// FunctionFS halts an endpoint on I/O against its direction (a read on IN,
// a write on OUT, on ep0 against the request's) and says so with EBADMSG
// (EL2HLT on ep0).
ssize_t halt(int endpoint, bool in)
{
    std::uint8_t none = 0;
    const ssize_t result = in ? ::read(endpoint, &none, 0) : ::write(endpoint, &none, 0);
    return result < 0 && (errno == EBADMSG || errno == EL2HLT) ? 0 : -1;
}

std::string instanceOf(const std::string& configfsPath)
{
    return configfsPath.substr(configfsPath.find_last_of('.') + 1);
}

}  // namespace

FunctionFsInterface::FunctionFsInterface(std::string configfsPath, const devices::Interface& interface,
                                         OutputHandler onOutput, ControlHandler onControl, InputSource input)
    : interface_(interface),
      onOutput_(std::move(onOutput)),
      onControl_(std::move(onControl)),
      input_(std::move(input)),
      configfsFolder_(configfsPath),
      mountsFolder_(kMounts),
      mountFolder_(kMounts + "/" + instanceOf(configfsPath)),
      mount_(instanceOf(configfsPath), mountFolder_.path(), "functionfs"),
      control_(mountFolder_.path() + "/ep0", O_RDWR),
      stopEvent_(::eventfd(0, EFD_CLOEXEC))
{
    installWakeSignal();
    if (!stopEvent_)
        throwErrno("eventfd");
    for (const Bytes& block : {functionFsDescriptors(interface), functionFsStrings()}) {
        if (::write(control_.get(), block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            throwErrno("write the FunctionFS descriptors of " + configfsPath);
    }
    for (std::size_t index = 0; index < interface.endpoints.size(); ++index) {
        const devices::Endpoint& endpoint = interface.endpoints[index];
        const bool in = endpoint.direction == devices::Direction::In;
        FileDescriptor& file = in ? inputEndpoint_ : outputEndpoint_;
        if (file || !endpoint.carriesReports())
            continue;
        // Non-blocking: I/O before the host enables the interface fails with
        // EAGAIN rather than waiting; a queued transfer still waits for the host.
        file = FileDescriptor(mountFolder_.path() + "/ep" + std::to_string(index + 1), O_RDWR | O_NONBLOCK);
        if (!in) {
            outputEndpointNumber_ = endpoint.number;
            outputPacketSize_ = endpoint.maxPacketSize;
        }
    }

    controlThread_ = std::thread([this] { serveControl(); });
    if (inputEndpoint_)
        senderThread_ = std::thread([this] { sendReports(); });
    if (outputEndpoint_)
        receiverThread_ = std::thread([this] { receiveReports(); });
}

FunctionFsInterface::~FunctionFsInterface()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    const std::uint64_t one = 1;
    (void)!::write(stopEvent_.get(), &one, sizeof one);
    if (receiverThread_.joinable()) {
        while (!receiverDone_) {
            ::pthread_kill(receiverThread_.native_handle(), kWakeSignal);
            std::this_thread::sleep_for(1ms);
        }
        receiverThread_.join();
    }
    if (senderThread_.joinable())
        senderThread_.join();
    if (controlThread_.joinable())
        controlThread_.join();
    // The endpoint files close before the mount goes, the mount before its folders.
}

void FunctionFsInterface::inputReady()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputReady_ = true;
    }
    changed_.notify_all();
}

void FunctionFsInterface::haltInput(std::size_t afterReports)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        haltInput_ = true;
        reportsBeforeHalt_ = afterReports;
    }
    changed_.notify_all();
}

void FunctionFsInterface::refuseOutput(int nth)
{
    std::unique_lock<std::mutex> lock(mutex_);
    refusalCountdown_ = nth;
    const std::uint64_t request = ++refusalRequests_;
    if (!receiverThread_.joinable())
        return;
    // Until the receiver has seen it: a read already waiting is woken, so
    // that the refusal holds for the next report to come.
    while (refusalRequestsSeen_ < request && !stopping_) {
        lock.unlock();
        ::pthread_kill(receiverThread_.native_handle(), kWakeSignal);
        lock.lock();
        changed_.wait_for(lock, 1ms);
    }
}

bool FunctionFsInterface::isOutputSettled() const
{
    // A thread that the UDC woke with data is running, or about to, until it
    // has handed the data over and waits again.
    const auto settled = [](const std::atomic<int>& thread, const std::atomic<bool>& handling) {
        return thread == 0 || (!handling && isAsleep(thread));
    };
    return settled(receiverThreadId_, receiverHandling_) && settled(controlThreadId_, controlHandling_);
}

void FunctionFsInterface::pause(std::unique_lock<std::mutex>& lock)
{
    changed_.wait_for(lock, 10ms, [this] { return stopping_; });
}

void FunctionFsInterface::serveControl()
{
    controlThreadId_ = currentThreadId();
    pollfd files[2] = {{control_.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(files, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (files[1].revents != 0)
            return;
        usb_functionfs_event events[4];
        const ssize_t got = ::read(control_.get(), events, sizeof events);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        controlHandling_ = true;
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof events[0]; ++i) {
            if (events[i].type == FUNCTIONFS_SETUP)
                answer(events[i].u.setup);
        }
        controlHandling_ = false;
    }
}

void FunctionFsInterface::answer(const usb_ctrlrequest& request)
{
    devices::ControlSetup setup;
    setup.bmRequestType = request.bRequestType;
    setup.bRequest = request.bRequest;
    setup.wValue = request.wValue;
    setup.wIndex = request.wIndex;
    setup.wLength = request.wLength;
    const bool in = (setup.bmRequestType & USB_DIR_IN) != 0;
    const auto reply = [&](const Bytes& data) {
        (void)!::write(control_.get(), data.data(), std::min<std::size_t>(data.size(), setup.wLength));
    };

    // A HID interface's own descriptors are the transport's to answer.
    const bool hid = interface_.interfaceClass == devices::InterfaceClass::Hid;
    if (hid && in && (setup.bmRequestType & USB_TYPE_MASK) == USB_TYPE_STANDARD &&
        setup.bRequest == USB_REQ_GET_DESCRIPTOR) {
        if (setup.wValue >> 8 == kReportDescriptor)
            return reply(reportDescriptor(interface_));
        if (setup.wValue >> 8 == kHidDescriptor)
            return reply(hidDescriptor(interface_));
    }
    if (devices::isSetReport(setup)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (refusalCountdown_ > 0 && --refusalCountdown_ == 0) {
            halt(control_.get(), in);
            return;
        }
    }
    Bytes data;
    if (!in && setup.wLength > 0) {
        data.resize(setup.wLength);
        const ssize_t got = ::read(control_.get(), data.data(), data.size());
        if (got < 0)
            return;  // the host gave the request up
        data.resize(static_cast<std::size_t>(got));
    }
    const devices::ControlReply answer = onControl_(setup, data);
    if (!in && setup.wLength > 0)
        return;  // the data stage has acknowledged it already
    if (answer.handshake == devices::Handshake::Stall)
        halt(control_.get(), in);
    else if (in)
        reply(answer.data);
    else
        (void)!::read(control_.get(), data.data(), 0);  // the status stage
}

void FunctionFsInterface::sendReports()
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Bytes> report;
    for (;;) {
        const auto haltDue = [&] { return haltInput_ && reportsBeforeHalt_ == 0 && !report; };
        changed_.wait(lock, [&] { return stopping_ || haltDue() || report || inputReady_; });
        if (stopping_)
            return;
        if (haltDue()) {
            lock.unlock();
            const ssize_t halted = halt(inputEndpoint_.get(), true);
            lock.lock();
            if (halted == 0)
                haltInput_ = false;
            else
                pause(lock);  // not enabled by the host yet
            continue;
        }
        if (!report) {
            inputReady_ = false;
            lock.unlock();
            report = input_();
            lock.lock();
            if (report && haltInput_ && reportsBeforeHalt_ > 0)
                --reportsBeforeHalt_;
            continue;
        }
        lock.unlock();
        // Returns once the host has read the report. Until the host has
        // enabled the interface, and after an unplug, it fails: the report waits.
        const ssize_t written = ::write(inputEndpoint_.get(), report->data(), report->size());
        lock.lock();
        if (written >= 0) {
            report.reset();
            inputReady_ = true;  // the source may hold more
        } else {
            pause(lock);
        }
    }
}

void FunctionFsInterface::receiveReports()
{
    receiverThreadId_ = currentThreadId();
    Bytes buffer(outputPacketSize_);
    std::unique_lock<std::mutex> lock(mutex_);
    bool refuseNext = false;  // a handler refused the report before
    while (!stopping_) {
        refusalRequestsSeen_ = refusalRequests_;
        changed_.notify_all();
        const bool refused = refuseNext || refusalCountdown_ == 1;
        lock.unlock();
        const ssize_t result =
            refused ? halt(outputEndpoint_.get(), false) : ::read(outputEndpoint_.get(), buffer.data(), buffer.size());
        const int error = errno;
        receiverHandling_ = result > 0 || (result == 0 && !refused);
        lock.lock();
        if (result < 0) {
            if (error != EINTR)
                pause(lock);
        } else if (refused) {
            refuseNext = false;
            if (refusalCountdown_ == 1)
                refusalCountdown_ = 0;
        } else {
            if (refusalCountdown_ > 1)
                --refusalCountdown_;
            devices::OutputReport report;
            report.interfaceNumber = interface_.number;
            report.endpointNumber = outputEndpointNumber_;
            report.data.assign(buffer.begin(), buffer.begin() + result);
            lock.unlock();
            refuseNext = onOutput_(report) == devices::Handshake::Stall;
            lock.lock();
        }
        receiverHandling_ = false;
    }
    receiverDone_ = true;
}

}  // namespace gadget
