// CSimpleRefPtr: a heap object shared by any number of handles through a plain
// (non-atomic) reference count; the last handle deletes it.
#pragma once

#include <cstdint>

// GCC 12 cannot see that the count keeps a shared block alive until its last
// handle and warns about a use after free in the other handles' members.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

namespace NVexmoorPointer {

template <class T>
class CSimpleRefPtr {
public:
    CSimpleRefPtr() : m_pData(nullptr) { ReferenceData(new CData(nullptr)); }

    // Takes ownership of i_pContents; a null pointer also gets a block of its own.
    // If the block cannot be allocated the object is deleted before the
    // allocation failure propagates, so it is never leaked.
    explicit CSimpleRefPtr(T* i_pContents) : m_pData(nullptr)
    {
        CData* pData;
        try {
            pData = new CData(i_pContents);
        } catch (...) {
            delete i_pContents;
            throw;
        }
        ReferenceData(pData);
    }

    CSimpleRefPtr(const CSimpleRefPtr& i_rCopy) : m_pData(nullptr) { ReferenceData(i_rCopy.m_pData); }

    CSimpleRefPtr& operator=(const CSimpleRefPtr& i_rRHS)
    {
        if (&i_rRHS != this) {
            // Keep the source block alive across the swap when both share it.
            CData* pData = i_rRHS.m_pData;
            ++pData->m_ReferenceCount;
            UnreferenceData();
            m_pData = pData;
        }
        return *this;
    }

    ~CSimpleRefPtr() { UnreferenceData(); }

    T* Get() const { return m_pData->m_pContents; }
    T* operator->() const { return m_pData->m_pContents; }

private:
    class CData {
    public:
        explicit CData(T* i_pContents) : m_pContents(i_pContents), m_ReferenceCount(0) {}
        ~CData() { delete m_pContents; }
        CData(const CData&) = delete;
        CData& operator=(const CData&) = delete;

        T* m_pContents;
        std::int32_t m_ReferenceCount;
    };

    void ReferenceData(CData* i_pData)
    {
        UnreferenceData();
        m_pData = i_pData;
        ++m_pData->m_ReferenceCount;
    }

    void UnreferenceData()
    {
        if (m_pData == nullptr)
            return;
        CData* pData = m_pData;
        m_pData = nullptr;
        if (--pData->m_ReferenceCount == 0)
            delete pData;
    }

    CData* m_pData;
};

}  // namespace NVexmoorPointer

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
