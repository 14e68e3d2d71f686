#include "osx/OsxRegistry.h"

namespace {

// How many walks a registry that keeps changing gets before what was found is taken.
const int g_MaxWalks = 4;

}  // namespace

bool GetRegistryEntryId(io_registry_entry_t i_Entry, std::uint64_t* o_pId)
{
    std::uint64_t Id = 0;
    if (IORegistryEntryGetRegistryEntryID(i_Entry, &Id) != KERN_SUCCESS)
        return false;
    *o_pId = Id;
    return true;
}

bool GetRegistryParent(io_registry_entry_t i_Entry, io_registry_entry_t* o_pParent)
{
    io_registry_entry_t Parent = IO_OBJECT_NULL;
    if (IORegistryEntryGetParentEntry(i_Entry, kIOServicePlane, &Parent) != KERN_SUCCESS)
        return false;
    *o_pParent = Parent;
    return true;
}

bool GetCfNumber(CFTypeRef i_Value, SInt32* o_pValue)
{
    if (i_Value == nullptr || CFGetTypeID(i_Value) != CFNumberGetTypeID())
        return false;
    SInt32 Value = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(i_Value), kCFNumberSInt32Type, &Value))
        return false;
    *o_pValue = Value;
    return true;
}

bool GetRegistryNumber(io_registry_entry_t i_Entry, CFStringRef i_Key, SInt32* o_pValue)
{
    NVexmoorPointer::CHolder<CCfTypeTraits> Value;
    Value.Attach(IORegistryEntryCreateCFProperty(i_Entry, i_Key, kCFAllocatorDefault, 0));
    return GetCfNumber(Value, o_pValue);
}

bool CollectServices(io_iterator_t i_Iterator, std::list<CServiceHolder>& o_rServices)
{
    for (int Walk = 0; Walk < g_MaxWalks; ++Walk) {
        if (Walk > 0) {
            o_rServices.clear();
            IOIteratorReset(i_Iterator);
        }
        for (;;) {
            // Held here until it is in the list: a failed allocation releases it.
            CServiceHolder Service;
            Service.Attach(IOIteratorNext(i_Iterator));
            if (Service == IO_OBJECT_NULL)
                break;
            o_rServices.emplace_back();
            o_rServices.back().Attach(Service.Detach());
        }
        if (IOIteratorIsValid(i_Iterator))
            return true;
    }
    return false;
}
