#include "frame/stem_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <string_view>
#include <utility>

#include "frame/interpreter.h"
#include "frame/limits.h"
#include "frame/rexx.h"
#include "frame/variables.h"
#include "platform/text.h"

namespace frame {
namespace {

// A very large item (a restored stem) goes in chains of this many sets.
constexpr std::size_t kSetsPerChain = 512;

RXSTRING Counted(const char* text, std::size_t length) {
  RXSTRING s;
  s.strlength = length;
  s.strptr = const_cast<char*>(text);
  return s;
}

// A tail family: the tail with each run of digits taken as one mark, so
// NAME.1 and NAME.27 are one family and SIZE.1 another.
std::string FamilyOf(std::string_view tail) {
  std::string family;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const bool digit = tail[i] >= '0' && tail[i] <= '9';
    if (!digit) family += tail[i];
    else if (i == 0 || tail[i - 1] < '0' || tail[i - 1] > '9') family += '#';
  }
  return family;
}

// Sends one chain; a pool out of memory refuses the call.
void SendChain(std::vector<SHVBLOCK>& chain) {
  const VariablePoolFn pool = Interpreter().variable_pool;
  if (pool == nullptr || chain.empty()) return chain.clear();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    chain[i].shvnext = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    chain[i].shvret = 0;
  }
  const bool answered = pool(chain.data()) != static_cast<APIRET>(RXSHV_NOAVL);
  bool out_of_memory = false;
  for (const SHVBLOCK& block : chain) out_of_memory |= answered && (block.shvret & RXSHV_MEMFL) != 0;
  chain.clear();
  if (out_of_memory) RefuseCall("out of memory");
}

SHVBLOCK Block(const std::string& name, const char* value, std::size_t length, UCHAR code) {
  SHVBLOCK block{};
  block.shvname = Counted(name.data(), name.size());
  block.shvnamelen = name.size();
  block.shvvalue = Counted(value, length);
  block.shvvaluelen = length;
  block.shvcode = code;
  return block;
}

}  // namespace

std::size_t ReadsAfterSet(std::size_t families) {
  return families < 2 ? 0 : (families + 1) / 2;
}

bool VersionNeedsReadsAfterSets(std::string_view version) {
  constexpr std::string_view kRegina = "REXX-Regina_";
  int major = 0, minor = 0;
  if (!version.starts_with(kRegina) ||
      std::sscanf(std::string(version.substr(kRegina.size())).c_str(), "%d.%d", &major, &minor) != 2) {
    return true;  // another interpreter's tables are not known; the reads cost little
  }
  return major < 3 || (major == 3 && minor < 7);
}

bool InterpreterNeedsReadsAfterSets() {
  // 0 not asked yet, 1 yes, 2 no.
  static std::atomic<int> answer{0};
  if (const int known = answer.load(std::memory_order_relaxed); known != 0) return known == 1;
  const std::string version = InterpreterVersion();
  if (version.empty()) return true;  // not known yet
  const bool needs = VersionNeedsReadsAfterSets(version);
  answer.store(needs ? 1 : 2, std::memory_order_relaxed);
  return needs;
}

std::size_t CountTailFamilies(const std::vector<ItemVariable>& variables) {
  std::vector<std::pair<std::string, std::string>> families;  // stem, family
  for (const ItemVariable& v : variables) {
    const std::size_t dot = v.name.find('.');
    if (dot == std::string::npos) continue;
    families.emplace_back(platform::AsciiUpper(v.name.substr(0, dot)),
                          FamilyOf(std::string_view(v.name).substr(dot + 1)));
  }
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  std::size_t most = 0;
  for (std::size_t i = 0, run = 0; i < families.size(); ++i) {
    run = i > 0 && families[i].first == families[i - 1].first ? run + 1 : 1;
    most = std::max(most, run);
  }
  return most;
}

void SetItemVariables(const std::vector<ItemVariable>& variables, std::size_t families,
                      bool tails_literal) {
  const std::size_t reads = InterpreterNeedsReadsAfterSets() ? ReadsAfterSet(families) : 0;
  // The reads land here; their values are never looked at. Each names the
  // variable just set, the way it was set, so that it finds it first in its
  // chain and meets no collision.
  char ignored[16];
  std::vector<SHVBLOCK> chain;
  chain.reserve(std::min(variables.size(), kSetsPerChain) * (reads + 1));
  std::deque<std::string> upper;  // literal names, upper-cased; never moved
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const ItemVariable& v = variables[i];
    if (v.value.size() > kValueLimit) {
      SendChain(chain);
      RefuseCall(kValueTooLong);
    }
    if (v.literal) upper.push_back(platform::AsciiUpper(v.name));
    const std::string& name = v.literal ? upper.back() : v.name;
    chain.push_back(Block(name, v.value.data(), v.value.size(), v.literal ? RXSHV_SET : RXSHV_SYSET));
    for (std::size_t r = 0; r < reads; ++r)
      chain.push_back(Block(name, ignored, sizeof ignored,
                            v.literal || tails_literal ? RXSHV_FETCH : RXSHV_SYFET));
    if ((i + 1) % kSetsPerChain == 0) {
      SendChain(chain);
      upper.clear();
    }
  }
  SendChain(chain);
}

void SetItemVariables(const std::vector<ItemVariable>& variables) {
  SetItemVariables(variables, CountTailFamilies(variables));
}

}  // namespace frame
