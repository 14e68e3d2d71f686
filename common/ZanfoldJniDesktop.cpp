// Desktop integration natives.
#include "common/ZanfoldJni.h"
#include "common/ZanfoldJniGuard.h"

// An empty result can mean a null string, an empty one or a failure; only the failure leaves an
// exception pending.
_tstring GetStringFromJstring(JNIEnv* i_pEnv, jstring i_Jstring)
{
    if (i_Jstring == nullptr)
        return _tstring();
    const char* pCharacters = i_pEnv->GetStringUTFChars(i_Jstring, nullptr);
    // Null means the virtual machine ran out of memory and has an
    // OutOfMemoryError pending.
    if (pCharacters == nullptr)
        return _tstring();
    // A destructor does the release so that it also happens if building the _tstring throws.
    struct CReleaseCharacters {
        JNIEnv* m_pEnv;
        jstring m_String;
        const char* m_pCharacters;
        ~CReleaseCharacters() { m_pEnv->ReleaseStringUTFChars(m_String, m_pCharacters); }
    } Release{i_pEnv, i_Jstring, pCharacters};
    // The return value is built before Release is destroyed, while the characters are still valid.
    return _tstring(pCharacters);
}

extern "C" {

JNIEXPORT void JNICALL Java_ui_DialogHelper_nativeBringProcessToFront(JNIEnv* i_pEnv, jobject)
{
    CallGuarded(i_pEnv, [&] {
        // The manager is null once JNI_OnUnload has run. A back end that does not override
        // BringToFront inherits an empty body, so the call then does nothing.
        if (g_pManager != nullptr)
            g_pManager->BringToFront();
    });
}

JNIEXPORT jboolean JNICALL Java_ui_MainControl_nativeDoesWindowWithPartialTitleExist(JNIEnv*,
                                                                                     jclass,
                                                                                     jstring,
                                                                                     jboolean)
{
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_ui_MainControl_nativeLaunchBrowserWithUrl(JNIEnv*, jclass,
                                                                          jstring, jboolean)
{
    return JNI_FALSE;
}

}  // extern "C"
