// The program's one error record. Every failing operation fills the five
// fields and throws it by value; the entry point catches it and reports it.
#pragma once

#include "Platform/Errors.h"

struct Exception {
    const char* file; // source of the raising statement, e.g. "System\\Application"
    int line;         // line of the raising statement
    const char* func; // qualified function name, e.g. "Application::Run"
    const char* msg;  // symbolic name of hr
    HRESULT hr;       // the failing result, E_FAIL where there is none
};

[[noreturn]] inline void ThrowException(const char* file, int line, const char* func, HRESULT hr)
{
    throw Exception{file, line, func, DXGetErrorString9(hr), hr};
}

// VANTOR_THROW("System\\Mainframe", "Mainframe::Create", E_FAIL);
#define VANTOR_THROW(file, func, hr) ThrowException((file), __LINE__, (func), (hr))
