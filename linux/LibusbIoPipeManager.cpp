// Device enumeration through libusb.
#include "linux/LibusbIoPipeManager.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/SupportedUsbDevices.h"
#include "linux/LibusbHolders.h"
#include "linux/LibusbIoPipe.h"
#include "utils/general/VexmoorDebug.h"

using NVexmoorPointer::CHolder;
using NVexmoorPointer::CSimpleRefPtr;

namespace {

// Bus and address are 8-bit values in libusb, so the shifted fields cannot overlap: bus 1, address
// 5, interface 0 gives 0x00010500.
ACachingIoPipeManager::TKey GetInterfaceKey(libusb_device* i_pDevice)
{
    return static_cast<std::uint32_t>(libusb_get_bus_number(i_pDevice)) << 16 |
           static_cast<std::uint32_t>(libusb_get_device_address(i_pDevice)) << 8 |
           static_cast<std::uint32_t>(g_SupportedInterfaceNumber);
}

// The one line the back end writes: a device it found but may not open,
// with what the user can do about it.
void TraceAccessDenied(libusb_device* i_pDevice, const libusb_device_descriptor& i_rDescriptor)
{
    char Message[256];
    std::snprintf(Message, sizeof Message,
                  "no permission to open USB device %04x:%04x (bus %u, address %u): install "
                  "70-nativeiopipe.rules into /etc/udev/rules.d, reload udev and replug the "
                  "device (see README.md)",
                  i_rDescriptor.idVendor, i_rDescriptor.idProduct,
                  static_cast<unsigned>(libusb_get_bus_number(i_pDevice)),
                  static_cast<unsigned>(libusb_get_device_address(i_pDevice)));
    VEXMOOR_DEBUG_WRITE_FILE_LINE_OUTPUT(__FILE__, __LINE__, Message);
}

}  // namespace

// Does nothing once a session exists, so each update may call it.
bool CLibusbIoPipeManager::StartSession()
{
    if (m_Session.Get() != nullptr)
        return true;
    // Kept in a local until it is initialised: after a failure m_Session stays null and the next
    // update tries again.
    CSimpleRefPtr<CLibusbSession> Session(new CLibusbSession());
    if (!Session->Initialise())
        return false;
    m_Session = Session;
    return true;
}

void CLibusbIoPipeManager::FindInterfaces(CUpdate& io_rUpdate)
{
    // Collects this round's refusals afresh, while m_DeniedDevices still holds those of the round
    // before.
    std::set<TKey> NewDeniedDevices;
    if (StartSession()) {
        CHolder<CLibusbDeviceListTraits> ppDevices;
        // An error comes back as a negative count, and the loop then does not run.
        const ssize_t NumDevices = libusb_get_device_list(m_Session->GetContext(), &ppDevices);
        for (ssize_t Index = 0; Index < NumDevices; ++Index) {
            libusb_device* pDevice = ppDevices[Index];
            libusb_device_descriptor Descriptor;
            if (libusb_get_device_descriptor(pDevice, &Descriptor) != LIBUSB_SUCCESS ||
                !IsSupportedUsbDevice(Descriptor.idVendor, Descriptor.idProduct))
                continue;
            const TKey Key = GetInterfaceKey(pDevice);
            // The same device object as before, and still there: the same
            // pipe. Every pipe of the cache is one this manager set up.
            auto IsCurrent = [&](const AIoPipe& i_rIoPipe) {
                const CLibusbIoPipe& rIoPipe = static_cast<const CLibusbIoPipe&>(i_rIoPipe);
                // Comparing pointers is enough: the pipe's open handle keeps a reference to its
                // device object, so libusb cannot reuse that address for another device meanwhile.
                return rIoPipe.GetDevice() == pDevice && !rIoPipe.IsDeviceGone();
            };
            // Both lambdas capture this iteration's locals by reference, so they must not be kept
            // beyond it.
            auto SetUp = [&]() -> std::unique_ptr<AIoPipe> {
                std::unique_ptr<CLibusbIoPipe> pIoPipe(new CLibusbIoPipe(m_Session));
                switch (pIoPipe->Initialise(pDevice)) {
                case CLibusbIoPipe::SETUP_DONE:
                    return pIoPipe;
                case CLibusbIoPipe::SETUP_ACCESS_DENIED:
                    // Noted at each refusal, but traced only if the previous round did not have
                    // the key; otherwise every update would repeat the message.
                    NewDeniedDevices.insert(Key);
                    if (m_DeniedDevices.count(Key) == 0)
                        TraceAccessDenied(pDevice, Descriptor);
                    break;
                case CLibusbIoPipe::SETUP_FAILED:
                    break;
                }
                // Reached by both kinds of failure. It has to run before the return, which
                // destroys the pipe and with it the description and the failure reason.
                io_rUpdate.Refuse(Key, *pIoPipe);
                return nullptr;
            };
            io_rUpdate.Add(Key, IsCurrent, SetUp);
        }
    }
    // Devices that were unplugged or could be opened this time drop out, so a later refusal is
    // traced again. If the session did not start, the set becomes empty.
    m_DeniedDevices.swap(NewDeniedDevices);
}
