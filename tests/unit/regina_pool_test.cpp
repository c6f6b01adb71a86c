// Variable access against Regina itself: REXX programs run in this process
// call test functions that use the package's variable operations.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frame/interpreter.h"
#include "frame/load.h"
#include "frame/stem_writer.h"
#include "frame/variables.h"

namespace {

// The result is put in memory from RexxAllocateMemory because the interpreter releases it. The
// copy includes the terminating zero, which strlength does not count.
void Reply(PRXSTRING ret, const std::string& text) {
  ret->strptr = static_cast<char*>(RexxAllocateMemory(text.size() + 1));
  std::memcpy(ret->strptr, text.data(), text.size() + 1);
  ret->strlength = text.size();
}

std::string Arg(ULONG argc, PRXSTRING argv, ULONG i) {
  // An omitted argument has a null strptr and one past the end does not exist; both read as an
  // empty string.
  return i < argc && argv[i].strptr != nullptr ? std::string(argv[i].strptr, argv[i].strlength)
                                               : std::string();
}

// T_FETCH(name [, size]) -> "flags:value"
APIRET APIENTRY TestFetch(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret) {
  std::string value;
  const std::string size = Arg(argc, argv, 1);
  // Without a size the limit is 1024, the one the 1023 and 1024 character cases rely on.
  const unsigned flags = frame::FetchVar(Arg(argc, argv, 0), value, size.empty() ? 1024 : std::stoul(size));
  Reply(ret, std::to_string(flags) + ":" + value);
  return 0;
}

// T_WHOLE(name) -> "flags:length" or "flags:none"
APIRET APIENTRY TestWhole(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret) {
  std::optional<std::string> value;
  const unsigned flags = frame::FetchVarAlloc(Arg(argc, argv, 0), value);
  // "none" keeps a missing value apart from an empty one, which is reported as length 0.
  Reply(ret, std::to_string(flags) + ":" + (value ? std::to_string(value->size()) : "none"));
  return 0;
}

// T_SET(name, value) -> flags
APIRET APIENTRY TestSet(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret) {
  Reply(ret, std::to_string(frame::SetVar(Arg(argc, argv, 0), Arg(argc, argv, 1))));
  return 0;
}

// T_LITERAL(name, value) -> flags
APIRET APIENTRY TestLiteral(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret) {
  Reply(ret, std::to_string(frame::SetVarLiteral(Arg(argc, argv, 0), Arg(argc, argv, 1))));
  return 0;
}

// T_ENUM() -> "name=length ..." then "end:flags"
APIRET APIENTRY TestEnum(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING ret) {
  std::string out, name, value;
  // The position of the enumeration outlives a single NextVar call, so a walk has to start with a
  // restart.
  frame::RestartVariableEnumeration();
  // Declared outside the loop because the flags that end it are part of the answer.
  unsigned flags;
  while ((flags = frame::NextVar(name, value)) == 0) out += name + "=" + std::to_string(value.size()) + " ";
  Reply(ret, out + "end:" + std::to_string(flags));
  return 0;
}

// T_ITEM(literal, name, value, ...) sets the pairs as one item.
APIRET APIENTRY TestItem(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret) {
  std::vector<frame::ItemVariable> sets;
  // Pairs start at argument 1, since argument 0 says for all of them whether names are literal.
  // With five arguments i takes 1 and 3; a last name without a value is left out.
  for (ULONG i = 1; i + 1 < argc; i += 2)
    sets.push_back({Arg(argc, argv, i), Arg(argc, argv, i + 1), Arg(argc, argv, 0) == "1"});
  frame::SetItemVariables(sets);
  Reply(ret, "");
  return 0;
}

// T_PREFIX(prefix) -> "name=length" of each variable the stem walk hands
// over, in their order;
// T_FILTER(prefix) -> the same names picked from the whole enumeration.
APIRET APIENTRY TestPrefix(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret) {
  std::string out;
  frame::ForEachVariableWithPrefix(Arg(argc, argv, 0),
                                   [&](std::string& name, std::string& value) {
                                     out += name + "=" + std::to_string(value.size()) + " ";
                                   });
  Reply(ret, out);
  return 0;
}
APIRET APIENTRY TestFilter(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret) {
  const std::string prefix = Arg(argc, argv, 0);
  std::string out, name, value;
  frame::RestartVariableEnumeration();
  while (frame::NextVar(name, value) == 0) {
    // Names are compared and reported in upper case, so the programs compared with T_PREFIX keep
    // to upper-case tails.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The dot leaves out simple variables, so that XY itself does not count as part of a stem.
    if (name.find('.') != std::string::npos && name.compare(0, prefix.size(), prefix) == 0)
      out += name + "=" + std::to_string(value.size()) + " ";
  }
  Reply(ret, out);
  return 0;
}

class ReginaPool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The functions below are registered only if loading succeeded, since a failed assertion
    // leaves this method.
    ASSERT_EQ(frame::RunLoad(nullptr), "0");
    RexxRegisterFunctionExe("T_FETCH", TestFetch);
    RexxRegisterFunctionExe("T_WHOLE", TestWhole);
    RexxRegisterFunctionExe("T_SET", TestSet);
    RexxRegisterFunctionExe("T_ENUM", TestEnum);
    RexxRegisterFunctionExe("T_LITERAL", TestLiteral);
    RexxRegisterFunctionExe("T_ITEM", TestItem);
    RexxRegisterFunctionExe("T_PREFIX", TestPrefix);
    RexxRegisterFunctionExe("T_FILTER", TestFilter);
  }

  // Runs the program and answers what it returns.
  static std::string Run(const std::string& program) {
    // The first entry is the program text; the second is where RexxStart may hand back a tokenised
    // form, which the caller has to free.
    RXSTRING instore[2] = {};
    instore[0].strptr = const_cast<char*>(program.c_str());
    instore[0].strlength = program.size();
    RXSTRING result{};
    SHORT rc = 0;
    // RXFUNCTION runs the program as a function, so it can return a string of its own choosing.
    const APIRET status = RexxStart(0, nullptr, "pooltest", instore, "SYSTEM", RXFUNCTION,
                                    nullptr, &rc, &result);
    RexxFreeMemory(instore[1].strptr);
    // A program that ends without a result gives "status" and the code, so a failed run shows up
    // as a readable mismatch. The text is copied before the result is freed.
    std::string text = result.strptr != nullptr ? std::string(result.strptr, result.strlength)
                                                : "status " + std::to_string(status);
    RexxFreeMemory(result.strptr);
    return text;
  }
};

// Flag 1 means that the variable was not set, and 4 that the value did not fit. The value must be
// shorter than the size: with 10, nine characters fit and ten do not, and then nothing is handed
// over. In the tail of S.J the variable j is replaced by ABC, while J5 is a symbol of its own and
// stays.
TEST_F(ReginaPool, FetchVarFlagsAndLimits) {
  struct Case {
    const char* program;
    const char* answer;
  } cases[] = {
      {"a = 'alpha'; return T_FETCH('a')", "0:alpha"},
      {"return T_FETCH('never.set')", "1:"},
      {"v = copies('x', 1023); return length(T_FETCH('v'))", "1025"},
      {"v = copies('x', 1024); return T_FETCH('v')", "4:"},
      {"v = copies('x', 20); return T_FETCH('v', 10)", "4:"},
      {"v = copies('x', 9); return T_FETCH('v', 10)", "0:xxxxxxxxx"},
      {"v = copies('x', 10); return T_FETCH('v', 10)", "4:"},
      {"j = 'ABC'; s.abc = 5; s.j5 = 6; return T_FETCH('s.j') T_FETCH('S.J5')", "0:5 0:6"},
      {"i = 7; s.7 = 'seven'; return T_FETCH('S.I')", "0:seven"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.program), c.answer) << c.program;
}

TEST_F(ReginaPool, FetchVarAllocReadsAnyLength) {
  EXPECT_EQ(Run("v = copies('y', 5000); return T_WHOLE('v')"), "0:5000");
  EXPECT_EQ(Run("v = copies('y', 100000); return T_WHOLE('v')"), "0:100000");
  // An unset variable gives an empty value, not its name as in a REXX expression. An empty name is
  // refused with 8 and gives no value at all.
  EXPECT_EQ(Run("return T_WHOLE('unset')"), "1:0");
  EXPECT_EQ(Run("return T_WHOLE('')"), "8:none");
}

TEST_F(ReginaPool, SetVarResolvesCompoundTails) {
  // With i = 3 the name S.i means S.3; symbol() resolves its tail in the same way and finds that
  // variable.
  EXPECT_EQ(Run("i = 3; call T_SET 'S.i', 'x'; return s.3 (symbol('S.I') = 'VAR')"), "x 1");
  EXPECT_EQ(Run("call T_SET 'lower', copies('z', 3000); return length(LOWER)"), "3000");
  // Setting the bare stem gives a value to tails that were not set themselves.
  EXPECT_EQ(Run("call T_SET 'S.', 'all'; return s.anything"), "all");
}

// Each program runs in a fresh interpreter, so no longer name set before has
// grown Regina's tail buffer.
TEST_F(ReginaPool, SetVarLiteralSetsLongNamesWholeAndOnlyThem) {
  // The first name has 2 + 1021 + 1 = 1024 characters and differs from k.a only by its last one,
  // so a shortened name would overwrite 'keep'. Literal means that tails are not replaced: 'k.i'
  // sets K.I although i is 3, but lower case is still folded. A name that is no valid symbol gives
  // 8 and sets nothing.
  struct Case {
    const char* program;
    const char* answer;
  } cases[] = {
      {"a = copies('T', 1021); k.a = 'keep'; rc = T_LITERAL('K.' || a || 'X', 'long');"
       " return rc k.a value('K.' || a || 'X')", "1 keep long"},
      {"t = copies('t', 5000); rc = T_LITERAL('K.' || t, 'v'); return rc length(k.tt) value('K.' || t)",
       "1 4 v"},
      {"t = copies('Q', 200000); call T_LITERAL 'S.' || t, 'x'; return value('S.' || t)", "x"},
      {"i = 3; call T_LITERAL 'k.i', 'x'; drop i; return k.3 k.i", "K.3 x"},
      {"k.x = 1; return T_LITERAL('K.A B', 'v') T_LITERAL('', 'v') k.x", "8 8 1"},
      {"k.1 = 'one'; call T_LITERAL 'K.', 'all'; return k.1 k.zz", "all all"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.program), c.answer) << c.program;
}

TEST_F(ReginaPool, EnumerationOfEmptyAndFullPools) {
  // 2 marks the end of the enumeration, which an empty pool reaches at once.
  EXPECT_EQ(Run("return T_ENUM()"), "end:2");
  // The numbers are lengths, so S.X=1 stands for the one character of the value 2. The parts are
  // searched for singly because the order is not fixed.
  const std::string listing = Run("a = 1; s.1 = copies('v', 4000); s.x = 2; return T_ENUM()");
  for (const char* part : {"A=1 ", "S.1=4000 ", "S.X=1 ", "end:2"})
    EXPECT_NE(listing.find(part), std::string::npos) << part << " in " << listing;
}

TEST_F(ReginaPool, AnItemIsSetInOrderEachVariableAsItsOwnSetWould) {
  // The cases cover resolved and literal tails, a repeated name where the last value stays, and a
  // stem set ahead of its own tail, which would lose its value in the other order. A bad name does
  // not keep the later pairs from being set.
  struct Case {
    const char* program;
    const char* answer;
  } cases[] = {
      {"i = 3; call T_ITEM 0, 'S.NAME.i', 'n', 'S.SIZE.i', 5, 'S.0', 1; return s.name.3 s.size.3 s.0",
       "n 5 1"},
      {"i = 3; call T_ITEM 1, 's.name.i', 'n', 'S.SIZE.I', 5;"
       " drop i; return s.name.i s.size.i s.name.3",
       "n 5 S.NAME.3"},
      {"call T_ITEM 0, 'S.A.1', 'first', 'S.B.1', 'x', 'S.A.1', 'last'; return s.a.1", "last"},
      {"call T_ITEM 1, 'K.', 'all', 'K.A.1', 'a'; return k.a.1 k.zz", "a all"},
      {"call T_ITEM 1, 'K.A B', 'bad', 'K.OK.1', 'ok'; return k.ok.1", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.program), c.answer) << c.program;
  // Many items of eight families, read back with their reads in between.
  EXPECT_EQ(Run("do i = 1 to 3000; call T_ITEM 0, 'S.A.'i, i, 'S.B.'i, -i, 'S.C.'i, 'c',"
                " 'S.D.'i, 'd', 'S.E.'i, 'e', 'S.F.'i, 'f', 'S.G.'i, 'g', 'S.H.'i, 'h'i, 'S.0', i; end;"
                " return s.0 s.a.1 s.b.2999 s.h.3000 s.a.3001"),
            "3000 1 -2999 h3000 S.A.3001");
}

// Regina gives each stem's variables one after another, whatever their
// hash: XY and YX (and their tails) share every hash bucket. The walk of a
// whole stem must find exactly what a walk of everything finds.
TEST_F(ReginaPool, AStemWalkFindsWhatTheWholeEnumerationFinds) {
  // The drop leaves a gap among the tails of YX, and the simple variables XY and YX have the same
  // names as stems but must not turn up in a stem walk.
  const std::string setup =
      "do i = 1 to 300; xy.i = i; yx.i = i; xy.n.i = i; yx.n.i = i; ab.i = i; ba.i = i; end;"
      " xy = 1; yx = 2; xy.ab = 3; yx.ba = 4; xy. = 'all'; drop yx.7;";
  // Names and values too long for the walk's buffers, in and out of the stem.
  const std::string long_ones =
      " t = copies('T', 400); xy.t = 'long name'; ab.t = 1; yx.8 = copies('v', 5000);"
      " ba.9 = copies('w', 3000);";
  for (const std::string& values : {std::string(), long_ones}) {
    // XY.N. is a prefix that reaches into the tail, and Q. has no variables, so both walks must
    // come back empty for it.
    for (const char* prefix : {"XY.", "YX.", "AB.", "BA.", "XY.N.", "Q."}) {
      // Both programs build the same pool from scratch. Comparing the whole strings checks the
      // order as well as the names and lengths.
      const std::string walked = Run(setup + values + " return T_PREFIX('" + prefix + "')");
      const std::string whole = Run(setup + values + " return T_FILTER('" + prefix + "')");
      EXPECT_TRUE(walked == whole) << prefix << values;
    }
  }
  // Two walks could agree on a wrong answer; this pins one long value to its full length.
  EXPECT_NE(Run(setup + long_ones + " return T_PREFIX('YX.')").find("YX.8=5000"), std::string::npos);
  // Inside a procedure that sees the stem through EXPOSE, and one that
  // exposes single tails only.
  for (const char* prefix : {"XY.", "YX."}) {
    // The procedure sees all of xy. but only two tails of yx., next to a yx.3 of its own, so a YX.
    // walk has to mix exposed and local variables. r is exposed to carry the answer out.
    const std::string procedure = setup +
                                  " call p; return r; p: procedure expose xy. yx.1 yx.2 r;"
                                  " yx.3 = 'local'; zz.1 = 1; r = T_@('" + prefix + "'); return";
    const auto with = [&](const char* function) {
      std::string program = procedure;
      // The "@" occurs once, and two characters before it the placeholder T_@ begins; those three
      // characters give way to the function's name.
      program.replace(program.find('@') - 2, 3, function);
      return Run(program);
    };
    EXPECT_TRUE(with("T_PREFIX") == with("T_FILTER")) << prefix;
    // Equality alone would also hold for two empty answers.
    EXPECT_NE(with("T_PREFIX"), "") << prefix;
  }
}

TEST_F(ReginaPool, TheInterpreterTellsItsVersion) {
  // A stem without variables is no error; the walk just hands over nothing.
  EXPECT_EQ(Run("return T_PREFIX('NONE.')"), "");
  EXPECT_TRUE(frame::InterpreterVersion().starts_with("REXX-Regina_")) << frame::InterpreterVersion();
}

TEST_F(ReginaPool, OutsideACallThePoolIsNotAvailable) {
  // Preset so the check below shows that a failed fetch clears the value and does not leave the
  // old one.
  std::string value = "x";
  // No REXX program is running at this point, so there is no variable pool to read from.
  EXPECT_EQ(frame::FetchVar("A", value), static_cast<unsigned>(RXSHV_NOAVL));
  EXPECT_EQ(value, "");
}

}  // namespace
