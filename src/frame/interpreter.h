#pragma once
// The interpreter's entry points, found by the load in the interpreter
// library of the calling process.
#include <cstddef>

#include "frame/rexx.h"

namespace frame {

using RegisterFunctionDllFn = APIRET APIENTRY (*)(PCSZ, PCSZ, PCSZ);
using VariablePoolFn = APIRET APIENTRY (*)(PSHVBLOCK);
using StartFn = APIRET APIENTRY (*)(LONG, PRXSTRING, PCSZ, PRXSTRING, PCSZ, LONG, PRXSYSEXIT,
                                    PSHORT, PRXSTRING);
using AllocateMemoryFn = PVOID APIENTRY (*)(ULONG);
using FreeMemoryFn = APIRET APIENTRY (*)(PVOID);

struct InterpreterEntries {
  RegisterFunctionDllFn register_function_dll = nullptr;
  VariablePoolFn variable_pool = nullptr;
  StartFn start = nullptr;
  AllocateMemoryFn allocate_memory = nullptr;
  FreeMemoryFn free_memory = nullptr;
};

// This process's entry points; the load fills them in.
InterpreterEntries& Interpreter();

// A block the interpreter will own and release: a result longer than its
// buffer, or anything handed to it. Null when no memory is left.
char* AllocateInterpreterMemory(std::size_t size);
// Releases a block the interpreter allocated for the package.
void FreeInterpreterMemory(void* block);

}  // namespace frame
