#include "frame/load_resets.h"

#include <cstring>

#include "frame/attach.h"

namespace frame {
namespace {

inline constexpr std::size_t kCoordTitleOffset = 1066;
inline constexpr std::size_t kCoordTitleSize = 1024;
inline constexpr std::size_t kCoordHandleOffset = 2090;

}  // namespace

// The subsystem that owns one of these pieces of state defines its reset
// beside the state; these stand in while a build has no such subsystem.
[[gnu::weak]] void ResetSearchCase() {}

[[gnu::weak]] void ForgetSavedLocalStems() {}

[[gnu::weak]] void ResetValidationMessages() {}

void ClearCoordinateWindow() {
  void* block = Shared().hook_block;
  if (block == nullptr) return;
  // The hook block is copied in and out whole, as every user of it does.
  char copy[kHookBlockSize];
  std::memcpy(copy, block, sizeof copy);
  std::memset(copy + kCoordTitleOffset, 0, kCoordTitleSize);
  std::memset(copy + kCoordHandleOffset, 0, 4);
  std::memcpy(block, copy, sizeof copy);
}

}  // namespace frame
