// The Java bridge's own state and helpers, shared by its translation units.
// Nothing here is exported from the library except the JNI entry points.
#pragma once

#include <jni.h>

#include <map>

#include "common/IoPipe.h"
#include "common/IoPipeManager.h"
#include "utils/pointer/SimpleRefPtr.h"
#include "utils/string/VexmoorString.h"

typedef std::map<jint, NVexmoorPointer::CSimpleRefPtr<AIoPipe> > CIoPipeList;

extern AIoPipeManager* g_pManager;
extern CIoPipeList g_UsedIoPipes;

// Pipe tokens: see CIoPipeTokenTable.
jint GetIntFromIoPipe(AIoPipe* i_pIoPipe);
AIoPipe* GetIoPipeFromInt(jint i_pIoPipe);
// Drops the tokens of pipes that neither the manager nor g_UsedIoPipes holds;
// called after every operation that can destroy pipes. Short of memory, only
// the attached pipes keep their tokens.
void ForgetTokensOfDeadPipes() noexcept;
void ForgetAllTokens();

// The m_Token field of an io.NativeIoPipe object. A missing field leaves a
// Java exception pending: the getter then answers 0, the setter false.
jint GetTokenFromIoPipe(JNIEnv* i_pEnv, jobject i_pIoPipe);
bool SetTokenInIoPipe(JNIEnv* i_pEnv, jobject i_pIoPipe, jint i_Token);

// The pipe the object's token names, held for the caller; empty if none.
NVexmoorPointer::CSimpleRefPtr<AIoPipe> LookUpIoPipe(JNIEnv* i_pEnv, jobject i_pThis);

// Records the outcome of a call on a pipe, for Java to ask why it failed:
// NONE on success, the pipe's own reason otherwise. Answers the outcome.
jboolean NoteOutcome(const AIoPipe* i_pIoPipe, bool i_Succeeded) noexcept;
// Records that the bridge refused a call's input before the pipe saw it.
jboolean NoteInvalidArgument(const AIoPipe* i_pIoPipe) noexcept;
// Why the last call on the pipe a token names failed; for a token that names
// no cached pipe, DEVICE_GONE while a Java object is attached to it (the
// manager dropped its pipe), CLOSED otherwise.
EIoPipeFailure GetLastFailureOfToken(jint i_Token);
// Refreshes the manager's cache, keeping the tokens as an enumeration does.
void UpdateIoPipesKeepingTokens();

// The characters of a Java string in modified UTF-8; empty for a null string.
__attribute__((visibility("default"))) _tstring GetStringFromJstring(JNIEnv* i_pEnv,
                                                                     jstring i_Jstring);
