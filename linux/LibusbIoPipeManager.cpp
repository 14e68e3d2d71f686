// Device enumeration and the pipe cache.
#include "linux/LibusbIoPipeManager.h"

#include <cstdio>
#include <memory>

#include "common/SupportedUsbDevices.h"
#include "linux/LibusbHolders.h"
#include "utils/general/VexmoorDebug.h"

using NVexmoorPointer::CHolder;
using NVexmoorPointer::CSimpleRefPtr;

namespace {

const std::uint8_t g_MatchedInterfaceNumber = 0;

// Packs bus, device address and interface number into one integer, eight bits apart: bus 3,
// address 7, interface 0 gives 0x030700. libusb reports bus and address as 8-bit values, so the
// fields cannot overlap.
std::uint32_t GetInterfaceKey(libusb_device* i_pDevice)
{
    return static_cast<std::uint32_t>(libusb_get_bus_number(i_pDevice)) << 16 |
           static_cast<std::uint32_t>(libusb_get_device_address(i_pDevice)) << 8 |
           g_MatchedInterfaceNumber;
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

// Vendor and product must match in the same row; a listed vendor with another product is not
// enough.
bool IsSupported(const libusb_device_descriptor& i_rDescriptor)
{
    for (const CUsbDeviceId& rRow : g_SupportedUsbDevices) {
        if (i_rDescriptor.idVendor == rRow.m_VendorId && i_rDescriptor.idProduct == rRow.m_ProductId)
            return true;
    }
    return false;
}

}  // namespace

CLibusbIoPipeManager::CLibusbIoPipeManager() {}

CLibusbIoPipeManager::~CLibusbIoPipeManager() {}

bool CLibusbIoPipeManager::StartSession()
{
    if (m_Session.Get() != nullptr)
        return true;
    CSimpleRefPtr<CLibusbSession> Session(new CLibusbSession());
    if (!Session->Initialise())
        return false;
    // Stored only after a successful start, so a non-null m_Session has a usable context and the
    // check above can rely on it.
    m_Session = Session;
    return true;
}

std::vector<CSimpleRefPtr<AIoPipe> > CLibusbIoPipeManager::GetIoPipes()
{
    std::vector<CSimpleRefPtr<AIoPipe> > IoPipes;
    IoPipes.reserve(m_CachedIoPipes.size());
    for (const auto& rEntry : m_CachedIoPipes)
        IoPipes.push_back(rEntry.second.m_IoPipe);
    return IoPipes;
}

// Builds fresh maps from the devices listed now, carries over what still holds, and swaps them in
// at the end. Unplugged devices are thus forgotten without a search for them.
void CLibusbIoPipeManager::UpdateIoPipes()
{
    std::map<std::uint32_t, CCachedIoPipe> NewCachedIoPipes;
    std::set<std::uint32_t> NewDeniedDevices;
    if (StartSession()) {
        CHolder<CLibusbDeviceListTraits> ppDevices;
        const ssize_t NumDevices = libusb_get_device_list(m_Session->GetContext(), &ppDevices);
        // A negative count is a libusb error: the loop is skipped and the cache ends up empty.
        for (ssize_t Index = 0; Index < NumDevices; ++Index) {
            libusb_device* pDevice = ppDevices[Index];
            libusb_device_descriptor Descriptor;
            if (libusb_get_device_descriptor(pDevice, &Descriptor) != LIBUSB_SUCCESS ||
                !IsSupported(Descriptor))
                continue;
            const std::uint32_t Key = GetInterfaceKey(pDevice);
            // The same device object as before, and still there: the same pipe.
            const auto Cached = m_CachedIoPipes.find(Key);
            // A matching key alone is not enough, since an address can later be given to another
            // device; hence the checks on the device object and the pipe's own state.
            if (Cached != m_CachedIoPipes.end() &&
                Cached->second.m_pLibusbIoPipe->GetDevice() == pDevice &&
                !Cached->second.m_pLibusbIoPipe->IsDeviceGone()) {
                NewCachedIoPipes.insert(*Cached);
                continue;
            }
            // The unique_ptr owns the pipe until setup succeeds; after a denial or failure it
            // deletes the pipe at the end of this pass.
            std::unique_ptr<CLibusbIoPipe> pIoPipe(new CLibusbIoPipe(m_Session));
            switch (pIoPipe->Initialise(pDevice)) {
            case CLibusbIoPipe::SETUP_DONE: {
                // Taken before release() empties the unique_ptr. It owns nothing: the reference
                // stored beside it keeps the pipe alive, while this pointer gives access to
                // CLibusbIoPipe's own methods.
                CLibusbIoPipe* pLibusbIoPipe = pIoPipe.get();
                const CSimpleRefPtr<AIoPipe> IoPipe(pIoPipe.release());
                NewCachedIoPipes.emplace(Key, CCachedIoPipe{pLibusbIoPipe, IoPipe});
                break;
            }
            case CLibusbIoPipe::SETUP_ACCESS_DENIED:
                NewDeniedDevices.insert(Key);
                // Looks in the set from the previous update, so a device denied on two updates in
                // a row is reported only at the first.
                if (m_DeniedDevices.count(Key) == 0)
                    TraceAccessDenied(pDevice, Descriptor);
                break;
            case CLibusbIoPipe::SETUP_FAILED:
                break;
            }
        }
    }
    // Swapping never deletes a pipe kept by both maps; the pipes left behind
    // in the local map are dropped with it.
    m_CachedIoPipes.swap(NewCachedIoPipes);
    m_DeniedDevices.swap(NewDeniedDevices);
}

// Compares addresses without dereferencing the argument; a pointer that matches no cached pipe,
// null included, gives an empty reference.
CSimpleRefPtr<AIoPipe> CLibusbIoPipeManager::GetIoPipe(AIoPipe* i_pIoPipe)
{
    for (const auto& rEntry : m_CachedIoPipes) {
        if (rEntry.second.m_IoPipe.Get() == i_pIoPipe)
            return rEntry.second.m_IoPipe;
    }
    return CSimpleRefPtr<AIoPipe>();
}

void CLibusbIoPipeManager::RemoveIoPipe(AIoPipe* i_pIoPipe)
{
    for (auto Entry = m_CachedIoPipes.begin(); Entry != m_CachedIoPipes.end(); ++Entry) {
        if (Entry->second.m_IoPipe.Get() == i_pIoPipe) {
            // The iterator is invalid after the erase, so the search has to stop here. A device
            // still plugged in is set up anew at the next update, its key being no longer cached.
            m_CachedIoPipes.erase(Entry);
            return;
        }
    }
}
