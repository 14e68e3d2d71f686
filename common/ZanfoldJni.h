// The Java bridge's own state and helpers, shared by its translation units.
// Nothing here is exported from the library except the JNI entry points.
#pragma once

#include <jni.h>

#include <map>
#include <utility>
#include <vector>

#include "common/IoPipe.h"
#include "common/IoPipeManager.h"
#include "utils/pointer/SimpleRefPtr.h"
#include "utils/string/VexmoorString.h"

typedef std::map<jint, NVexmoorPointer::CSimpleRefPtr<AIoPipe> > CIoPipeList;
typedef std::vector<std::pair<jbyteArray, jbyte*> > CByteArrayInfoList;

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

// Pins the byte array of every packet object of i_pObjectArray and appends it
// to both lists. Answers false, leaving what it pinned in io_pByteArrayInfo for
// FreePacketListFromObjectArray, on a null array or element, a packet class
// without GetRawData, a GetRawData that throws or answers null, or an array
// shorter than i_MinimumLength bytes.
bool ReservePacketListFromObjectArray(JNIEnv* i_pEnv, jobjectArray i_pObjectArray,
                                      std::vector<unsigned char*>* io_pPacketList,
                                      CByteArrayInfoList* io_pByteArrayInfo,
                                      jsize i_MinimumLength);
// Releases every pinned array with mode 0 (contents written back) and empties the list.
void FreePacketListFromObjectArray(JNIEnv* i_pEnv, CByteArrayInfoList* io_pByteArrayInfo);

// The characters of a Java string in modified UTF-8; empty for a null string.
__attribute__((visibility("default"))) _tstring GetStringFromJstring(JNIEnv* i_pEnv,
                                                                     jstring i_Jstring);
