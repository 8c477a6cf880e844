#include "System/Application.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    CommandLine options;
    int status = ParseCommandLine(argc, argv, options);
    if (status < 0) status = VantorMain(options);
#if defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds look for leaks now, while the graphics driver is loaded
    // and its own allocations can still be recognised.
    __lsan_do_leak_check();
#endif
    return status;
}
