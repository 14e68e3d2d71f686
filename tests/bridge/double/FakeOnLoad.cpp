// The test build's JNI_OnLoad: the bridge over the manager double.
#include "common/ZanfoldJni.h"
#include "tests/bridge/double/FakeIoPipeManager.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*)
{
    g_pManager = new FakeIoPipeManager();
    return JNI_VERSION_1_2;
}
