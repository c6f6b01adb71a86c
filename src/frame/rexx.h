#pragma once
// The interpreter's SAA interface: types and codes only. The package never
// links the interpreter; its entry points are found at load (interpreter.h).
#define INCL_RXFUNC
#define INCL_RXSHV
#define INCL_RXSYSEXIT
#include <rexxsaa.h>

// Entry points the interpreter and the system call by name.
#define KORVAN_EXPORT extern "C" __attribute__((visibility("default")))
