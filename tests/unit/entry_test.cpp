// The entry layer: argument counts, argument copies, result placement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frame/entry.h"
#include "frame/interpreter.h"
#include "frame/limits.h"
#include "frame/stems.h"
#include "frame/load.h"
#include "frame/numbers.h"

namespace {

// What the body saw of its arguments, and what it answers.
std::vector<std::string> seen_values;
// Both run parallel to seen_values: the same index means the same argument.
std::vector<bool> seen_given, seen_cut;
// A test sets this before the call, since Recording returns it as its answer.
std::string next_reply;
int body_calls = 0;

// Copies everything into the globals so that a test can look at it after Dispatch has returned.
// The lists are cleared first and therefore describe the latest call only, while body_calls keeps
// counting until a test resets it.
frame::Reply Recording(const frame::Args& args) {
  ++body_calls;
  seen_values.clear();
  seen_given.clear();
  seen_cut.clear();
  for (std::size_t i = 0; i < args.count(); ++i) {
    seen_values.push_back(args[i]);
    seen_given.push_back(args.given(i));
    seen_cut.push_back(args.cut(i));
  }
  return next_reply;
}

frame::Reply Incorrect(const frame::Args&) { return frame::Reply::Incorrect(); }

// One call as the interpreter would make it. argv points into storage and retstr into buffer, so a
// copied Call would still point into the original.
struct Call {
  std::vector<std::string> storage;
  std::vector<RXSTRING> argv;
  char buffer[256];
  RXSTRING retstr{};

  explicit Call(std::vector<const char*> args) {
    storage.reserve(args.size());
    for (const char* a : args) storage.emplace_back(a != nullptr ? a : "");
    // The pointers are taken in a second loop, once storage has stopped growing: a reallocation
    // could move the characters they point to.
    for (std::size_t i = 0; i < args.size(); ++i) {
      RXSTRING s{};
      // A null entry stands for an omitted argument and leaves strptr null. An empty string gets a
      // pointer with length 0, and Dispatch must keep the two apart.
      if (args[i] != nullptr) {
        s.strlength = storage[i].size();
        s.strptr = storage[i].data();
      }
      argv.push_back(s);
    }
    // The filler is not zero, so a terminator that was never written cannot pass as present.
    std::memset(buffer, '#', sizeof buffer);
    retstr.strptr = buffer;
    // On the way in strlength is the room in the buffer; after the call it is the length of the
    // result.
    retstr.strlength = sizeof buffer;
  }
  APIRET Run(const frame::Signature& signature, frame::Body body = Recording) {
    return frame::Dispatch(signature, body, "TESTFN", argv.size(), argv.data(), &retstr);
  }
  std::string Result() const { return std::string(retstr.strptr, retstr.strlength); }
  // Frees the result only if Dispatch put another block in place of the buffer. strptr is not
  // reset, so call this once at most for each Call.
  void Release() {
    if (retstr.strptr != buffer) std::free(retstr.strptr);
  }
};

constexpr frame::Signature kTwoOrThree{.min_args = 2, .max_args = 3, .automatic_load = false};

TEST(EntryLayer, WrongArgumentCountIsIncorrectCallAndRunsNothing) {
  // Counts of 0, 1 and 4 lie on both sides of the permitted 2 to 3.
  for (const auto& args : std::vector<std::vector<const char*>>{{}, {"a"}, {"a", "b", "c", "d"}}) {
    Call call(args);
    body_calls = 0;
    EXPECT_EQ(call.Run(kTwoOrThree), 40u) << args.size() << " arguments";
    EXPECT_EQ(call.retstr.strlength, 0u);
    EXPECT_EQ(body_calls, 0);
  }
}

TEST(EntryLayer, BodyMayDeclareTheCallIncorrect) {
  Call call({"a", "b"});
  EXPECT_EQ(call.Run(kTwoOrThree, Incorrect), 40u);
  EXPECT_EQ(call.retstr.strlength, 0u);
}

// The cut flag is set only when characters were lost: 1023 characters fit the default limit
// exactly, while 1024 are kept as 1023 and marked. WholeArg(1) refers to the argument that the
// body sees as args[0].
TEST(EntryLayer, ArgumentsAreCutAtTheirLimitUnlessKeptWhole) {
  const std::string at_limit(1023, 'a'), over(1024, 'b'), huge(5000, 'c');
  struct Case {
    const char* what;
    frame::Signature signature;
    std::string argument;
    std::size_t kept;
    bool cut;
  } cases[] = {
      {"1023 characters", kTwoOrThree, at_limit, 1023, false},
      {"1024 characters", kTwoOrThree, over, 1023, true},
      {"5000 characters", kTwoOrThree, huge, 1023, true},
      {"own limit", {.min_args = 2, .max_args = 3, .limit = 255, .automatic_load = false}, over, 255, true},
      {"kept whole", {.min_args = 2, .max_args = 3, .whole = frame::WholeArg(1), .automatic_load = false}, huge, 5000, false},
  };
  for (const Case& c : cases) {
    Call call({c.argument.c_str(), "second"});
    next_reply = "0";
    ASSERT_EQ(call.Run(c.signature), 0u) << c.what;
    EXPECT_EQ(seen_values[0].size(), c.kept) << c.what;
    EXPECT_EQ(seen_cut[0], c.cut) << c.what;
    // The argument after a cut one must arrive unchanged.
    EXPECT_EQ(seen_values[1], "second") << c.what;
  }
}

TEST(EntryLayer, OmittedArgumentsAreEmptyAndNotGiven) {
  Call call({"x", nullptr, ""});
  next_reply = "0";
  ASSERT_EQ(call.Run(kTwoOrThree), 0u);
  EXPECT_EQ(seen_values, (std::vector<std::string>{"x", "", ""}));
  EXPECT_EQ(seen_given, (std::vector<bool>{true, false, true}));
}

TEST(EntryLayer, ShortResultsUseTheInterpretersBufferLongerOnesABlock) {
  struct Case {
    std::size_t length;
    bool in_buffer;
  } cases[] = {{0, true}, {1, true}, {255, true}, {256, false}, {70000, false}};
  // The buffer holds 256 bytes including the terminator. A result of 255 characters just fits,
  // with its zero in the last byte; one of 256 needs a block of its own.
  for (const Case& c : cases) {
    Call call({"a", "b"});
    next_reply = std::string(c.length, 'r');
    ASSERT_EQ(call.Run(kTwoOrThree), 0u);
    EXPECT_EQ(call.retstr.strptr == call.buffer, c.in_buffer) << c.length;
    EXPECT_EQ(call.Result(), next_reply) << c.length;
    EXPECT_EQ(call.retstr.strptr[c.length], '\0') << "terminated, " << c.length;
    call.Release();
  }
}

frame::Reply OutOfMemory(const frame::Args&) { throw std::bad_alloc(); }
frame::Reply TooLongAVector(const frame::Args&) {
  std::vector<char> v;
  // Asking for more than max_size throws before any memory is requested, so the test costs
  // nothing. The entry layer must report this exception in the same words as bad_alloc.
  v.reserve(v.max_size() + 1);  // std::length_error, as a huge string would
  return "0";
}
frame::Reply Refusing(const frame::Args&) { frame::RefuseCall("the cause"); }
// This and the next body sit on either side of the limit: the limit itself is still a valid item
// number, one more is refused.
frame::Reply ItemAtLimit(const frame::Args&) { return frame::StemItemName("S", frame::kStemItemLimit); }
frame::Reply ItemBeyond(const frame::Args&) { return frame::StemItemName("S", frame::kStemItemLimit + 1); }
frame::Reply LongResult(const frame::Args&) { return std::string(1000, 'r'); }
// Stands in for the interpreter's allocator and always fails. LongResult needs it, as its 1000
// characters do not fit the 256-byte buffer.
PVOID APIENTRY NoMemory(ULONG) { return nullptr; }

// A call that cannot be answered ends as incorrect (40), with no result
// that could read as data and one line on standard error.
TEST(EntryLayer, RefusedCallsAreIncorrectWithOneLineOnStandardError) {
  // The allocator belongs to the whole process, so it must be put back after the loop or later
  // tests with long results would fail.
  const auto saved_allocator = frame::Interpreter().allocate_memory;
  struct Case {
    frame::Body body;
    bool no_memory;
    APIRET code;
    std::string line;
  } cases[] = {
      {OutOfMemory, false, 40, "TESTFN: out of memory\n"},
      {TooLongAVector, false, 40, "TESTFN: out of memory\n"},
      {Refusing, false, 40, "TESTFN: the cause\n"},
      {ItemAtLimit, false, 0, ""},
      {ItemBeyond, false, 40, "TESTFN: more than 16777216 stem items\n"},
      {LongResult, true, 40, "TESTFN: out of memory\n"},
      {LongResult, false, 0, ""},
  };
  for (const Case& c : cases) {
    // Set anew in each round, so that the failing allocator of one case does not reach the next.
    frame::Interpreter().allocate_memory = c.no_memory ? NoMemory : saved_allocator;
    Call call({"a", "b"});
    ::testing::internal::CaptureStderr();
    const APIRET code = call.Run(kTwoOrThree, c.body);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << c.line;
    EXPECT_EQ(printed, c.line);
    if (code != 0) {
      EXPECT_EQ(call.retstr.strlength, 0u) << c.line;
    }
    call.Release();
  }
  frame::Interpreter().allocate_memory = saved_allocator;
}

// The cut is made at the first ".so" anywhere in the path, even inside a directory name:
// /opt/x.sources/lib/libkorvan.so becomes /opt/x.ini. A name without ".so" gives no file name at
// all.
TEST(LoadNames, IniFileIsTheLibraryNameCutAtItsFirstSo) {
  struct Case {
    const char* library;
    const char* ini;
  } cases[] = {
      {"/usr/lib/libkorvan.so", "/usr/lib/libkorvan.ini"},
      {"/opt/x.sources/lib/libkorvan.so", "/opt/x.ini"},
      {"/usr/lib/libkorvan.so.6.05", "/usr/lib/libkorvan.ini"},
      {"/usr/lib/KorVan.so", "/usr/lib/KorVan.ini"},
      {"", ""},
      {"/usr/lib/libkorvan", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(frame::IniFileName(c.library), c.ini) << c.library;
}

// Only the complete names REXX and REXX.DLL are replaced, in any case. Longer names such as
// REXXAPI or REXX.DLL2 pass through as given.
TEST(LoadNames, OldInterpreterNamesMeanRegina) {
  struct Case {
    const char* given;
    const char* looked_for;
  } cases[] = {{"REXX.DLL", "libregina.so"}, {"rexx.dll", "libregina.so"},
               {"Rexx", "libregina.so"},     {"REXXAPI", "REXXAPI"},
               {"libregina.so.3", "libregina.so.3"}, {"REXX.DLL2", "REXX.DLL2"}};
  for (const Case& c : cases)
    EXPECT_EQ(frame::InterpreterModuleName(c.given), c.looked_for) << c.given;
}

// Too large a positive value stops at the maximum of the type: 4294967297 gives 4294967295 and not
// 1. A negative value read as unsigned wraps instead, so -17 becomes 4294967296 - 17 = 4294967279.
TEST(Numbers, DecimalConversionStopsAtTheFirstOtherCharacterAndSaturates) {
  struct Case {
    const char* text;
    std::int32_t as_long;
    std::uint32_t as_unsigned;
  } cases[] = {
      {"42", 42, 42},
      {"  -17xyz", -17, 4294967279u},
      {"+8", 8, 8},
      {"", 0, 0},
      {"abc", 0, 0},
      {"- 5", 0, 0},
      {"2147483647", 2147483647, 2147483647u},
      {"2147483648", 2147483647, 2147483648u},
      {"4294967295", 2147483647, 4294967295u},
      {"4294967297", 2147483647, 4294967295u},
      {"-2147483649", -2147483647 - 1, 2147483647u},
      {"99999999999999999999999", 2147483647, 4294967295u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame::ParseLong(c.text), c.as_long) << c.text;
    EXPECT_EQ(frame::ParseUnsigned(c.text), c.as_unsigned) << c.text;
  }
}

}  // namespace
