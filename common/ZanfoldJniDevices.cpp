// Natives of the device API (com.vexmoor.nativeiopipe): the supported
// interfaces present with what their devices say of themselves, why a call
// on a pipe failed, whether an io.NativeIoPipe still has its pipe, and giving
// back the pipes no Java object holds.
#include <optional>
#include <string>
#include <vector>

#include "common/ZanfoldJni.h"
#include "common/ZanfoldJniGuard.h"

using NVexmoorPointer::CSimpleRefPtr;

namespace {

// The sink's callback, one call per interface: key, token (0 without a pipe),
// set-up failure, vendor and product identifiers, manufacturer, product,
// serial number and location in UTF-8 (null when unknown), input and output
// report sizes.
const char g_FoundName[] = "found";
const char g_FoundSignature[] = "(JIIII[B[B[B[BII)V";

// A Java byte array of the text's UTF-8 bytes, or null; null with an
// OutOfMemoryError pending when the virtual machine has no room.
jbyteArray NewUtf8Array(JNIEnv* i_pEnv, const std::optional<std::string>& i_rText)
{
    if (!i_rText)
        return nullptr;
    const jsize Length = static_cast<jsize>(i_rText->size());
    jbyteArray Array = i_pEnv->NewByteArray(Length);
    if (Array != nullptr)
        i_pEnv->SetByteArrayRegion(Array, 0, Length,
                                   reinterpret_cast<const jbyte*>(i_rText->data()));
    return Array;
}

// Reports one interface to the sink; false when Java threw (or had no room).
bool ReportInterface(JNIEnv* i_pEnv, jobject i_pSink, jmethodID i_MethodId,
                     const AIoPipeManager::CPresentInterface& i_rInterface)
{
    const CUsbDeviceDescription& rDescription = i_rInterface.m_Description;
    AIoPipe* pIoPipe = i_rInterface.m_pIoPipe.Get();
    const jint Token = pIoPipe == nullptr ? 0 : GetIntFromIoPipe(pIoPipe);
    const jbyteArray Texts[] = {NewUtf8Array(i_pEnv, rDescription.m_Manufacturer),
                                NewUtf8Array(i_pEnv, rDescription.m_Product),
                                NewUtf8Array(i_pEnv, rDescription.m_SerialNumber),
                                NewUtf8Array(i_pEnv, rDescription.m_Location)};
    if (!i_pEnv->ExceptionCheck())
        i_pEnv->CallVoidMethod(i_pSink, i_MethodId, static_cast<jlong>(i_rInterface.m_Key), Token,
                               static_cast<jint>(i_rInterface.m_SetUpFailure),
                               static_cast<jint>(rDescription.m_VendorId),
                               static_cast<jint>(rDescription.m_ProductId), Texts[0], Texts[1],
                               Texts[2], Texts[3],
                               pIoPipe == nullptr ? 0 : pIoPipe->GetInputReportSize(),
                               pIoPipe == nullptr ? 0 : pIoPipe->GetOutputReportSize());
    for (jbyteArray Text : Texts)
        i_pEnv->DeleteLocalRef(Text);
    return !i_pEnv->ExceptionCheck();
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_vexmoor_nativeiopipe_Natives_enumerate(JNIEnv* i_pEnv, jclass,
                                                                       jobject i_pSink)
{
    CallGuarded(i_pEnv, [&] {
        if (i_pSink == nullptr || g_pManager == nullptr)
            return;
        jclass Class = i_pEnv->GetObjectClass(i_pSink);
        const jmethodID MethodId = i_pEnv->GetMethodID(Class, g_FoundName, g_FoundSignature);
        i_pEnv->DeleteLocalRef(Class);
        if (MethodId == nullptr)
            return;
        UpdateIoPipesKeepingTokens();
        for (const AIoPipeManager::CPresentInterface& rInterface :
             g_pManager->GetPresentInterfaces()) {
            if (!ReportInterface(i_pEnv, i_pSink, MethodId, rInterface))
                return;
        }
    });
}

JNIEXPORT jint JNICALL Java_com_vexmoor_nativeiopipe_Natives_lastFailure(JNIEnv* i_pEnv, jclass,
                                                                         jint i_Token)
{
    return CallGuarded(i_pEnv, jint(IO_PIPE_FAILURE_IO_ERROR),
                       [&] { return static_cast<jint>(GetLastFailureOfToken(i_Token)); });
}

JNIEXPORT void JNICALL Java_com_vexmoor_nativeiopipe_Natives_releaseIdlePipes(JNIEnv* i_pEnv,
                                                                              jclass)
{
    CallGuarded(i_pEnv, [&] {
        if (g_pManager == nullptr)
            return;
        // Held until their tokens are forgotten, so that no pipe made later
        // can take the address of one that goes here.
        const std::vector<CSimpleRefPtr<AIoPipe> > IoPipes = g_pManager->GetIoPipes();
        for (const CSimpleRefPtr<AIoPipe>& rIoPipe : IoPipes) {
            bool IsAttached = false;
            for (const auto& rEntry : g_UsedIoPipes)
                IsAttached = IsAttached || rEntry.second.Get() == rIoPipe.Get();
            if (!IsAttached)
                g_pManager->RemoveIoPipe(rIoPipe.Get());
        }
        ForgetTokensOfDeadPipes();
    });
}

JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeIsAttached(JNIEnv* i_pEnv, jobject i_pThis)
{
    return CallGuarded(i_pEnv, jboolean(JNI_FALSE), [&]() -> jboolean {
        const jint Token = GetTokenFromIoPipe(i_pEnv, i_pThis);
        if (Token == 0)
            return JNI_FALSE;
        const EIoPipeFailure Failure = GetLastFailureOfToken(Token);
        return Failure != IO_PIPE_FAILURE_CLOSED && Failure != IO_PIPE_FAILURE_DEVICE_GONE
                   ? JNI_TRUE
                   : JNI_FALSE;
    });
}

}  // extern "C"
