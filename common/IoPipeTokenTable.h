// CIoPipeTokenTable: the 32-bit names by which Java refers to pipes.
//
// Pipe addresses are 64 bits wide here, so a token cannot be the address
// itself. Each pipe gets a positive token from a counter the first time it is
// named; tokens are never reused while the library is loaded, and a token that
// names no recorded pipe converts to null. Entries of pipes that may have died
// are dropped (Forget, ForgetUnless) before a new pipe can take a freed
// address, so a token never names a second pipe.
//
// Beside each token the table keeps why the last call on its pipe failed,
// for as long as the token lives.
#pragma once

#include <cstdint>
#include <map>

#include "common/IoPipeFailure.h"

class AIoPipe;

class CIoPipeTokenTable {
public:
    CIoPipeTokenTable();
    CIoPipeTokenTable(const CIoPipeTokenTable&) = delete;
    CIoPipeTokenTable& operator=(const CIoPipeTokenTable&) = delete;

    // The pipe's token, assigned now if it has none; 0 for null, and 0 once
    // every positive token has been given out.
    std::int32_t GetToken(AIoPipe* i_pIoPipe);
    // The pipe a token names, or null.
    AIoPipe* GetIoPipe(std::int32_t i_Token) const;
    // Drops the pipe's entry; allocates nothing, so it cannot fail.
    void Forget(const AIoPipe* i_pIoPipe) noexcept;
    // The outcome of the last call on a pipe that has a token: why it failed,
    // or NONE. A pipe without a token keeps nothing.
    void SetLastFailure(const AIoPipe* i_pIoPipe, EIoPipeFailure i_Failure) noexcept;
    // NONE until a call on the pipe has failed, and again after one succeeded.
    EIoPipeFailure GetLastFailure(const AIoPipe* i_pIoPipe) const;
    // Drops the entries of every pipe for which i_IsLive answers false.
    template <class TIsLive>
    void ForgetUnless(TIsLive i_IsLive)
    {
        for (auto It = m_TokensByPipe.begin(); It != m_TokensByPipe.end();) {
            if (i_IsLive(It->first)) {
                ++It;
                continue;
            }
            m_PipesByToken.erase(It->second.m_Token);
            It = m_TokensByPipe.erase(It);
        }
    }
    void Clear();

private:
    struct CName {
        std::int32_t m_Token;
        EIoPipeFailure m_LastFailure;
    };

    std::map<std::int32_t, AIoPipe*> m_PipesByToken;
    std::map<const AIoPipe*, CName> m_TokensByPipe;
    std::int32_t m_LastToken;
};
