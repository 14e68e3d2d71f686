// The input reports a HID pipe received while no read wanted them (the
// platform hands over every queued report in one go), kept for the next read
// in a store made once, at set-up, so that taking them in allocates nothing.
// A report that finds the store full is dropped, as a device drops what its
// own buffer cannot keep.
#pragma once

#include <cstdint>

#include "osx/OsxPlatform.h"
#include "utils/pointer/AutoArrayPtr.h"

class CHidHeldReports {
public:
    CHidHeldReports() = default;

    CHidHeldReports(const CHidHeldReports&) = delete;
    CHidHeldReports& operator=(const CHidHeldReports&) = delete;

    // Room for i_Capacity reports of up to i_MaxReportSize bytes; false when
    // the memory cannot be had. It never throws.
    bool Reserve(std::int32_t i_Capacity, std::int32_t i_MaxReportSize);

    // False, keeping nothing, when the store is full; a longer report keeps
    // only its first bytes.
    bool Push(IOReturn i_Result, const unsigned char* i_pReport, CFIndex i_Length);
    bool IsEmpty() const { return m_Count == 0; }
    // The oldest report; the store is not empty.
    IOReturn GetFrontResult() const;
    const unsigned char* GetFrontBytes() const;
    CFIndex GetFrontLength() const;
    void Pop();
    void Clear() { m_Count = 0; }

private:
    struct CHeader {
        IOReturn m_Result;
        CFIndex m_Length;
    };
    unsigned char* GetSlot(std::int32_t i_Index) const;

    NVexmoorPointer::CAutoArrayPtr<unsigned char> m_Slots;
    std::int32_t m_SlotSize = 0;
    std::int32_t m_Capacity = 0;
    std::int32_t m_Front = 0;
    std::int32_t m_Count = 0;
};
