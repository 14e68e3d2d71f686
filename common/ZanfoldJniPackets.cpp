// Packet exchange natives: packet sizes, write-read transactions and the
// continuous read. How packet objects are pinned: ZanfoldJniPinnedPackets.h.
#include <limits>

#include "common/ZanfoldJni.h"
#include "common/ZanfoldJniGuard.h"
#include "common/ZanfoldJniPinnedPackets.h"

using NVexmoorPointer::CSimpleRefPtr;

namespace {

// True when i_Count reports of i_ReportSize bytes add up to a size the pipe can hold.
bool FitsInOneBuffer(jsize i_Count, int i_ReportSize)
{
    return static_cast<long long>(i_Count) * i_ReportSize <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_io_NativeIoPipe_nativeGetInputPacketSize(JNIEnv* i_pEnv,
                                                                     jobject i_pThis)
{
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
        const jsize NumRead = i_pEnv->GetArrayLength(i_pRead);
        if (!FitsInOneBuffer(NumRead, pIoPipe->GetInputReportSize()))
            return NoteInvalidArgument(pIoPipe.Get());

        CPinnedPackets Packets(i_pEnv);
        if (!Packets.Reserve(i_pWrite, pIoPipe->GetOutputReportSize(), i_pRead,
                             pIoPipe->GetInputReportSize()))
            return NoteInvalidArgument(pIoPipe.Get());

        std::int32_t NumReadPackets = 0;
        const bool Succeeded = pIoPipe->WriteReadMultiplePackets(
            Packets.Write(), Packets.Read(), &NumReadPackets, i_TimeoutOverride);
        return NoteOutcome(pIoPipe.Get(), Succeeded && NumReadPackets == NumRead);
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
        jbyteArray Array = nullptr;
        jbyte* pData = PinPacket(i_pEnv, i_pReadPacket, pIoPipe->GetInputReportSize(), &Array);
        if (pData == nullptr)
            return NoteInvalidArgument(pIoPipe.Get());
        const bool Succeeded = pIoPipe->ContinuousRead(reinterpret_cast<BYTE*>(pData));
        i_pEnv->ReleaseByteArrayElements(Array, pData, 0);
        i_pEnv->DeleteLocalRef(Array);
        return NoteOutcome(pIoPipe.Get(), Succeeded);
    });
}

}  // extern "C"
