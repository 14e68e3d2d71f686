// What the back end asks of I/O Kit registry entries: their IDs, their
// providers, their number properties, and every service an iterator holds,
// walked again when the registry changed under it.
#pragma once

#include <cstdint>
#include <list>

#include "osx/OsxPlatform.h"
#include "osx/VexmoorIokit.h"
#include "utils/pointer/Holder.h"

// The entry's ID: fixed for its life and never another entry's.
bool GetRegistryEntryId(io_registry_entry_t i_Entry, std::uint64_t* o_pId);

// The entry's provider in the service plane, a new reference the caller owns.
bool GetRegistryParent(io_registry_entry_t i_Entry, io_registry_entry_t* o_pParent);

// A number property of the entry.
bool GetRegistryNumber(io_registry_entry_t i_Entry, CFStringRef i_Key, SInt32* o_pValue);

// The value of a CF object that is a number; false for anything else.
bool GetCfNumber(CFTypeRef i_Value, SInt32* o_pValue);

// One service an iterator delivered, with the reference it came with.
typedef NVexmoorPointer::CHolder<CIoObjectTraits> CServiceHolder;

// Every service of the iterator. A registry that changes while it is walked
// leaves the walk incomplete; the iterator is then reset and walked again, a
// few times at most. False when no walk was complete: what the last one
// found is then in o_rServices.
// May throw std::bad_alloc; what was collected is still given back.
bool CollectServices(io_iterator_t i_Iterator, std::list<CServiceHolder>& o_rServices);
