// CHolder: owner of one reference to a platform interface, given back through
// a traits class.
#pragma once

namespace NVexmoorPointer {

// Traits supply:
//   typedef ... HeldType;                      the held value's type
//   static HeldType EmptyValue();              the value that means "nothing held"
//   static void Release(HeldType& io_rValue);  gives back one reference, then
//                                              sets io_rValue to EmptyValue()
template <class Traits>
class CHolder {
public:
    typedef typename Traits::HeldType T;

    CHolder() : m_Value(Traits::EmptyValue()) {}
    explicit CHolder(const T& i_rValue) : m_Value(i_rValue) {}
    ~CHolder() { Clear(); }

    // Each holder owns its reference; a copy would release it twice.
    CHolder(const CHolder&) = delete;
    CHolder& operator=(const CHolder&) = delete;

    void Clear()
    {
        if (m_Value != Traits::EmptyValue()) {
            Traits::Release(m_Value);
            m_Value = Traits::EmptyValue();
        }
    }

    // Takes over the caller's reference without adding one.
    void Attach(const T& i_rValue)
    {
        Clear();
        m_Value = i_rValue;
    }

    // Hands the reference to the caller without releasing it.
    T Detach()
    {
        T Value = m_Value;
        m_Value = Traits::EmptyValue();
        return Value;
    }

    // For creating calls that store a new reference through an out-parameter.
    T* operator&()
    {
        Clear();
        return &m_Value;
    }

    operator T() const { return m_Value; }
    T operator->() const { return m_Value; }

protected:
    T m_Value;
};

}  // namespace NVexmoorPointer
