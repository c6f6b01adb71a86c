#include "frame/variables.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "frame/interpreter.h"
#include "frame/limits.h"
#include "frame/rexx.h"
#include "platform/text.h"

namespace frame {
namespace {

inline constexpr std::size_t kFetchLimit = kVariableBufferSize - 1;

RXSTRING Counted(const char* text, std::size_t length) {
  RXSTRING s;
  s.strlength = length;
  s.strptr = const_cast<char*>(text);
  return s;
}

// One request to the pool; RXSHV_NOAVL without one.
unsigned Request(SHVBLOCK& block) {
  const VariablePoolFn pool = Interpreter().variable_pool;
  if (pool == nullptr) return RXSHV_NOAVL;
  block.shvnext = nullptr;
  block.shvret = 0;
  if (pool(&block) == static_cast<APIRET>(RXSHV_NOAVL)) return RXSHV_NOAVL;
  if ((block.shvret & RXSHV_MEMFL) != 0) RefuseCall("out of memory");
  return block.shvret;
}

// Takes a block the interpreter allocated for an answer, releasing it.
std::string TakeAllocated(RXSTRING& answer) {
  std::string text;
  if (answer.strptr != nullptr) text.assign(answer.strptr, answer.strlength);
  FreeInterpreterMemory(answer.strptr);
  answer.strptr = nullptr;
  return text;
}

unsigned Set(std::string_view name, std::string_view value, UCHAR code) {
  if (value.size() > kValueLimit) RefuseCall(kValueTooLong);
  SHVBLOCK block{};
  block.shvname = Counted(name.data(), name.size());
  block.shvvalue = Counted(value.data(), value.size());
  block.shvnamelen = name.size();
  block.shvvaluelen = value.size();
  block.shvcode = code;
  return Request(block);
}

}  // namespace

unsigned SetVar(std::string_view name, std::string_view value) {
  return Set(name, value, RXSHV_SYSET);
}

unsigned SetVarLiteral(std::string_view name, std::string_view value) {
  return Set(platform::AsciiUpper(name), value, RXSHV_SET);
}

unsigned FetchVar(std::string_view name, std::string& value, std::size_t size) {
  const std::size_t limit = std::min(size > 0 ? size - 1 : 0, kFetchLimit);
  // Regina flags a value as cut when it fills the whole buffer, so it is
  // given room for one more character and anything longer than the limit
  // counts as cut here.
  char buffer[kVariableBufferSize + 1] = "";
  SHVBLOCK block{};
  block.shvname = Counted(name.data(), name.size());
  block.shvvalue = Counted(buffer, limit + 1);
  block.shvnamelen = name.size();
  block.shvvaluelen = limit + 1;
  block.shvcode = RXSHV_SYFET;
  unsigned flags = Request(block);
  const std::size_t length = std::min(static_cast<std::size_t>(block.shvvaluelen),
                                      static_cast<std::size_t>(block.shvvalue.strlength));
  if (flags == 0 && length > limit) flags = RXSHV_TRUNC;
  value.clear();
  if (flags == 0) value.assign(buffer, length);
  return flags;
}

// Regina reports the cut length, not the full one, for a value that does
// not fit a buffer; so the pool is asked to allocate the value itself.
unsigned FetchVarAlloc(std::string_view name, std::optional<std::string>& value) {
  SHVBLOCK block{};
  block.shvname = Counted(name.data(), name.size());
  block.shvnamelen = name.size();
  block.shvcode = RXSHV_SYFET;
  const unsigned flags = Request(block);
  const std::string text = TakeAllocated(block.shvvalue);
  value.reset();
  if (flags == 0) value = text;
  if (flags == RXSHV_NEWV) value = std::string();
  return flags;
}

unsigned NextVar(std::string& name, std::string& value) {
  SHVBLOCK block{};
  block.shvcode = RXSHV_NEXTV;
  const unsigned flags = Request(block);
  name = TakeAllocated(block.shvname);
  value = TakeAllocated(block.shvvalue);
  if (flags != 0) {
    name.clear();
    value.clear();
  }
  return flags;
}

void RestartVariableEnumeration() {
  std::string ignored;
  FetchVar("", ignored);
}

std::string InterpreterVersion() {
  // Never destroyed: package threads may ask while the process exits.
  static std::mutex& lock = *new std::mutex;
  static std::string& known = *new std::string;  // empty until asked inside a call
  const std::lock_guard<std::mutex> hold(lock);
  if (!known.empty()) return known;
  static const char kName[] = "VERSION";
  SHVBLOCK block{};
  block.shvname = Counted(kName, sizeof kName - 1);
  block.shvnamelen = sizeof kName - 1;
  block.shvcode = RXSHV_PRIV;
  if (Request(block) == RXSHV_NOAVL) return {};
  known = TakeAllocated(block.shvvalue);
  return known;
}

namespace {

// A walk asks for several variables per request, each into buffers of its
// own; a name or value that does not fit is read again whole. The batches
// grow from a few: blocks past the end still cost the interpreter a step.
constexpr std::size_t kFirstNextBatch = 4;
constexpr std::size_t kNextBatch = 64;
constexpr std::size_t kNextNameRoom = 256;
constexpr std::size_t kNextValueRoom = 1024;

// Asks for the next kNextBatch variables into `room`. The enumeration
// state stays with the interpreter between requests of NEXTV alone.
void RequestNextBatch(std::vector<SHVBLOCK>& blocks, char* room) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SHVBLOCK& block = blocks[i];
    block = SHVBLOCK{};
    char* name = room + i * (kNextNameRoom + kNextValueRoom);
    block.shvname = Counted(name, kNextNameRoom);
    block.shvnamelen = kNextNameRoom;
    block.shvvalue = Counted(name + kNextNameRoom, kNextValueRoom);
    block.shvvaluelen = kNextValueRoom;
    block.shvcode = RXSHV_NEXTV;
    block.shvnext = i + 1 < blocks.size() ? &blocks[i + 1] : nullptr;
  }
  const VariablePoolFn pool = Interpreter().variable_pool;
  if (pool == nullptr || pool(blocks.data()) == static_cast<APIRET>(RXSHV_NOAVL)) {
    blocks.front().shvret = RXSHV_NOAVL;
  }
}

enum class Walk { kMore, kDone, kCut };

using Found = std::vector<std::pair<std::string, std::string>>;

// A walk for `prefix` that has met `inside` its variables: whether the
// enumerated name (upper-cased here when compound) is one of them, and
// whether the walk is over.
struct PrefixWalk {
  std::string_view prefix;
  bool grouped;
  bool inside = false;

  // kMore with *taken true for a variable of the prefix, kDone once a
  // grouped walk is past them.
  Walk Look(std::string& name, bool* taken) {
    const bool compound = name.find('.') != std::string::npos;
    if (compound) platform::CharUpper(name);
    *taken = compound && name.compare(0, prefix.size(), prefix) == 0;
    if (!*taken) return inside && grouped ? Walk::kDone : Walk::kMore;
    inside = true;
    return Walk::kMore;
  }
};

// What one answered block means: kCut when a variable of the prefix came
// cut, so that the walk must be made again with whole names and values.
Walk TakeBlock(const SHVBLOCK& block, PrefixWalk& walk, Found& found) {
  if ((block.shvret & ~unsigned{RXSHV_TRUNC}) != 0) return Walk::kDone;  // the end, or no pool
  std::string name(block.shvname.strptr,
                   std::min<std::size_t>(block.shvname.strlength, kNextNameRoom));
  bool taken = false;
  const Walk next = walk.Look(name, &taken);
  if (!taken) return next;
  if ((block.shvret & RXSHV_TRUNC) != 0) return Walk::kCut;
  found.emplace_back(std::move(name),
                     std::string(block.shvvalue.strptr,
                                 std::min<std::size_t>(block.shvvalue.strlength, kNextValueRoom)));
  return Walk::kMore;
}

// The variables of `prefix`, asked for in batches; nothing when one came cut.
std::optional<Found> WalkInBatches(std::string_view prefix, bool grouped) {
  std::vector<SHVBLOCK> blocks;
  std::vector<char> room;
  Found found;
  PrefixWalk walk{prefix, grouped};
  RestartVariableEnumeration();
  for (std::size_t size = kFirstNextBatch;; size = std::min(size * 2, kNextBatch)) {
    blocks.resize(size);
    room.resize(size * (kNextNameRoom + kNextValueRoom));
    RequestNextBatch(blocks, room.data());
    for (const SHVBLOCK& block : blocks) {
      const Walk next = TakeBlock(block, walk, found);
      if (next == Walk::kCut) return std::nullopt;
      if (next == Walk::kDone) return found;
    }
  }
}

// The same, one variable per request, every name and value whole.
Found WalkWhole(std::string_view prefix, bool grouped) {
  Found found;
  PrefixWalk walk{prefix, grouped};
  RestartVariableEnumeration();
  std::string name, value;
  while (NextVar(name, value) == 0) {
    bool taken = false;
    if (walk.Look(name, &taken) == Walk::kDone) break;
    if (taken) found.emplace_back(std::move(name), std::move(value));
  }
  return found;
}

}  // namespace

void ForEachVariableWithPrefix(std::string_view prefix,
                               const std::function<void(std::string&, std::string&)>& each) {
  // Only a stem's name ends at its first dot; "A.B." is part of stem A,
  // whose tails come in hash order.
  const bool whole_stem = prefix.find('.') == prefix.size() - 1;
  const bool grouped = whole_stem && InterpreterVersion().starts_with("REXX-Regina");
  std::optional<Found> found;
  if (prefix.size() < kNextNameRoom) found = WalkInBatches(prefix, grouped);
  if (!found) found = WalkWhole(prefix, grouped);
  // Handed over only now: `each` may ask the pool, which ends an enumeration.
  for (auto& [name, value] : *found) each(name, value);
}

}  // namespace frame
