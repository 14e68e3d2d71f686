// Holder traits for the libusb objects the Linux back end owns, each given
// back through its own libusb call.
#pragma once

#include <libusb.h>

#include "utils/pointer/Holder.h"

namespace NLibusbHolders {

// Gives back a libusb object of type TObject through TRelease.
template <class TObject, void (*TRelease)(TObject*)>
struct CLibusbObjectTraits {
    typedef TObject* HeldType;
    static HeldType EmptyValue() { return nullptr; }
    static void Release(HeldType& io_rValue)
    {
        if (io_rValue != nullptr)
            TRelease(io_rValue);
        io_rValue = EmptyValue();
    }
};

inline void FreeDeviceList(libusb_device** i_ppList)
{
    // The list holds a reference to each device; they go with it.
    libusb_free_device_list(i_ppList, 1);
}

}  // namespace NLibusbHolders

struct CLibusbContextTraits : NLibusbHolders::CLibusbObjectTraits<libusb_context, libusb_exit> {};
struct CLibusbDeviceHandleTraits
    : NLibusbHolders::CLibusbObjectTraits<libusb_device_handle, libusb_close> {};
struct CLibusbConfigDescriptorTraits
    : NLibusbHolders::CLibusbObjectTraits<libusb_config_descriptor, libusb_free_config_descriptor> {};
// Freed only when no callback is owed (see CLibusbTransfer).
struct CLibusbTransferTraits
    : NLibusbHolders::CLibusbObjectTraits<libusb_transfer, libusb_free_transfer> {};
struct CLibusbDeviceListTraits
    : NLibusbHolders::CLibusbObjectTraits<libusb_device*, NLibusbHolders::FreeDeviceList> {};
