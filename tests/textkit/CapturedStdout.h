// Runs a piece of code with file descriptor 1 redirected into a temporary file
// and returns what reached the descriptor, whether through C stdio or iostreams.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace textkit_test {

class StdoutRedirect {
public:
    StdoutRedirect()
    {
        std::cout.flush();
        std::fflush(stdout);
        m_File = std::tmpfile();
        m_SavedFd = ::dup(1);
        if (m_File == nullptr || m_SavedFd < 0 || ::dup2(::fileno(m_File), 1) < 0) {
            Restore();
            throw std::runtime_error("cannot redirect standard output");
        }
    }

    ~StdoutRedirect()
    {
        // Whatever is still buffered belongs to the capture, not the terminal.
        std::cout.flush();
        std::fflush(stdout);
        Restore();
    }

    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;

    // What the descriptor has received so far. Flushes nothing on purpose, so
    // text the code under test left in a stream buffer is not seen.
    std::string Received() const
    {
        std::string Text;
        char Buffer[4096];
        off_t Offset = 0;
        ssize_t Count;
        while ((Count = ::pread(::fileno(m_File), Buffer, sizeof Buffer, Offset)) > 0) {
            Text.append(Buffer, static_cast<std::size_t>(Count));
            Offset += Count;
        }
        return Text;
    }

private:
    void Restore()
    {
        if (m_SavedFd >= 0) {
            ::dup2(m_SavedFd, 1);
            ::close(m_SavedFd);
        }
        if (m_File != nullptr) {
            std::fclose(m_File);
        }
    }

    std::FILE* m_File = nullptr;
    int m_SavedFd = -1;
};

// The redirect ends before the caller asserts, so test failures print normally.
template <class Body>
std::string CaptureStdout(Body i_Body)
{
    StdoutRedirect Redirect;
    i_Body();
    return Redirect.Received();
}

} // namespace textkit_test
