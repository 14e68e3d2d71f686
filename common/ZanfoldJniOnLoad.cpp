// The one place that names the platform's pipe manager.
#include <new>

#include "common/ZanfoldJni.h"
#include "osx/OsxRawIoPipeManager.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*)
{
    g_pManager = new (std::nothrow) COsxRawIoPipeManager();
    // Without a manager the library cannot work: refusing the load makes
    // System.loadLibrary throw instead.
    return g_pManager == nullptr ? JNI_ERR : JNI_VERSION_1_2;
}
