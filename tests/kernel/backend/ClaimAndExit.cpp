// An application that enumerates with the Linux back end and exits with its
// pipes still claimed, as one does that ends without closing them: no
// destructor runs. Exits 0 when it found exactly one pipe.
#include <cstdio>
#include <cstdlib>

#include "common/IoPipeManagerFactory.h"

int main()
{
    AIoPipeManager* manager = CreatePlatformIoPipeManager();
    manager->UpdateIoPipes();
    const std::size_t pipes = manager->GetIoPipes().size();
    std::printf("%zu pipe(s)\n", pipes);
    std::fflush(stdout);
    std::_Exit(pipes == 1 ? EXIT_SUCCESS : EXIT_FAILURE);
}
