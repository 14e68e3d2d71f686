// JNI_OnLoad: the bridge gets the manager of whichever back end the build linked.
#include "common/IoPipeManagerFactory.h"
#include "common/ZanfoldJni.h"
#include "common/ZanfoldJniMemberIds.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* i_pVm, void*)
{
    g_pManager = CreatePlatformIoPipeManager();
    // Without a manager the library cannot work: refusing the load makes
    // System.loadLibrary throw instead.
    if (g_pManager == nullptr)
        return JNI_ERR;
    CacheBridgeMemberIds(i_pVm);
    return JNI_VERSION_1_2;
}
