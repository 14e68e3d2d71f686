/*
 * Configures an f_hid function through configfs and serves its device node from one thread. That
 * thread runs from plugged() until unplugging() or the destructor, polling the node together with
 * an eventfd. sendInput() queues a report under the mutex and writes the eventfd, which makes the
 * thread look at the queue again and ask for writability only while something waits to be sent.
 * The queue and the stop flag are shared under the mutex; the output handler runs on the serving
 * thread.
 */
#include "tests/kernel/gadget/HidGadgetInterface.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace gadget {

HidGadgetInterface::HidGadgetInterface(const std::string& functionsPath, const std::string& instance,
                                       const HidGadgetOptions& options, OutputHandler onOutput)
    : options_(options),
      onOutput_(std::move(onOutput)),
      configfsFolder_(functionsPath + "hid." + instance),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!wake_)
        throwErrno("eventfd");
    const std::string& path = configfsFolder_.path();
    writeFile(path + "/subclass", std::to_string(options.subClass));
    writeFile(path + "/protocol", std::to_string(options.protocol));
    writeFile(path + "/report_length", std::to_string(options.reportLength));
    writeFile(path + "/report_desc", options.reportDescriptor.empty()
                                         ? vendorReportDescriptor(static_cast<std::uint8_t>(options.reportLength))
                                         : options.reportDescriptor);
    writeFile(path + "/no_out_endpoint", options.outEndpoint ? "0" : "1");
    // "major:minor"; the node is named after the minor.
    const std::string device = readFile(path + "/dev");
    // With "236:1" the text after the colon gives 1, hence /dev/hidg1; std::stoi stops at a
    // trailing newline.
    node_ = "/dev/hidg" + std::to_string(std::stoi(device.substr(device.find(':') + 1)));
}

HidGadgetInterface::~HidGadgetInterface()
{
    stopServing();
}

void HidGadgetInterface::plugged()
{
    device_ = FileDescriptor(node_, O_RDWR | O_NONBLOCK);
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
}

void HidGadgetInterface::unplugging()
{
    stopServing();
}

void HidGadgetInterface::stopServing()
{
    // Without a running thread there is nothing to undo, so the destructor may follow
    // unplugging().
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wakeServer();
    // The thread uses device_ without the lock, so it has to end before the descriptor is
    // replaced.
    thread_.join();
    device_ = FileDescriptor();
}

void HidGadgetInterface::wakeServer()
{
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

void HidGadgetInterface::sendInput(const Bytes& report)
{
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.push_back(report);
    wakeServer();
}

std::size_t HidGadgetInterface::pendingInput() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_.size();
}

void HidGadgetInterface::serve()
{
    Bytes buffer(options_.reportLength);
    for (;;) {
        bool sending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            sending = !inputs_.empty();
        }
        // f_hid says when the report before has gone and the next can be written.
        pollfd files[2] = {{device_.get(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
                           {wake_.get(), POLLIN, 0}};
        if (::poll(files, 2, -1) < 0 && errno != EINTR)
            return;
        if (files[1].revents != 0) {
            // Reading resets the eventfd's counter to zero; otherwise every later poll would
            // return at once.
            std::uint64_t count;
            (void)!::read(wake_.get(), &count, sizeof count);
        }
        if (files[0].revents & POLLIN) {
            const ssize_t got = ::read(device_.get(), buffer.data(), buffer.size());
            if (got >= 0) {
                ReceivedOutput output;
                output.route = options_.outEndpoint ? OutputRoute::InterruptOut : OutputRoute::SetReport;
                output.data.assign(buffer.begin(), buffer.begin() + got);
                // The mutex is not held here, so the handler may call sendInput() itself.
                onOutput_(output);
            }
        }
        if (files[0].revents & POLLOUT) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (inputs_.empty())
                continue;
            // Only this thread removes reports and sendInput() appends at the back, so the front
            // is still this report after the unlocked write. It is popped only once written; a
            // failed write leaves it for the next round.
            const Bytes report = inputs_.front();
            lock.unlock();
            if (::write(device_.get(), report.data(), report.size()) >= 0) {
                lock.lock();
                inputs_.pop_front();
            } else {
                // Not configured by the host yet: f_hid has no request to send with.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
}

}  // namespace gadget
