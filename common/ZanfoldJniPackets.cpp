// Packet exchange natives: packet sizes, write-read transactions and the
// continuous read. How packets are copied: ZanfoldJniPacketCopies.h.
#include <limits>

#include "common/ZanfoldJni.h"
#include "common/ZanfoldJniGuard.h"
#include "common/ZanfoldJniPacketCopies.h"

using NVexmoorPointer::CSimpleRefPtr;

namespace {

// True when i_Count reports of i_ReportSize bytes add up to a size the pipe can hold.
bool FitsInOneBuffer(jsize i_Count, int i_ReportSize)
{
    // Widened before multiplying, since the product can pass 32 bits: 40,000,000 reports of 64
    // bytes make 2,560,000,000 and are refused, while 1,000 make 64,000 and pass.
    return static_cast<long long>(i_Count) * i_ReportSize <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_io_NativeIoPipe_nativeGetInputPacketSize(JNIEnv* i_pEnv,
                                                                     jobject i_pThis)
{
    // The typed zero sets the template's Result to jint and is also the answer if the body throws.
    return CallGuarded(i_pEnv, jint(0), [&]() -> jint {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        return pIoPipe.Get() == nullptr ? 0 : pIoPipe->GetInputReportSize();
    });
}

JNIEXPORT jint JNICALL Java_io_NativeIoPipe_nativeGetOutputPacketSize(JNIEnv* i_pEnv,
                                                                      jobject i_pThis)
{
    return CallGuarded(i_pEnv, jint(0), [&]() -> jint {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        // Zero means that the object has no token or that the manager no longer caches its pipe.
        return pIoPipe.Get() == nullptr ? 0 : pIoPipe->GetOutputReportSize();
    });
}

JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeWriteReadPackets(
    JNIEnv* i_pEnv, jobject i_pThis, jobjectArray i_pWrite, jobjectArray i_pRead,
    jint i_TimeoutOverride)
{
    return CallGuarded(i_pEnv, jboolean(JNI_FALSE), [&]() -> jboolean {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        if (pIoPipe.Get() == nullptr)
            return JNI_FALSE;
        if (i_pWrite == nullptr || i_pRead == nullptr)
            return NoteInvalidArgument(pIoPipe.Get());
        const CPacketArray Write{i_pWrite, i_pEnv->GetArrayLength(i_pWrite), pIoPipe->GetOutputReportSize()};
        const CPacketArray Read{i_pRead, i_pEnv->GetArrayLength(i_pRead), pIoPipe->GetInputReportSize()};
        if (!FitsInOneBuffer(Read.m_NumPackets, Read.m_ReportSize))
            return NoteInvalidArgument(pIoPipe.Get());

        CPacketCopies Packets(i_pEnv);
        if (!Packets.Reserve(Write, Read))
            return NoteInvalidArgument(pIoPipe.Get());

        std::int32_t NumReadPackets = 0;
        const bool Succeeded = pIoPipe->WriteReadMultiplePackets(
            Packets.Write(), Packets.Read(), &NumReadPackets, i_TimeoutOverride);
        // Whatever the result: what the pipe left in a buffer reaches Java.
        Packets.CopyReadPacketsOut();
        return NoteOutcome(pIoPipe.Get(), Succeeded && NumReadPackets == Read.m_NumPackets);
    });
}

JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeStartContinuousRead(JNIEnv* i_pEnv,
                                                                          jobject i_pThis)
{
    return CallGuarded(i_pEnv, jboolean(JNI_FALSE), [&]() -> jboolean {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        return pIoPipe.Get() != nullptr && NoteOutcome(pIoPipe.Get(), pIoPipe->StartContinuousRead());
    });
}

JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeStopContinuousRead(JNIEnv* i_pEnv,
                                                                         jobject i_pThis)
{
    return CallGuarded(i_pEnv, jboolean(JNI_FALSE), [&]() -> jboolean {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        return pIoPipe.Get() != nullptr && NoteOutcome(pIoPipe.Get(), pIoPipe->StopContinuousRead());
    });
}

JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeContinuousRead(JNIEnv* i_pEnv,
                                                                     jobject i_pThis,
                                                                     jobject i_pReadPacket)
{
    return CallGuarded(i_pEnv, jboolean(JNI_FALSE), [&]() -> jboolean {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        if (pIoPipe.Get() == nullptr)
            return JNI_FALSE;
        if (i_pReadPacket == nullptr)
            return NoteInvalidArgument(pIoPipe.Get());
        const jsize ReportSize = pIoPipe->GetInputReportSize();
        jbyteArray Array = GetPacketArray(i_pEnv, i_pReadPacket, ReportSize);
        if (Array == nullptr)
            return NoteInvalidArgument(pIoPipe.Get());
        // Taken after GetRawData, which may have run a read of its own.
        BYTE* pBuffer = ContinuousReadBuffer(ReportSize);
        // A pipe that takes no packet leaves the buffer untouched, and so the array.
        const bool Succeeded = pIoPipe->ContinuousRead(pBuffer);
        if (Succeeded)
            i_pEnv->SetByteArrayRegion(Array, 0, ReportSize, reinterpret_cast<const jbyte*>(pBuffer));
        return NoteOutcome(pIoPipe.Get(), Succeeded);
    });
}

}  // extern "C"
