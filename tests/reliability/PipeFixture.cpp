/*
 * Drives one pipe of the manager against a simulated device and watches the caller's buffers
 * around every read and write. open plugs the device and takes the pipe, writeRead and
 * continuousRead pass guarded packets to it, and guardsIntact_ gathers their guard checks until
 * TearDown reports them.
 */
#include "PipeFixture.h"

#include "common/SupportedUsbDevices.h"

namespace reliability {

sim::DeviceModel supportedEcho64()
{
    return sim::echo64Model(static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_VendorId),
                            static_cast<std::uint16_t>(g_SupportedUsbDevices[0].m_ProductId));
}

void PipeFixture::TearDown()
{
    // The pipe reference goes first, then the manager, so that the accounting below sees what
    // remains after both are dropped.
    pipe_ = CSimpleRefPtr<AIoPipe>();
    manager_.reset();
    EXPECT_TRUE(guardsIntact_) << "a guard byte around a caller buffer changed";
    EXPECT_EQ(sim::accountingReport(), "");
}

void PipeFixture::open(const sim::DeviceModel& model,
                       std::shared_ptr<sim::DeviceBehaviour> behaviour)
{
    device_ = sim::plug(model, std::move(behaviour));
    manager_ = std::make_unique<COsxRawIoPipeManager>();
    manager_->UpdateIoPipes();
    const std::vector<CSimpleRefPtr<AIoPipe>> pipes = manager_->GetIoPipes();
    // A failed assertion returns from open alone, leaving pipe_ unset, and keeps front() from
    // running on an empty list.
    ASSERT_EQ(pipes.size(), 1u);
    pipe_ = pipes.front();
}

std::vector<Bytes> outputs(std::size_t count, std::uint8_t first)
{
    std::vector<Bytes> all;
    for (std::size_t r = 0; r < count; ++r) {
        Bytes report(64);
        // With first 1, report 0 starts at 1 and report 1 at 17; values wrap at 256, so report 16
        // would equal report 0.
        for (std::size_t i = 0; i < report.size(); ++i)
            report[i] = static_cast<std::uint8_t>(first + 16 * r + i);
        all.push_back(report);
    }
    return all;
}

Exchange PipeFixture::writeRead(const std::vector<Bytes>& write, std::size_t readPackets,
                                std::int32_t timeoutMillis)
{
    GuardedPackets writePackets(write);
    // Bytes the call leaves unwritten read back as 0xEE.
    GuardedPackets readPackets_(readPackets, 64, 0xEE);
    Exchange exchange;
    const sim::Time start = sim::now();
    exchange.result = pipe_->WriteReadMultiplePackets(writePackets.list(), readPackets_.list(),
                                                      &exchange.packets, timeoutMillis);
    exchange.elapsed = sim::now() - start;
    for (std::size_t p = 0; p < readPackets; ++p)
        exchange.read.push_back(readPackets_.contents(p));
    // Once false the flag stays false, so a later clean exchange cannot hide an earlier overrun.
    guardsIntact_ = guardsIntact_ && writePackets.guardsIntact() && readPackets_.guardsIntact();
    return exchange;
}

bool PipeFixture::continuousRead(Bytes* packet)
{
    GuardedPackets buffer(1, static_cast<std::size_t>(pipe_->GetInputReportSize()), 0xEE);
    const bool got = pipe_->ContinuousRead(buffer.at(0));
    guardsIntact_ = guardsIntact_ && buffer.guardsIntact();
    if (got && packet != nullptr)
        *packet = buffer.contents(0);
    return got;
}

void PipeFixture::detach()
{
    // The manager needs the pointer, so the removal comes before the reference is dropped;
    // afterwards pipe_ is empty until open runs again.
    manager_->RemoveIoPipe(pipe_.Get());
    pipe_ = CSimpleRefPtr<AIoPipe>();
}

std::size_t PipeFixture::enumerate()
{
    manager_->UpdateIoPipes();
    return manager_->GetIoPipes().size();
}

}  // namespace reliability
