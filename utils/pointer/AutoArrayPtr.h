// CAutoArrayPtr: owning heap array together with its element count.
#pragma once

#include <new>

namespace NVexmoorPointer {

template <class T>
class CAutoArrayPtr {
public:
    CAutoArrayPtr() : m_pContents(nullptr), m_MaxSize(0) {}
    ~CAutoArrayPtr() { Free(); }

    CAutoArrayPtr(const CAutoArrayPtr&) = delete;
    CAutoArrayPtr& operator=(const CAutoArrayPtr&) = delete;

    T* Get() const { return m_pContents; }
    int GetSize() const { return m_MaxSize; }

    // Discards the contents and allocates i_NumElements uninitialised elements.
    // A failed allocation leaves no array and size 0; it never throws.
    void SetSize(int i_NumElements)
    {
        Free();
        m_MaxSize = 0;
        if (i_NumElements < 0)
            return;
        m_pContents = new (std::nothrow) T[i_NumElements];
        if (m_pContents != nullptr)
            m_MaxSize = i_NumElements;
    }

private:
    void Free()
    {
        delete[] m_pContents;
        m_pContents = nullptr;
    }

    T* m_pContents;
    int m_MaxSize;
};

}  // namespace NVexmoorPointer
