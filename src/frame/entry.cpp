#include "frame/entry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frame/interpreter.h"
#include "frame/load.h"

namespace frame {
namespace {

inline constexpr APIRET kAccepted = 0;
inline constexpr APIRET kIncorrectCall = 40;

Args CopyArguments(const Signature& signature, PCSZ name, ULONG argc, PRXSTRING argv) {
  std::vector<std::string> values(argc);
  std::vector<bool> given(argc), cut(argc);
  for (ULONG i = 0; i < argc; ++i) {
    if (argv == nullptr || argv[i].strptr == nullptr) continue;
    const bool whole = i < 32 && (signature.whole & (1u << i)) != 0;
    const std::size_t length = argv[i].strlength;
    const std::size_t kept = whole ? length : std::min(length, signature.limit);
    values[i].assign(argv[i].strptr, kept);
    given[i] = true;
    cut[i] = kept < length;
  }
  return Args(name != nullptr ? name : "", std::move(values), std::move(given), std::move(cut));
}

}  // namespace

Args::Args(const char* function_name, std::vector<std::string> values, std::vector<bool> given,
           std::vector<bool> cut)
    : function_name_(function_name),
      values_(std::move(values)),
      given_(std::move(given)),
      cut_(std::move(cut)) {}

const std::string& Args::operator[](std::size_t i) const {
  static const std::string& empty = *new std::string;
  return i < values_.size() ? values_[i] : empty;
}

Reply Reply::Incorrect() {
  Reply reply("");
  reply.incorrect = true;
  return reply;
}

bool WriteResult(PRXSTRING retstr, std::size_t capacity, const std::string& text) {
  char* target = retstr->strptr;
  if (target == nullptr || text.size() + 1 > capacity) {
    target = AllocateInterpreterMemory(text.size() + 1);
    if (target == nullptr) return false;
    retstr->strptr = target;
  }
  std::memcpy(target, text.data(), text.size());
  target[text.size()] = '\0';
  retstr->strlength = text.size();
  return true;
}

APIRET Dispatch(const Signature& signature, Body body, PCSZ name, ULONG argc, PRXSTRING argv,
                PRXSTRING retstr) noexcept {
  if (retstr == nullptr) return kIncorrectCall;
  const std::size_t capacity = retstr->strptr != nullptr ? retstr->strlength : 0;
  retstr->strlength = 0;
  try {
    if (signature.automatic_load && !IsLoaded()) RunAutomaticLoad();
    if (argc < signature.min_args || argc > signature.max_args) return kIncorrectCall;
    const Reply reply = body(CopyArguments(signature, name, argc, argv));
    if (reply.incorrect) return kIncorrectCall;
    WriteResult(retstr, capacity, reply.text);
  } catch (...) {
    // Only running out of memory gets here; the call fails like any other.
    retstr->strlength = 0;
    WriteResult(retstr, capacity, "1");
  }
  return kAccepted;
}

}  // namespace frame
