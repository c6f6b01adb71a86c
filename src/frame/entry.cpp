/*
 * Carries one interpreter call to a function body and brings its answer back. Dispatch empties the
 * result, runs the automatic load where the signature asks for it, checks the argument count,
 * copies the arguments and has WriteResult store the body's reply. A body can end its call early
 * through RefuseCall, whose exception unwinds to Dispatch and becomes code 40 with a line on
 * standard error.
 */
#include "frame/entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/interpreter.h"
#include "frame/limits.h"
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
    // The mask has 32 bits, so the index test keeps the shift in range. With WholeArg(2) the mask
    // is 2, and index 1 alone is kept whole.
    const bool whole = i < 32 && (signature.whole & (1u << i)) != 0;
    const std::size_t length = argv[i].strlength;
    const std::size_t kept = whole ? length : std::min(length, signature.limit);
    values[i].assign(argv[i].strptr, kept);
    given[i] = true;
    cut[i] = kept < length;
  }
  return Args(name != nullptr ? name : "", std::move(values), std::move(given), std::move(cut));
}

// The one line a refused call leaves on standard error. Formatted on the
// stack: memory may have run out.
APIRET Refused(PCSZ name, const char* cause) {
  char line[512];
  const int length = std::snprintf(line, sizeof line, "%s: %s\n",
                                   name != nullptr && *name != '\0' ? name : "korvan", cause);
  // snprintf returns the length the full line would have had; the cap at 511 keeps fwrite inside
  // the buffer and off the terminating zero.
  if (length > 0) std::fwrite(line, 1, std::min<std::size_t>(length, sizeof line - 1), stderr);
  std::fflush(stderr);
  return kIncorrectCall;
}

}  // namespace

void RefuseCall(const char* cause) { throw RefusedCall{cause}; }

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
  // The terminating zero needs room too: a 256-byte buffer takes at most 255 bytes of text.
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
  // On entry strlength holds the size of the interpreter's buffer, so it is read before the next
  // line zeroes it.
  const std::size_t capacity = retstr->strptr != nullptr ? retstr->strlength : 0;
  retstr->strlength = 0;
  try {
    // The load's outcome is not checked: the body runs even when no interpreter was found.
    if (signature.automatic_load && !IsLoaded()) RunAutomaticLoad();
    if (argc < signature.min_args || argc > signature.max_args) return kIncorrectCall;
    const Reply reply = body(CopyArguments(signature, name, argc, argv));
    if (reply.incorrect) return kIncorrectCall;
    if (reply.text.size() > kValueLimit) return Refused(name, "result longer than 2147483638 bytes");
    if (!WriteResult(retstr, capacity, reply.text)) return Refused(name, "out of memory");
  } catch (const RefusedCall& refused) {
    return Refused(name, refused.cause);
  } catch (...) {
    // Only running out of memory gets here (std::bad_alloc, std::length_error).
    return Refused(name, "out of memory");
  }
  return kAccepted;
}

}  // namespace frame
