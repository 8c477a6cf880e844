#include "System/Log.h"

#include <cstdarg>
#include <cstdlib>

Log logFile;

Log::Log()
{
    file = std::fopen("log.txt", "w");
    // Nothing else exists yet (no window, no entry point): leave quietly with the
    // status of the runtime's abort path. _Exit runs no handlers and prints nothing.
    if (!file) std::_Exit(3);
}

Log::~Log()
{
    if (file) std::fclose(file);
    file = nullptr;
}

void Log::Printf(const char* format, ...)
{
    if (!file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fflush(file);
}

bool Log::Reopen(const char* name)
{
    if (file) std::fclose(file);
    file = std::fopen(name, "w");
    return file != nullptr;
}
