#include "common/IoPipeTokenTable.h"

#include <limits>

CIoPipeTokenTable::CIoPipeTokenTable() : m_LastToken(0) {}

std::int32_t CIoPipeTokenTable::GetToken(AIoPipe* i_pIoPipe)
{
    if (i_pIoPipe == nullptr)
        return 0;
    const auto Found = m_TokensByPipe.find(i_pIoPipe);
    if (Found != m_TokensByPipe.end())
        return Found->second.m_Token;
    if (m_LastToken == std::numeric_limits<std::int32_t>::max())
        return 0;
    const std::int32_t Token = m_LastToken + 1;
    m_PipesByToken.emplace(Token, i_pIoPipe);
    try {
        m_TokensByPipe.emplace(i_pIoPipe, CName{Token, IO_PIPE_FAILURE_NONE});
    } catch (...) {
        m_PipesByToken.erase(Token);
        throw;
    }
    m_LastToken = Token;
    return Token;
}

AIoPipe* CIoPipeTokenTable::GetIoPipe(std::int32_t i_Token) const
{
    const auto Found = m_PipesByToken.find(i_Token);
    return Found == m_PipesByToken.end() ? nullptr : Found->second;
}

void CIoPipeTokenTable::Forget(const AIoPipe* i_pIoPipe) noexcept
{
    const auto Found = m_TokensByPipe.find(i_pIoPipe);
    if (Found == m_TokensByPipe.end())
        return;
    m_PipesByToken.erase(Found->second.m_Token);
    m_TokensByPipe.erase(Found);
}

void CIoPipeTokenTable::SetLastFailure(const AIoPipe* i_pIoPipe, EIoPipeFailure i_Failure) noexcept
{
    const auto Found = m_TokensByPipe.find(i_pIoPipe);
    if (Found != m_TokensByPipe.end())
        Found->second.m_LastFailure = i_Failure;
}

EIoPipeFailure CIoPipeTokenTable::GetLastFailure(const AIoPipe* i_pIoPipe) const
{
    const auto Found = m_TokensByPipe.find(i_pIoPipe);
    return Found == m_TokensByPipe.end() ? IO_PIPE_FAILURE_NONE : Found->second.m_LastFailure;
}

void CIoPipeTokenTable::Clear()
{
    // m_LastToken stays as it is, so tokens given out earlier cannot come to name new pipes.
    m_PipesByToken.clear();
    m_TokensByPipe.clear();
}
