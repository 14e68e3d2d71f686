/*
 * Raises a Java exception by class name; if FindClass fails, its own error stays pending.
 */
#include "common/ZanfoldJniGuard.h"

void ThrowJavaError(JNIEnv* i_pEnv, const char* i_pClassName, const char* i_pMessage) noexcept
{
    if (i_pEnv->ExceptionCheck())
        return;
    jclass Class = i_pEnv->FindClass(i_pClassName);
    if (Class != nullptr)
        i_pEnv->ThrowNew(Class, i_pMessage);
}
