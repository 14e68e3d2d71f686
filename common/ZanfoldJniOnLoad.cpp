// JNI_OnLoad: the bridge gets the manager of whichever back end the build linked.
#include "common/IoPipeManagerFactory.h"
#include "common/ZanfoldJni.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*)
{
    g_pManager = CreatePlatformIoPipeManager();
    // Without a manager the library cannot work: refusing the load makes
    // System.loadLibrary throw instead.
    return g_pManager == nullptr ? JNI_ERR : JNI_VERSION_1_2;
}
