#include "common/ZanfoldJniMemberIds.h"

namespace {

// The identifiers of one member for the last few classes it was looked up on.
template <class TId, int Capacity>
class CMemberIdCache {
public:
    // Looks the member up on a class: null, with the JVM's error pending, for
    // a class without it.
    typedef TId (*CLookUp)(JNIEnv* i_pEnv, jclass i_Class);

    explicit constexpr CMemberIdCache(CLookUp i_pLookUp)
        : m_pLookUp(i_pLookUp), m_Entries(), m_NumEntries(0), m_NextEntry(0)
    {
    }
    CMemberIdCache(const CMemberIdCache&) = delete;
    CMemberIdCache& operator=(const CMemberIdCache&) = delete;

    // The identifier for exactly i_Class: kept, or looked up and kept.
    TId Get(JNIEnv* i_pEnv, jclass i_Class) noexcept
    {
        for (int Index = 0; Index < m_NumEntries; ++Index) {
            if (i_pEnv->IsSameObject(i_Class, m_Entries[Index].m_Class))
                return m_Entries[Index].m_Id;
        }
        const TId Id = m_pLookUp(i_pEnv, i_Class);
        if (Id != nullptr)
            Keep(i_pEnv, i_Class, Id);
        return Id;
    }

    TId GetForObject(JNIEnv* i_pEnv, jobject i_pObject) noexcept
    {
        jclass Class = i_pEnv->GetObjectClass(i_pObject);
        const TId Id = Get(i_pEnv, Class);
        i_pEnv->DeleteLocalRef(Class);
        return Id;
    }

    // Looks the member up on the class of that name, if the class loader of
    // the code running now finds it; nothing pending afterwards either way.
    void KeepFor(JNIEnv* i_pEnv, const char* i_pClassName) noexcept
    {
        jclass Class = i_pEnv->FindClass(i_pClassName);
        if (Class != nullptr) {
            Get(i_pEnv, Class);
            i_pEnv->DeleteLocalRef(Class);
        }
        i_pEnv->ExceptionClear();
    }

    // Without an environment the references are only forgotten.
    void Clear(JNIEnv* i_pEnv) noexcept
    {
        for (int Index = 0; Index < m_NumEntries; ++Index) {
            if (i_pEnv != nullptr)
                i_pEnv->DeleteWeakGlobalRef(m_Entries[Index].m_Class);
            m_Entries[Index] = CEntry();
        }
        m_NumEntries = 0;
        m_NextEntry = 0;
    }

private:
    struct CEntry {
        jweak m_Class;
        TId m_Id;
    };

    // In place of the oldest entry once all are taken. Short of memory it
    // keeps nothing: the next call looks the member up again.
    void Keep(JNIEnv* i_pEnv, jclass i_Class, TId i_Id) noexcept
    {
        jweak Class = i_pEnv->NewWeakGlobalRef(i_Class);
        if (Class == nullptr) {
            i_pEnv->ExceptionClear();
            return;
        }
        CEntry& rEntry = m_Entries[m_NextEntry];
        if (rEntry.m_Class != nullptr)
            i_pEnv->DeleteWeakGlobalRef(rEntry.m_Class);
        rEntry.m_Class = Class;
        rEntry.m_Id = i_Id;
        m_NextEntry = (m_NextEntry + 1) % Capacity;
        if (m_NumEntries < Capacity)
            ++m_NumEntries;
    }

    const CLookUp m_pLookUp;
    CEntry m_Entries[Capacity];
    int m_NumEntries;
    int m_NextEntry;
};

jfieldID LookUpTokenField(JNIEnv* i_pEnv, jclass i_Class)
{
    return i_pEnv->GetFieldID(i_Class, "m_Token", "I");
}

jmethodID LookUpCandidateCallback(JNIEnv* i_pEnv, jclass i_Class)
{
    return i_pEnv->GetMethodID(i_Class, "AddCandidateIoPipe", "(I)V");
}

// A class without GetRawData is bad input like any other, answered with
// false, so the lookup's NoSuchMethodError is not passed on.
jmethodID LookUpRawDataMethod(JNIEnv* i_pEnv, jclass i_Class)
{
    jmethodID MethodId = i_pEnv->GetMethodID(i_Class, "GetRawData", "()[B");
    if (MethodId == nullptr) {
        jthrowable Pending = i_pEnv->ExceptionOccurred();
        i_pEnv->ExceptionClear();
        // Anything but a missing method (running out of memory, say) goes on to
        // the caller; so does the error of a failed FindClass.
        jclass NoSuchMethod = i_pEnv->FindClass("java/lang/NoSuchMethodError");
        if (NoSuchMethod != nullptr) {
            if (!i_pEnv->IsInstanceOf(Pending, NoSuchMethod))
                i_pEnv->Throw(Pending);
            i_pEnv->DeleteLocalRef(NoSuchMethod);
        }
        i_pEnv->DeleteLocalRef(Pending);
    }
    return MethodId;
}

// The calling thread's environment; null without a virtual machine.
JNIEnv* EnvironmentOf(JavaVM* i_pVm)
{
    void* pEnv = nullptr;
    if (i_pVm == nullptr || i_pVm->GetEnv(&pEnv, JNI_VERSION_1_2) != JNI_OK)
        return nullptr;
    return static_cast<JNIEnv*>(pEnv);
}

// io.NativeIoPipe and a subclass or two of the application's.
CMemberIdCache<jfieldID, 4> g_TokenFieldIds(LookUpTokenField);
// io.NativeIoPipeManager, and a subclass.
CMemberIdCache<jmethodID, 2> g_CandidateCallbackIds(LookUpCandidateCallback);
// io.Packet and a few packet classes of the application's.
CMemberIdCache<jmethodID, 8> g_RawDataMethodIds(LookUpRawDataMethod);

}  // namespace

void CacheBridgeMemberIds(JavaVM* i_pVm) noexcept
{
    JNIEnv* pEnv = EnvironmentOf(i_pVm);
    if (pEnv == nullptr)
        return;
    g_TokenFieldIds.KeepFor(pEnv, "io/NativeIoPipe");
    g_CandidateCallbackIds.KeepFor(pEnv, "io/NativeIoPipeManager");
}

void ForgetBridgeMemberIds(JavaVM* i_pVm) noexcept
{
    JNIEnv* pEnv = EnvironmentOf(i_pVm);
    g_TokenFieldIds.Clear(pEnv);
    g_CandidateCallbackIds.Clear(pEnv);
    g_RawDataMethodIds.Clear(pEnv);
}

jfieldID GetTokenFieldId(JNIEnv* i_pEnv, jobject i_pIoPipe)
{
    return g_TokenFieldIds.GetForObject(i_pEnv, i_pIoPipe);
}

jmethodID GetCandidateCallbackId(JNIEnv* i_pEnv, jobject i_pManager)
{
    return g_CandidateCallbackIds.GetForObject(i_pEnv, i_pManager);
}

jmethodID GetRawDataMethodId(JNIEnv* i_pEnv, jclass i_PacketClass)
{
    return g_RawDataMethodIds.Get(i_pEnv, i_PacketClass);
}
