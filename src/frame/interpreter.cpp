#include "frame/interpreter.h"

#include <cstdlib>
#include <cstring>

#include "platform/modules.h"

namespace frame {
namespace {

template <typename Fn>
Fn LoadedSymbol(const char* name) {
  const platform::FARPROC proc = platform::FindLoadedSymbol(name);
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof proc);
  std::memcpy(&fn, &proc, sizeof fn);
  return fn;
}

}  // namespace

InterpreterEntries& Interpreter() {
  static InterpreterEntries& entries = *new InterpreterEntries;
  return entries;
}

// Before a load has found the interpreter (a failed automatic load), results
// still need a block: take the allocator that any interpreter in the process
// exports, and plain malloc when there is none (Regina's own allocator is
// malloc, so what it releases matches).
char* AllocateInterpreterMemory(std::size_t size) {
  InterpreterEntries& entries = Interpreter();
  if (entries.allocate_memory == nullptr)
    entries.allocate_memory = LoadedSymbol<AllocateMemoryFn>("RexxAllocateMemory");
  if (entries.allocate_memory != nullptr)
    return static_cast<char*>(entries.allocate_memory(static_cast<ULONG>(size)));
  return static_cast<char*>(std::malloc(size));
}

void FreeInterpreterMemory(void* block) {
  if (block == nullptr) return;
  InterpreterEntries& entries = Interpreter();
  if (entries.free_memory == nullptr)
    entries.free_memory = LoadedSymbol<FreeMemoryFn>("RexxFreeMemory");
  if (entries.free_memory != nullptr)
    entries.free_memory(block);
  else
    std::free(block);
}

}  // namespace frame
