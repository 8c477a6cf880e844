#include "System/Application.h"

int main(int argc, char** argv)
{
    CommandLine options;
    const int status = ParseCommandLine(argc, argv, options);
    if (status >= 0) return status;
    return VantorMain(options);
}
