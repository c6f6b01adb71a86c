#pragma once
// Saved local stems: a block of (name, value) pairs of the caller's stem
// variables, kept in the process or written to a file as the same image.
//
// Block image: each pair is the upper-cased name and the value, each
// zero-terminated; an empty name ends the pairs; zero bytes fill the block
// to its size, 1024 bytes at first and grown to the used size + the new
// pair + 1027 whenever fewer than pair + 3 bytes are free.
#include <optional>
#include <string>
#include <string_view>

namespace stemlists {

inline constexpr std::size_t kSavedBlockStart = 1024;

// Words of a stem list ("A B"): a name qualifies when it begins with one of
// them (a plain prefix: A also takes AB.1). An empty list takes every name.
class StemSelection {
 public:
  explicit StemSelection(std::string_view list);
  bool Takes(std::string_view name) const;

 private:
  std::string words_;
  bool all_;
};

// The block image of the caller's qualifying stem variables.
std::string SaveStems(const StemSelection& selection);
// Sets the qualifying variables of a block image, each stem's own value
// before its other variables; never reads past the image.
void RestoreStems(std::string_view block, const StemSelection& selection);

// The process's saved block; nullopt when nothing was saved.
void KeepSavedBlock(std::string block);
std::optional<std::string> SavedBlock();

}  // namespace stemlists
