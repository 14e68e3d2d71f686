#include "common/ZanfoldJniMemberIds.h"

#include <algorithm>

namespace {

// Identifiers keyed by the objects or classes they were found for, the last
// few of them, the latest used first. Keys are held by weak global
// references, so holding one keeps nothing alive; a key collected clears its
// reference, which then matches nothing again.
template <class TId, int Capacity>
class CWeakKeyedIds {
public:
    constexpr CWeakKeyedIds() : m_Entries(), m_NumEntries(0) {}
    CWeakKeyedIds(const CWeakKeyedIds&) = delete;
    CWeakKeyedIds& operator=(const CWeakKeyedIds&) = delete;

    // The identifier kept for exactly i_Key, or null.
    TId Find(JNIEnv* i_pEnv, jobject i_Key)
    {
        for (int Index = 0; Index < m_NumEntries; ++Index) {
            if (!i_pEnv->IsSameObject(i_Key, m_Entries[Index].m_Key))
                continue;
            if constexpr (Capacity > 1) {
                if (Index > 0)
                    std::rotate(m_Entries, m_Entries + Index, m_Entries + Index + 1);
            }
            return m_Entries[0].m_Id;
        }
        return nullptr;
    }

    // In place of the least recently used entry once all are taken. Short of
    // memory it keeps nothing: the identifier is found again next time.
    void Keep(JNIEnv* i_pEnv, jobject i_Key, TId i_Id) noexcept
    {
        jweak Key = i_pEnv->NewWeakGlobalRef(i_Key);
        if (Key == nullptr) {
            i_pEnv->ExceptionClear();
            return;
        }
        if (m_NumEntries == Capacity)
            i_pEnv->DeleteWeakGlobalRef(m_Entries[--m_NumEntries].m_Key);
        m_Entries[m_NumEntries++] = CEntry{Key, i_Id};
        std::rotate(m_Entries, m_Entries + m_NumEntries - 1, m_Entries + m_NumEntries);
    }

    // Without an environment the references are only forgotten.
    void Clear(JNIEnv* i_pEnv) noexcept
    {
        for (int Index = 0; Index < m_NumEntries; ++Index) {
            if (i_pEnv != nullptr)
                i_pEnv->DeleteWeakGlobalRef(m_Entries[Index].m_Key);
            m_Entries[Index] = CEntry();
        }
        m_NumEntries = 0;
    }

private:
    struct CEntry {
        jweak m_Key;
        TId m_Id;
    };
    CEntry m_Entries[Capacity];
    int m_NumEntries;
};

// The identifiers of one member, by the classes it was looked up on; for
// objects, also by the objects a memo of the caller's remembers: an object's
// class never changes, so the same object again needs one comparison where
// its class needs two calls.
template <class TId, int NumClasses>
class CMemberIdCache {
public:
    // Looks the member up on a class: null, with the JVM's error pending, for
    // a class without it.
    typedef TId (*CLookUp)(JNIEnv* i_pEnv, jclass i_Class);

    explicit constexpr CMemberIdCache(CLookUp i_pLookUp) : m_pLookUp(i_pLookUp), m_ByClass() {}
    CMemberIdCache(const CMemberIdCache&) = delete;
    CMemberIdCache& operator=(const CMemberIdCache&) = delete;

    // The identifier for exactly i_Class: kept, or looked up and kept.
    TId Get(JNIEnv* i_pEnv, jclass i_Class) noexcept
    {
        TId Id = m_ByClass.Find(i_pEnv, i_Class);
        if (Id == nullptr) {
            Id = m_pLookUp(i_pEnv, i_Class);
            if (Id != nullptr)
                m_ByClass.Keep(i_pEnv, i_Class, Id);
        }
        return Id;
    }

    // The identifier for i_pObject's class, remembered in io_pMemo. The
    // class's local reference is left for the native's return to free: a
    // native asks for the identifiers of an object or two.
    template <int NumObjects>
    TId GetForObject(JNIEnv* i_pEnv, jobject i_pObject, CWeakKeyedIds<TId, NumObjects>* io_pMemo) noexcept
    {
        TId Id = io_pMemo->Find(i_pEnv, i_pObject);
        if (Id == nullptr) {
            Id = Get(i_pEnv, i_pEnv->GetObjectClass(i_pObject));
            if (Id != nullptr)
                io_pMemo->Keep(i_pEnv, i_pObject, Id);
        }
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

    void Clear(JNIEnv* i_pEnv) noexcept { m_ByClass.Clear(i_pEnv); }

private:
    const CLookUp m_pLookUp;
    CWeakKeyedIds<TId, NumClasses> m_ByClass;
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

// io.NativeIoPipe and a subclass or two of the application's; the last two
// pipe objects.
CMemberIdCache<jfieldID, 4> g_TokenFieldIds(LookUpTokenField);
CWeakKeyedIds<jfieldID, 2> g_TokenFieldIdsOfPipes;
// io.NativeIoPipeManager, and a subclass; the last manager object.
CMemberIdCache<jmethodID, 2> g_CandidateCallbackIds(LookUpCandidateCallback);
CWeakKeyedIds<jmethodID, 1> g_CandidateCallbackIdsOfManagers;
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
    g_TokenFieldIdsOfPipes.Clear(pEnv);
    g_CandidateCallbackIds.Clear(pEnv);
    g_CandidateCallbackIdsOfManagers.Clear(pEnv);
    g_RawDataMethodIds.Clear(pEnv);
}

jfieldID GetTokenFieldId(JNIEnv* i_pEnv, jobject i_pIoPipe)
{
    return g_TokenFieldIds.GetForObject(i_pEnv, i_pIoPipe, &g_TokenFieldIdsOfPipes);
}

jmethodID GetCandidateCallbackId(JNIEnv* i_pEnv, jobject i_pManager)
{
    return g_CandidateCallbackIds.GetForObject(i_pEnv, i_pManager, &g_CandidateCallbackIdsOfManagers);
}

jmethodID GetRawDataMethodId(JNIEnv* i_pEnv, jclass i_PacketClass)
{
    return g_RawDataMethodIds.Get(i_pEnv, i_PacketClass);
}
