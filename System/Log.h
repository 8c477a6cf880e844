// The program's log file, "log.txt" in the working directory. It is created
// (truncated) before the entry point runs and closed at process exit; only the
// pool statistics are ever written to it.
#pragma once

#include <cstdio>

class Log {
public:
    // Opens "log.txt" for writing. If it cannot be created the process ends at
    // once, without a message, with exit status 3.
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Formatted output into the file, flushed after every call.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Closes the current file and continues in `name` (truncated). For tools and
    // tests that must not write into the working directory. False if it cannot
    // be created; the log then writes nowhere.
    bool Reopen(const char* name);

private:
    std::FILE* file = nullptr;
};

extern Log logFile;
