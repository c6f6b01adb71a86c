// Variable access against a scripted variable pool: what each operation
// asks of the pool and what it makes of the answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "frame/interpreter.h"
#include "frame/limits.h"
#include "frame/stem_writer.h"
#include "frame/variables.h"

namespace {

// A pool with variables, answering as Regina does: a too-small buffer gets
// the value cut and RXSHV_TRUNC, a null buffer gets a new block.
struct FakePool {
  // Names are kept exactly as they arrive, so any upper-casing seen in a test was done before the
  // request. The map's order also fixes the order of enumeration.
  std::map<std::string, std::string> vars;
  // A copy of the block as it came in, taken before it is answered. Its pointers still lead to the
  // caller's memory, so after the call the tests look only at codes and lengths.
  SHVBLOCK last{};
  std::string last_name;
  // Meaningful only while enumerating is true.
  std::map<std::string, std::string>::iterator cursor;
  bool enumerating = false;
  std::vector<std::string> requests;  // "code name" of each block, in order
};
// The callback receives nothing but the block, so the pool of the running test is reached through
// this pointer, which SetUp sets.
FakePool* pool = nullptr;

// Fills one string of a block. With a room of 10, a text of 20 bytes leaves the first 10 and the
// truncation flag. The flag is added to the others, so an unset variable can be reported as new
// and truncated at once.
void Answer(RXSTRING& target, ULONG& room, const std::string& text, UCHAR& ret) {
  if (target.strptr == nullptr) {
    // The extra byte keeps the request above zero for an empty text, as malloc(0) may return null.
    // No terminator is written; the length alone marks the end.
    target.strptr = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(target.strptr, text.data(), text.size());
    target.strlength = room = text.size();
    return;
  }
  const std::size_t n = std::min<std::size_t>(text.size(), room);
  std::memcpy(target.strptr, text.data(), n);
  target.strlength = n;
  if (n < text.size()) ret |= RXSHV_TRUNC;
}

// Records the request first and answers it afterwards, so a refused one is on record too. Codes
// without a case, such as the plain fetch, are recorded and leave the flags as they were.
APIRET AnswerBlock(PSHVBLOCK block) {
  pool->last = *block;
  // A block without a name, as when the next variable is asked for, leaves the previous name in
  // place, and the record then shows that one.
  if (block->shvname.strptr != nullptr)
    pool->last_name.assign(block->shvname.strptr, block->shvname.strlength);
  // Any other request ends an enumeration, so the next one starts again at the first variable.
  if (block->shvcode != RXSHV_NEXTV) pool->enumerating = false;
  pool->requests.push_back(std::to_string(block->shvcode) + " " + pool->last_name);
  if (pool->last_name == "NOMEMORY") return block->shvret |= RXSHV_MEMFL;
  switch (block->shvcode) {
    case RXSHV_PRIV:
      if (pool->last_name == "VERSION")
        Answer(block->shvvalue, block->shvvaluelen, "REXX-Regina_3.6 5.00 31 Dec 2011", block->shvret);
      break;
    case RXSHV_SYSET:
    case RXSHV_SET:
      pool->vars[pool->last_name] = std::string(block->shvvalue.strptr, block->shvvalue.strlength);
      break;
    case RXSHV_SYFET: {
      auto it = pool->vars.find(pool->last_name);
      if (it == pool->vars.end()) {
        // An unset variable has its own name as its value, as in Rexx; only this flag tells it
        // from one that was set to that text.
        block->shvret |= RXSHV_NEWV;
        Answer(block->shvvalue, block->shvvaluelen, pool->last_name, block->shvret);
      } else {
        Answer(block->shvvalue, block->shvvaluelen, it->second, block->shvret);
      }
      break;
    }
    case RXSHV_NEXTV:
      if (!pool->enumerating) pool->cursor = pool->vars.begin(), pool->enumerating = true;
      if (pool->cursor == pool->vars.end()) {
        block->shvret |= RXSHV_LVAR;
        break;
      }
      Answer(block->shvname, block->shvnamelen, pool->cursor->first, block->shvret);
      Answer(block->shvvalue, block->shvvaluelen, pool->cursor->second, block->shvret);
      ++pool->cursor;
      break;
  }
  return block->shvret;
}

// A chain is answered block by block, as Regina answers it.
APIRET APIENTRY FakeVariablePool(PSHVBLOCK block) {
  // The flags of all blocks are combined, so a failure anywhere in the chain shows in the result.
  APIRET flags = 0;
  for (; block != nullptr; block = block->shvnext) flags |= AnswerBlock(block);
  return flags;
}

// Installs the scripted pool in the interpreter state, which is global, and takes it out again, so
// that no later test calls into a pool that is gone.
class Variables : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = &fake;
    frame::Interpreter().variable_pool = FakeVariablePool;
  }
  void TearDown() override { frame::Interpreter().variable_pool = nullptr; }
  FakePool fake;
};

// Names longer than 1023 bytes must arrive uncut, hence the check that no variable of the
// shortened name exists. The literal form differs in two ways: it sends RXSHV_SET, and its name
// arrives in upper case.
TEST_F(Variables, SetsSendTheNameWhole) {
  const std::string value(5000, 'v');
  EXPECT_EQ(frame::SetVar(std::string(1100, 'N'), value), 0u);
  EXPECT_EQ(fake.last.shvcode, RXSHV_SYSET);
  EXPECT_EQ(fake.last.shvnamelen, 1100u);
  EXPECT_EQ(fake.vars[std::string(1100, 'N')], value);
  EXPECT_EQ(fake.vars.count(std::string(1023, 'N')), 0u);
  EXPECT_EQ(frame::SetVarLiteral("k." + std::string(3000, 't'), "x"), 0u);
  EXPECT_EQ(fake.last.shvcode, RXSHV_SET);
  EXPECT_EQ(fake.vars["K." + std::string(3000, 'T')], "x");
}

// Both end the running call as refused; the pool never sees the value.
TEST_F(Variables, ValuesTooLongAndAPoolOutOfMemoryRefuseTheCall) {
  const char small[] = "v";
  // Never read: the length is refused first.
  const std::string_view huge(small, frame::kValueLimit + 1);
  EXPECT_THROW(frame::SetVar("BIG", huge), frame::RefusedCall);
  EXPECT_THROW(frame::SetVarLiteral("S.BIG", huge), frame::RefusedCall);
  // The name is still empty, which shows that neither oversized value led to a request.
  EXPECT_EQ(fake.last_name, "");
  std::optional<std::string> value;
  EXPECT_THROW(frame::FetchVarAlloc("NOMEMORY", value), frame::RefusedCall);
  EXPECT_THROW(frame::SetVar("NOMEMORY", "x"), frame::RefusedCall);
}

// One byte of the given size is not available to the value: 1023 bytes fit in 1024 but 1024 do
// not, and 20 fit in 21. The value starts as "sentinel" to prove that it is emptied on failure.
// For an unset variable the name sent by the pool is dropped as well.
TEST_F(Variables, FetchVarIsEmptyOnEveryNonZeroFlag) {
  fake.vars = {{"A", "alpha"}, {"L1023", std::string(1023, 'x')}, {"L1024", std::string(1024, 'y')},
               {"L20", std::string(20, 'z')}};
  struct Case {
    const char* name;
    std::size_t size;
    unsigned flags;
    std::string value;
  } cases[] = {
      {"A", 1024, 0, "alpha"},
      {"UNSET", 1024, RXSHV_NEWV, ""},
      {"L1023", 1024, 0, std::string(1023, 'x')},
      {"L1024", 1024, RXSHV_TRUNC, ""},
      {"L20", 10, RXSHV_TRUNC, ""},
      {"L20", 21, 0, std::string(20, 'z')},
      {"L1023", 5000, 0, std::string(1023, 'x')},
  };
  for (const Case& c : cases) {
    std::string value = "sentinel";
    EXPECT_EQ(frame::FetchVar(c.name, value, c.size), c.flags) << c.name << " in " << c.size;
    EXPECT_EQ(value, c.value) << c.name << " in " << c.size;
    EXPECT_EQ(fake.last.shvcode, RXSHV_SYFET);
  }
}

TEST_F(Variables, FetchVarAllocReadsWholeValues) {
  fake.vars = {{"BIG", std::string(70000, 'b')}};
  std::optional<std::string> value;
  EXPECT_EQ(frame::FetchVarAlloc("BIG", value), 0u);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->size(), 70000u);
  // The second call reuses the filled variable. An unset name must leave an empty string there,
  // neither the old 70000 bytes nor an absent value.
  EXPECT_EQ(frame::FetchVarAlloc("UNSET", value), static_cast<unsigned>(RXSHV_NEWV));
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, "");
}

TEST_F(Variables, NextVarDeliversWholeNamesAndValuesThenTheEnd) {
  fake.vars = {{"S.1", "one"}, {std::string(2000, 'K'), std::string(3000, 'w')}};
  frame::RestartVariableEnumeration();
  std::string name, value;
  std::map<std::string, std::string> seen;
  while (frame::NextVar(name, value) == 0) seen[name] = value;
  EXPECT_EQ(seen, fake.vars);
  // The call that reports the end also empties both strings, so the last variable does not linger
  // in them.
  EXPECT_EQ(name, "");
  EXPECT_EQ(value, "");
}

// On Regina 3.6 each set of an item of several families is followed by
// reads of the same name, the way it was set, all in one request.
TEST_F(Variables, AnItemGoesInOneChainWithReadsAfterEachSet) {
  // The lower-case item carries the literal flag, so it is set with code 0 and read with code 1
  // under its upper-cased name. The others use codes 3 and 4.
  const std::vector<frame::ItemVariable> item = {
      {"S.NAME.1", "n"}, {"S.SIZE.1", "5"}, {"S.DATE.1", "d"}, {"s.x.1", "x", true}, {"S.0", "1"}};
  EXPECT_EQ(frame::CountTailFamilies(item), 5u);
  // The family count passed in decides the reads: 4 gives two after each set.
  frame::SetItemVariables(item, 4);
  // Whatever was asked before the first set, such as the interpreter's version, is dropped, so the
  // comparison starts at the chain itself.
  fake.requests.erase(fake.requests.begin(),
                      std::find(fake.requests.begin(), fake.requests.end(), "3 S.NAME.1"));
  const std::vector<std::string> expected = {
      "3 S.NAME.1", "4 S.NAME.1", "4 S.NAME.1", "3 S.SIZE.1", "4 S.SIZE.1", "4 S.SIZE.1",
      "3 S.DATE.1", "4 S.DATE.1", "4 S.DATE.1", "0 S.X.1",    "1 S.X.1",    "1 S.X.1",
      "3 S.0",      "4 S.0",      "4 S.0"};
  EXPECT_EQ(fake.requests, expected);
  EXPECT_EQ(fake.vars["S.NAME.1"], "n");
  EXPECT_EQ(fake.vars["S.X.1"], "x");
  // One family, or one variable of a stem: no reads.
  fake.requests.clear();
  frame::SetItemVariables({{"L.1", "a"}, {"L.2", "b"}, {"M.A", "c"}});
  EXPECT_EQ(fake.requests, (std::vector<std::string>{"3 L.1", "3 L.2", "3 M.A"}));
}

TEST(StemWriter, ReadsOnlyWhereTheInterpreterNeedsThem) {
  // One family needs no reads; from two on, these pairs are half the count rounded up, so 3 gives
  // 2 and 9 gives 5.
  const std::pair<std::size_t, std::size_t> reads[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {8, 4}, {9, 5}};
  for (const auto& [families, count] : reads) EXPECT_EQ(frame::ReadsAfterSet(families), count);
  // Regina needs the reads up to 3.6 and not from 3.7 on. The parts are compared as numbers, or
  // 3.10 would rank below 3.7. Another interpreter or an empty version counts as needing them.
  const std::pair<const char*, bool> versions[] = {
      {"REXX-Regina_3.6 5.00 31 Dec 2011", true}, {"REXX-Regina_3.6(MT) 5.00 31 Dec 2011", true},
      {"REXX-Regina_2.2 4.80", true},            {"REXX-Regina_3.7 5.00 14 Oct 2012", false},
      {"REXX-Regina_3.10 5.00", false},          {"REXX-Regina_4.0", false},
      {"REXX-ooRexx_4.2.0", true},               {"", true}};
  for (const auto& [version, needs] : versions)
    EXPECT_EQ(frame::VersionNeedsReadsAfterSets(version), needs) << version;
}

// The outputs start filled to show that they are cleared. The optional ends up absent here,
// whereas an unset variable in a working pool gives an empty string.
TEST(VariablesWithoutPool, EveryOperationAnswersNotAvailable) {
  frame::Interpreter().variable_pool = nullptr;
  std::string value = "x", name = "y";
  std::optional<std::string> whole = "z";
  EXPECT_EQ(frame::SetVar("A", "1"), static_cast<unsigned>(RXSHV_NOAVL));
  EXPECT_EQ(frame::FetchVar("A", value), static_cast<unsigned>(RXSHV_NOAVL));
  EXPECT_EQ(frame::FetchVarAlloc("A", whole), static_cast<unsigned>(RXSHV_NOAVL));
  EXPECT_EQ(frame::NextVar(name, value), static_cast<unsigned>(RXSHV_NOAVL));
  EXPECT_EQ(value, "");
  EXPECT_EQ(name, "");
  EXPECT_FALSE(whole.has_value());
}

}  // namespace
