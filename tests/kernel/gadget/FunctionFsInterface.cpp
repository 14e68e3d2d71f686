/*
 * Serves one USB interface from user space with up to three threads: one answers control requests
 * on ep0, one writes queued input to the IN endpoint, one reads the OUT endpoint and passes
 * reports to the handler. The mutex guards the input queue, the refusal countdown and the stop
 * flag, and is let go around endpoint I/O and handler calls. Construction has a fixed order:
 * folders, mount, ep0, descriptors, endpoint files, threads. Shutdown wakes each thread by its own
 * means before joining it.
 */
#include "tests/kernel/gadget/FunctionFsInterface.h"

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tests/kernel/gadget/FunctionFsDescriptors.h"

namespace gadget {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kSetReport = 0x09;
constexpr std::uint8_t kSetIdle = 0x0A;
constexpr std::uint8_t kHidDescriptor = 0x21;
constexpr std::uint8_t kReportDescriptor = 0x22;
const std::string kMounts = "/run/nativeiopipe-ffs";

// A blocked endpoint read ends with EINTR on this signal, and FunctionFS
// takes its request back from the UDC: how a refusal reaches a read that is
// already waiting for the host.
constexpr int kWakeSignal = SIGUSR1;

void installWakeSignal()
{
    // The static runs the installation once per process, even with several interfaces. The empty
    // handler matters: the default action of SIGUSR1 would end the process.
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
// a write on OUT) and says so with EBADMSG.
ssize_t halt(int endpoint, bool in)
{
    // The length is zero, so no data moves. On any other outcome errno is left for the caller,
    // which retries.
    std::uint8_t none = 0;
    const ssize_t result = in ? ::read(endpoint, &none, 0) : ::write(endpoint, &none, 0);
    return result < 0 && errno == EBADMSG ? 0 : -1;
}

}  // namespace

FunctionFsInterface::FunctionFsInterface(const std::string& functionsPath, const std::string& instance,
                                         const InterfaceDescription& description, OutputHandler onOutput)
    : description_(description),
      onOutput_(std::move(onOutput)),
      configfsFolder_(functionsPath + "ffs." + instance),
      mountsFolder_(kMounts),
      mountFolder_(kMounts + "/" + instance),
      mount_(instance, mountFolder_.path(), "functionfs"),
      control_(mountFolder_.path() + "/ep0", O_RDWR),
      stopEvent_(::eventfd(0, EFD_CLOEXEC))
{
    installWakeSignal();
    if (!stopEvent_)
        throwErrno("eventfd");
    // Descriptors go first, then strings, each in one whole write; FunctionFS creates the endpoint
    // files only after both.
    for (const Bytes& block : {functionFsDescriptors(description), functionFsStrings(description)}) {
        if (::write(control_.get(), block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            throwErrno("write the FunctionFS descriptors of " + instance);
    }
    // Takes the first endpoint of each direction and skips later ones. The file number is the
    // position among all endpoints, not per direction: with IN, IN, OUT the files are ep1 and ep3.
    for (std::size_t index = 0; index < description.endpoints.size(); ++index) {
        const EndpointDescription& endpoint = description.endpoints[index];
        FileDescriptor& file = endpoint.in ? input_ : output_;
        if (file)
            continue;
        // Non-blocking: I/O before the host enables the interface fails with
        // EAGAIN rather than waiting; a queued transfer still waits for the host.
        file = FileDescriptor(mountFolder_.path() + "/ep" + std::to_string(index + 1), O_RDWR | O_NONBLOCK);
        if (!endpoint.in)
            outputPacketSize_ = endpoint.maxPacketSize;
    }

    // The threads start last, as they use the files and the packet size set above.
    controlThread_ = std::thread([this] { serveControl(); });
    if (input_)
        senderThread_ = std::thread([this] { sendReports(); });
    if (output_)
        receiverThread_ = std::thread([this] { receiveReports(); });
}

FunctionFsInterface::~FunctionFsInterface()
{
    {
        // Set under the mutex so that a thread between testing its condition and going to sleep
        // cannot miss the change.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The condition variable does not reach a thread blocked in poll; the eventfd does, and as
    // nobody reads it, it stays readable.
    const std::uint64_t one = 1;
    (void)!::write(stopEvent_.get(), &one, sizeof one);
    if (receiverThread_.joinable()) {
        // One signal is not enough: it may land just before the read blocks and be lost. It is
        // repeated every millisecond until the receiver reports that it has left its loop.
        while (!receiverDone_) {
            ::pthread_kill(receiverThread_.native_handle(), kWakeSignal);
            std::this_thread::sleep_for(1ms);
        }
        receiverThread_.join();
    }
    // No signal goes to the sender, so a write still waiting for the host would hold up this join.
    if (senderThread_.joinable())
        senderThread_.join();
    if (controlThread_.joinable())
        controlThread_.join();
    // The endpoint files close before the mount goes, the mount before its folders.
}

void FunctionFsInterface::sendInput(const Bytes& report)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reports and halts share one queue, which keeps a halt behind the reports queued before
        // it.
        inputs_.push_back({false, report});
    }
    changed_.notify_all();
}

std::size_t FunctionFsInterface::pendingInput() const
{
    // A report being written still counts, because the sender removes it only after the write
    // succeeds.
    std::lock_guard<std::mutex> lock(mutex_);
    return std::count_if(inputs_.begin(), inputs_.end(), [](const InputItem& item) { return !item.halt; });
}

void FunctionFsInterface::haltInput()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_.push_back({true, {}});
    }
    changed_.notify_all();
}

void FunctionFsInterface::refuseOutput(int nth)
{
    // Each call takes a number and waits until the receiver has published it, which shows that the
    // receiver has taken in the new countdown. The caller must therefore be a thread other than
    // the receiver. Without an OUT endpoint there is no one to wait for: SET_REPORT requests read
    // the countdown themselves.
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
        // Waiting releases the mutex, which the receiver needs to publish the number; after a
        // millisecond without it the signal is sent again.
        changed_.wait_for(lock, 1ms);
    }
}

void FunctionFsInterface::pause(std::unique_lock<std::mutex>& lock)
{
    // Only stopping ends the wait early; a newly queued report does not cut the 10 ms short.
    changed_.wait_for(lock, 10ms, [this] { return stopping_; });
}

void FunctionFsInterface::serveControl()
{
    pollfd files[2] = {{control_.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(files, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Stopping is tested before ep0, so pending control events do not delay the shutdown.
        if (files[1].revents != 0)
            return;
        usb_functionfs_event events[4];
        const ssize_t got = ::read(control_.get(), events, sizeof events);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        // One read can return several events. Setup requests are answered; the others, such as
        // enable or disable, need nothing here.
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof events[0]; ++i) {
            if (events[i].type == FUNCTIONFS_SETUP)
                answer(events[i].u.setup);
        }
    }
}

void FunctionFsInterface::answer(const usb_ctrlrequest& setup)
{
    const bool in = (setup.bRequestType & USB_DIR_IN) != 0;
    const unsigned type = setup.bRequestType & USB_TYPE_MASK;
    const bool hid = !description_.reportDescriptor.empty();
    const auto reply = [&](const Bytes& data) {
        (void)!::write(control_.get(), data.data(), std::min<std::size_t>(data.size(), setup.wLength));
    };

    if (hid && type == USB_TYPE_STANDARD && in && setup.bRequest == USB_REQ_GET_DESCRIPTOR) {
        // The high byte of wValue is the descriptor type, the low byte its index: 0x2200 asks for
        // the report descriptor. The reply is cut to wLength, as the host may ask for less.
        if (setup.wValue >> 8 == kReportDescriptor)
            return reply(description_.reportDescriptor);
        if (setup.wValue >> 8 == kHidDescriptor)
            return reply(hidDescriptor(description_.reportDescriptor));
    }
    if (hid && type == USB_TYPE_CLASS && !in && setup.bRequest == kSetIdle) {
        std::uint8_t none = 0;
        (void)!::read(control_.get(), &none, 0);  // the status stage
        return;
    }
    if (hid && type == USB_TYPE_CLASS && !in && setup.bRequest == kSetReport) {
        bool refused = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The countdown is shared with the interrupt OUT endpoint. At 2 this request is taken
            // and leaves 1; at 1 it reaches 0, is refused and falls through to the stall below. At
            // 0 nothing is counted.
            if (refusalCountdown_ > 0)
                refused = --refusalCountdown_ == 0;
        }
        if (!refused) {
            ReceivedOutput output;
            output.route = OutputRoute::SetReport;
            output.bmRequestType = setup.bRequestType;
            output.bRequest = setup.bRequest;
            output.wValue = setup.wValue;
            output.wIndex = setup.wIndex;
            output.wLength = setup.wLength;
            // Sized for what the host announced, then cut to what arrived; if the read fails the
            // handler is not called.
            output.data.resize(setup.wLength);
            const ssize_t got = ::read(control_.get(), output.data.data(), output.data.size());
            if (got >= 0) {
                output.data.resize(static_cast<std::size_t>(got));
                // Runs on the control thread, while interrupt output is handed over on the
                // receiver thread, so the handler must cope with calls from both.
                onOutput_(output);
            }
            return;
        }
    }
    // Anything else (GET_REPORT, the boot protocol, vendor requests) is not
    // this device's: stalled, as FunctionFS does on a data stage the other way.
    halt(control_.get(), in);
}

void FunctionFsInterface::sendReports()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !inputs_.empty(); });
        if (stopping_)
            return;
        // The item stays at the front during the write and only this thread removes items, so the
        // pop below takes the same one. A failed item is tried again after a pause, which keeps
        // the order.
        const InputItem item = inputs_.front();
        lock.unlock();
        // A write returns once the host has read the report. Until the host
        // has enabled the interface, and after an unplug, it fails: the
        // report waits.
        const ssize_t result = item.halt ? halt(input_.get(), true)
                                         : ::write(input_.get(), item.report.data(), item.report.size());
        lock.lock();
        if (result >= 0)
            inputs_.pop_front();
        else
            pause(lock);
    }
}

void FunctionFsInterface::receiveReports()
{
    // One packet long, so that each read asks for a single packet.
    Bytes buffer(outputPacketSize_);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // Published under the same lock as the decision below, so when refuseOutput returns, the
        // next step already follows its countdown. From 3, two reports are read (3, 2, 1) and the
        // endpoint is then halted in place of the third read.
        refusalRequestsSeen_ = refusalRequests_;
        changed_.notify_all();
        const bool refused = refusalCountdown_ == 1;
        lock.unlock();
        const ssize_t result = refused ? halt(output_.get(), false) : ::read(output_.get(), buffer.data(), buffer.size());
        // Saved at once, since taking the lock may change errno.
        const int error = errno;
        lock.lock();
        if (result < 0) {
            // EINTR is the wake signal: going round without a pause takes in a new refusal or the
            // stop immediately. Other errors, such as an interface not yet enabled, wait a little.
            if (error != EINTR)
                pause(lock);
        } else if (refused) {
            refusalCountdown_ = 0;
        } else {
            if (refusalCountdown_ > 1)
                --refusalCountdown_;
            ReceivedOutput output;
            output.route = OutputRoute::InterruptOut;
            output.data.assign(buffer.begin(), buffer.begin() + result);
            // The handler runs unlocked, so it may call sendInput, which takes the same mutex.
            lock.unlock();
            onOutput_(output);
            lock.lock();
        }
    }
    // Ends the destructor's signalling; it is atomic because that loop reads it without the mutex.
    receiverDone_ = true;
}

}  // namespace gadget
