/*
 * Copies the caller's stem variables into one block of zero-terminated texts and sets them again
 * from such a block. SaveStems walks the caller's variables, filters them by StemSelection and
 * packs them through BlockWriter; RestoreStems cuts the block back into pairs and hands them over
 * as one batch. The process keeps at most one block, behind a mutex, and keeping a new one
 * replaces the last. SavedBlock gives out a copy, so a restore needs no lock.
 */
#include "stemlists/savedstems.h"

#include <mutex>
#include <vector>

#include "frame/load_resets.h"
#include "frame/stem_writer.h"
#include "frame/variables.h"
#include "platform/text.h"
#include "stemlists/record.h"

namespace stemlists {
namespace {

constexpr std::size_t kGrowthRoom = 1027;

struct SavedState {
  std::mutex lock;  // threads of the package's own scripts share the block
  std::optional<std::string> block;
};

SavedState& Saved() {
  // Never destroyed: at process end a thread may still use it.
  static SavedState& state = *new SavedState;
  return state;
}

class BlockWriter {
 public:
  BlockWriter() : block_(kSavedBlockStart, '\0') {}
  void Add(std::string_view name, std::string_view value) {
    name = UpToNul(name);
    value = UpToNul(value);
    const std::size_t pair = name.size() + value.size();
    // The 3 covers two terminators and the zero byte of the empty name that ends the pairs. In an
    // unused block a 3-byte name with a 1100-byte value needs 1106 bytes, more than 1024, so the
    // block grows to 0 + 1103 + 1027 = 2130.
    if (block_.size() - used_ < pair + 3) block_.resize(used_ + pair + kGrowthRoom, '\0');
    block_.replace(used_, name.size(), name);
    used_ += name.size() + 1;
    block_.replace(used_, value.size(), value);
    used_ += value.size() + 1;
  }
  std::string Take() { return std::move(block_); }

 private:
  std::string block_;
  std::size_t used_ = 0;
};

std::string_view Text(std::string_view block, std::size_t& at) {
  const std::size_t end = std::min(block.find('\0', at), block.size());
  const std::string_view text = block.substr(at, end - at);
  at = end + 1;
  return text;
}

bool IsStemName(std::string_view name) { return name.find('.') == name.size() - 1; }

}  // namespace

StemSelection::StemSelection(std::string_view list)
    : words_(platform::AsciiUpper(list)), all_(list.empty()) {
  // The added blank gives the last word an end too, so the search in Takes finds one for each
  // word. A list of blanks alone is not empty and takes no name.
  words_ += ' ';
}

bool StemSelection::Takes(std::string_view name) const {
  if (all_) return true;
  std::size_t at = 0;
  while (at < words_.size()) {
    const std::size_t end = words_.find(' ', at);
    const std::string_view word = std::string_view(words_).substr(at, end - at);
    if (!word.empty() && name.substr(0, word.size()) == word) return true;
    at = end + 1;
  }
  return false;
}

std::string SaveStems(const StemSelection& selection) {
  BlockWriter writer;
  frame::RestartVariableEnumeration();
  std::string name, value;
  while (frame::NextVar(name, value) == 0) {
    platform::CharUpper(name);
    // In REXX a variable without a value yields its own name; saving that would turn it into a set
    // one on restore.
    if (name.find('.') == std::string::npos || name == value || !selection.Takes(name)) continue;
    writer.Add(name, value);
  }
  return writer.Take();
}

void RestoreStems(std::string_view block, const StemSelection& selection) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  for (std::size_t at = 0; at < block.size();) {
    const std::string_view name = Text(block, at);
    if (name.empty()) break;
    const std::string_view value = at < block.size() ? Text(block, at) : std::string_view();
    if (selection.Takes(name)) pairs.emplace_back(name, value);
  }
  std::vector<frame::ItemVariable> sets;
  sets.reserve(pairs.size());
  // Assigning a stem in REXX resets its compound variables, so setting A. after A.1 would wipe
  // A.1.
  for (const auto& [name, value] : pairs)
    if (IsStemName(name)) sets.push_back({std::string(name), std::string(value), true});
  for (const auto& [name, value] : pairs)
    if (!IsStemName(name)) sets.push_back({std::string(name), std::string(value), true});
  frame::SetItemVariables(sets);
}

void KeepSavedBlock(std::string block) {
  SavedState& state = Saved();
  const std::lock_guard<std::mutex> guard(state.lock);
  state.block = std::move(block);
}

std::optional<std::string> SavedBlock() {
  SavedState& state = Saved();
  const std::lock_guard<std::mutex> guard(state.lock);
  return state.block;
}

}  // namespace stemlists

namespace frame {

// A new load starts with nothing saved.
void ForgetSavedLocalStems() {
  stemlists::SavedState& state = stemlists::Saved();
  const std::lock_guard<std::mutex> guard(state.lock);
  state.block.reset();
}

}  // namespace frame
