// Library lifecycle, pipe tokens and attachment.
#include <set>
#include <vector>

#include "common/IoPipeTokenTable.h"
#include "common/ZanfoldJni.h"
#include "common/ZanfoldJniGuard.h"
#include "common/ZanfoldJniMemberIds.h"
#include "common/ZanfoldJniPacketCopies.h"

using NVexmoorPointer::CSimpleRefPtr;

AIoPipeManager* g_pManager = nullptr;
CIoPipeList g_UsedIoPipes;

namespace {

CIoPipeTokenTable g_IoPipeTokens;

// Holds every cached pipe while an enumeration refreshes the cache, so that
// no pipe the refresh makes can take the address of one it drops, whatever
// order the manager works in. However the enumeration ends, the tokens of
// pipes no longer held are forgotten before those pipes can go.
class CEnumerationTokenGuard {
public:
    CEnumerationTokenGuard() : m_PipesBefore(g_pManager->GetIoPipes()) {}
    ~CEnumerationTokenGuard() { ForgetTokensOfDeadPipes(); }
    CEnumerationTokenGuard(const CEnumerationTokenGuard&) = delete;
    CEnumerationTokenGuard& operator=(const CEnumerationTokenGuard&) = delete;

private:
    const std::vector<CSimpleRefPtr<AIoPipe> > m_PipesBefore;
};

}  // namespace

jint GetIntFromIoPipe(AIoPipe* i_pIoPipe)
{
    return g_IoPipeTokens.GetToken(i_pIoPipe);
}

AIoPipe* GetIoPipeFromInt(jint i_pIoPipe)
{
    return g_IoPipeTokens.GetIoPipe(i_pIoPipe);
}

void ForgetTokensOfDeadPipes() noexcept
{
    std::set<const AIoPipe*> CachedPipes;
    bool IsCacheKnown = true;
    try {
        if (g_pManager != nullptr) {
            for (const CSimpleRefPtr<AIoPipe>& rIoPipe : g_pManager->GetIoPipes())
                CachedPipes.insert(rIoPipe.Get());
        }
    } catch (...) {
        // Without the cache's list only the attached pipes keep their tokens;
        // the others get new ones when next named. Stale entries must go
        // whatever the memory left.
        IsCacheKnown = false;
    }
    g_IoPipeTokens.ForgetUnless([&](const AIoPipe* i_pIoPipe) {
        if (IsCacheKnown && CachedPipes.count(i_pIoPipe) != 0)
            return true;
        for (const auto& rEntry : g_UsedIoPipes) {
            if (rEntry.second.Get() == i_pIoPipe)
                return true;
        }
        return false;
    });
}

void ForgetAllTokens()
{
    g_IoPipeTokens.Clear();
}

jint GetTokenFromIoPipe(JNIEnv* i_pEnv, jobject i_pIoPipe)
{
    jfieldID FieldId = GetTokenFieldId(i_pEnv, i_pIoPipe);
    return FieldId == nullptr ? 0 : i_pEnv->GetIntField(i_pIoPipe, FieldId);
}

bool SetTokenInIoPipe(JNIEnv* i_pEnv, jobject i_pIoPipe, jint i_Token)
{
    jfieldID FieldId = GetTokenFieldId(i_pEnv, i_pIoPipe);
    if (FieldId == nullptr)
        return false;
    i_pEnv->SetIntField(i_pIoPipe, FieldId, i_Token);
    return true;
}

CSimpleRefPtr<AIoPipe> LookUpIoPipe(JNIEnv* i_pEnv, jobject i_pThis)
{
    const jint Token = GetTokenFromIoPipe(i_pEnv, i_pThis);
    if (Token == 0 || g_pManager == nullptr)
        return CSimpleRefPtr<AIoPipe>();
    return g_pManager->GetIoPipe(GetIoPipeFromInt(Token));
}

jboolean NoteOutcome(const AIoPipe* i_pIoPipe, bool i_Succeeded) noexcept
{
    g_IoPipeTokens.SetLastFailure(i_pIoPipe,
                                  i_Succeeded ? IO_PIPE_FAILURE_NONE : i_pIoPipe->GetLastFailure());
    return i_Succeeded ? JNI_TRUE : JNI_FALSE;
}

jboolean NoteInvalidArgument(const AIoPipe* i_pIoPipe) noexcept
{
    g_IoPipeTokens.SetLastFailure(i_pIoPipe, IO_PIPE_FAILURE_INVALID_ARGUMENT);
    return JNI_FALSE;
}

EIoPipeFailure GetLastFailureOfToken(jint i_Token)
{
    if (i_Token == 0 || g_pManager == nullptr)
        return IO_PIPE_FAILURE_CLOSED;
    const CSimpleRefPtr<AIoPipe> pIoPipe = g_pManager->GetIoPipe(GetIoPipeFromInt(i_Token));
    if (pIoPipe.Get() == nullptr)
        return g_UsedIoPipes.count(i_Token) != 0 ? IO_PIPE_FAILURE_DEVICE_GONE
                                                 : IO_PIPE_FAILURE_CLOSED;
    return g_IoPipeTokens.GetLastFailure(pIoPipe.Get());
}

void UpdateIoPipesKeepingTokens()
{
    const CEnumerationTokenGuard TokenGuard;
    g_pManager->UpdateIoPipes();
}

extern "C" {

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* i_pVm, void*)
{
    // The manager goes first; attached pipes are destroyed after it.
    delete g_pManager;
    g_pManager = nullptr;
    g_UsedIoPipes.clear();
    ForgetAllTokens();
    FreeKeptPacketCopies();
    ForgetBridgeMemberIds(i_pVm);
}

JNIEXPORT void JNICALL Java_io_NativeIoPipeManager_nativeGetCandidateIoPipes(JNIEnv* i_pEnv,
                                                                            jobject i_pThis)
{
    CallGuarded(i_pEnv, [&] {
        jmethodID MethodId = GetCandidateCallbackId(i_pEnv, i_pThis);
        if (MethodId == nullptr || g_pManager == nullptr)
            return;
        // Declared before IoPipes, so that it also forgets the pipes a callback
        // detached, which only IoPipes still held.
        const CEnumerationTokenGuard TokenGuard;
        g_pManager->UpdateIoPipes();
        const std::vector<CSimpleRefPtr<AIoPipe> > IoPipes = g_pManager->GetIoPipes();
        for (const CSimpleRefPtr<AIoPipe>& rIoPipe : IoPipes) {
            const jint Token = GetIntFromIoPipe(rIoPipe.Get());
            if (Token == 0)
                continue;
            i_pEnv->CallVoidMethod(i_pThis, MethodId, Token);
            // A callback that throws ends the enumeration; the exception
            // reaches the caller.
            if (i_pEnv->ExceptionCheck())
                break;
        }
    });
}

JNIEXPORT void JNICALL Java_io_NativeIoPipe_nativeAttach(JNIEnv* i_pEnv, jobject i_pThis,
                                                        jint i_Token)
{
    CallGuarded(i_pEnv, [&] {
        if (i_Token == 0 || g_pManager == nullptr)
            return;
        CSimpleRefPtr<AIoPipe> pIoPipe = g_pManager->GetIoPipe(GetIoPipeFromInt(i_Token));
        if (pIoPipe.Get() == nullptr)
            return;
        const bool Inserted = g_UsedIoPipes.emplace(i_Token, pIoPipe).second;
        if (!SetTokenInIoPipe(i_pEnv, i_pThis, i_Token) && Inserted)
            g_UsedIoPipes.erase(i_Token);
    });
}

JNIEXPORT void JNICALL Java_io_NativeIoPipe_nativeDetach(JNIEnv* i_pEnv, jobject i_pThis)
{
    CallGuarded(i_pEnv, [&] {
        const jint Token = GetTokenFromIoPipe(i_pEnv, i_pThis);
        if (Token == 0)
            return;
        AIoPipe* pIoPipe = GetIoPipeFromInt(Token);
        // Neither the manager nor the map will hold the pipe any more, so no
        // token may name it; forgotten first, as that cannot fail.
        g_IoPipeTokens.Forget(pIoPipe);
        if (g_pManager != nullptr)
            g_pManager->RemoveIoPipe(pIoPipe);
        g_UsedIoPipes.erase(Token);
        ForgetTokensOfDeadPipes();
        SetTokenInIoPipe(i_pEnv, i_pThis, 0);
    });
}

}  // extern "C"
