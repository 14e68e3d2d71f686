#include "common/ZanfoldJniPacketCopies.h"

#include <new>

#include "common/ZanfoldJniMemberIds.h"

namespace {

// The largest call whose read arrays are held by local references.
const jsize g_MostArraysHeldLocally = 4096;
// Beside the arrays held locally, the frame holds for a moment one array's
// packet class, one element, its class, the two references of a failed
// lookup of GetRawData and one element's array.
const jint g_FrameReferencesBesideArrays = 6;
// Buffers beyond this are given back after the call that needed them, so
// that one huge call does not hold its memory for good.
const std::size_t g_MostBytesKept = 1 << 20;

// The lists kept between calls, and whether a call is using them.
CPacketCopyLists g_KeptLists;
bool g_AreKeptListsInUse = false;
std::vector<unsigned char> g_ContinuousReadBuffer;

// The array that GetRawData, called through i_MethodId, answers for a packet,
// if it holds at least i_MinimumLength bytes; null otherwise.
jbyteArray CallRawData(JNIEnv* i_pEnv, jobject i_pPacket, jmethodID i_MethodId, jsize i_MinimumLength)
{
    jbyteArray Array = static_cast<jbyteArray>(i_pEnv->CallObjectMethod(i_pPacket, i_MethodId));
    if (i_pEnv->ExceptionCheck() || Array == nullptr)
        return nullptr;
    if (i_pEnv->GetArrayLength(Array) < i_MinimumLength) {
        i_pEnv->DeleteLocalRef(Array);
        return nullptr;
    }
    return Array;
}

// The GetRawData of the packets of one array, looked up on the first
// packet's class. A method identifier may only be used on instances of its
// class, so a packet of any other class is asked through its own.
class CArrayRawDataMethod {
public:
    explicit CArrayRawDataMethod(JNIEnv* i_pEnv) : m_pEnv(i_pEnv), m_FirstClass(nullptr), m_MethodId(nullptr) {}
    ~CArrayRawDataMethod()
    {
        if (m_FirstClass != nullptr)
            m_pEnv->DeleteLocalRef(m_FirstClass);
    }
    CArrayRawDataMethod(const CArrayRawDataMethod&) = delete;
    CArrayRawDataMethod& operator=(const CArrayRawDataMethod&) = delete;

    // Null for a packet whose class has no GetRawData.
    jmethodID For(jobject i_pPacket)
    {
        if (m_FirstClass == nullptr) {
            m_FirstClass = m_pEnv->GetObjectClass(i_pPacket);
            m_MethodId = GetRawDataMethodId(m_pEnv, m_FirstClass);
            return m_MethodId;
        }
        if (m_MethodId != nullptr && m_pEnv->IsInstanceOf(i_pPacket, m_FirstClass))
            return m_MethodId;
        jclass Class = m_pEnv->GetObjectClass(i_pPacket);
        jmethodID MethodId = GetRawDataMethodId(m_pEnv, Class);
        m_pEnv->DeleteLocalRef(Class);
        return MethodId;
    }

private:
    JNIEnv* m_pEnv;
    jclass m_FirstClass;
    jmethodID m_MethodId;
};

}  // namespace

jbyteArray GetPacketArray(JNIEnv* i_pEnv, jobject i_pPacket, jsize i_MinimumLength)
{
    jclass Class = i_pEnv->GetObjectClass(i_pPacket);
    jmethodID MethodId = GetRawDataMethodId(i_pEnv, Class);
    i_pEnv->DeleteLocalRef(Class);
    return MethodId == nullptr ? nullptr : CallRawData(i_pEnv, i_pPacket, MethodId, i_MinimumLength);
}

CPacketCopies::CPacketCopies(JNIEnv* i_pEnv)
    : m_pEnv(i_pEnv),
      m_pLists(g_AreKeptListsInUse ? &m_OwnLists : &g_KeptLists),
      m_ReadReportSize(0),
      m_AreReadArraysGlobal(false),
      m_Frame(i_pEnv)
{
    if (m_pLists == &g_KeptLists)
        g_AreKeptListsInUse = true;
}

CPacketCopies::~CPacketCopies()
{
    if (m_AreReadArraysGlobal) {
        for (jbyteArray Array : m_pLists->m_ReadArrays)
            m_pEnv->DeleteGlobalRef(Array);
    }
    if (m_pLists->m_Bytes.capacity() > g_MostBytesKept) {
        *m_pLists = CPacketCopyLists();
    } else {
        m_pLists->m_Write.clear();
        m_pLists->m_Read.clear();
        m_pLists->m_ReadArrays.clear();
    }
    if (m_pLists == &g_KeptLists)
        g_AreKeptListsInUse = false;
}

bool CPacketCopies::Reserve(jobjectArray i_pWrite, jsize i_WriteReportSize, jobjectArray i_pRead,
                            jsize i_ReadReportSize)
{
    const jsize NumWrite = m_pEnv->GetArrayLength(i_pWrite);
    const jsize NumRead = m_pEnv->GetArrayLength(i_pRead);
    const std::size_t WriteBytes = static_cast<std::size_t>(NumWrite) * i_WriteReportSize;
    CPacketCopyLists& rLists = *m_pLists;
    rLists.m_Bytes.resize(WriteBytes + static_cast<std::size_t>(NumRead) * i_ReadReportSize);
    rLists.m_Write.reserve(NumWrite);
    rLists.m_Read.reserve(NumRead);
    rLists.m_ReadArrays.reserve(NumRead);

    m_ReadReportSize = i_ReadReportSize;
    m_AreReadArraysGlobal = NumRead > g_MostArraysHeldLocally;
    const jint NumLocalArrays = m_AreReadArraysGlobal ? 0 : NumRead;
    return m_Frame.Push(NumLocalArrays + g_FrameReferencesBesideArrays) &&
           CopyIn(i_pWrite, i_WriteReportSize, rLists.m_Bytes.data(), &rLists.m_Write, false) &&
           CopyIn(i_pRead, i_ReadReportSize, rLists.m_Bytes.data() + WriteBytes, &rLists.m_Read, true);
}

bool CPacketCopies::CopyIn(jobjectArray i_pPackets, jsize i_ReportSize, unsigned char* io_pBytes,
                           std::vector<unsigned char*>* io_pBuffers, bool i_HoldArrays)
{
    const jsize NumPackets = m_pEnv->GetArrayLength(i_pPackets);
    CArrayRawDataMethod RawDataMethod(m_pEnv);
    for (jsize Index = 0; Index < NumPackets; ++Index) {
        jobject pPacket = m_pEnv->GetObjectArrayElement(i_pPackets, Index);
        if (pPacket == nullptr)
            return false;
        jmethodID MethodId = RawDataMethod.For(pPacket);
        jbyteArray Array = MethodId == nullptr ? nullptr : CallRawData(m_pEnv, pPacket, MethodId, i_ReportSize);
        // Only the array's reference may stay: the frame has room for one per packet.
        m_pEnv->DeleteLocalRef(pPacket);
        if (Array == nullptr)
            return false;
        unsigned char* pBuffer = io_pBytes + static_cast<std::size_t>(Index) * i_ReportSize;
        m_pEnv->GetByteArrayRegion(Array, 0, i_ReportSize, reinterpret_cast<jbyte*>(pBuffer));
        io_pBuffers->push_back(pBuffer);
        if (!i_HoldArrays) {
            m_pEnv->DeleteLocalRef(Array);
            continue;
        }
        if (m_AreReadArraysGlobal) {
            jbyteArray GlobalArray = static_cast<jbyteArray>(m_pEnv->NewGlobalRef(Array));
            m_pEnv->DeleteLocalRef(Array);
            if (GlobalArray == nullptr)
                throw std::bad_alloc();
            Array = GlobalArray;
        }
        // Reserved: nothing can fail between taking the reference and recording it.
        m_pLists->m_ReadArrays.push_back(Array);
    }
    return true;
}

void CPacketCopies::CopyReadPacketsOut()
{
    const std::vector<unsigned char*>& rBuffers = m_pLists->m_Read;
    for (std::size_t Index = 0; Index < rBuffers.size(); ++Index) {
        m_pEnv->SetByteArrayRegion(m_pLists->m_ReadArrays[Index], 0, m_ReadReportSize,
                                   reinterpret_cast<const jbyte*>(rBuffers[Index]));
    }
}

unsigned char* ContinuousReadBuffer(jsize i_Size)
{
    if (g_ContinuousReadBuffer.size() < static_cast<std::size_t>(i_Size))
        g_ContinuousReadBuffer.resize(i_Size);
    return g_ContinuousReadBuffer.data();
}

void FreeKeptPacketCopies() noexcept
{
    g_KeptLists = CPacketCopyLists();
    g_ContinuousReadBuffer = std::vector<unsigned char>();
}
