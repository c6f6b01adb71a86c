#include "frame/load_resets.h"

#include <cstring>

#include "frame/attach.h"

namespace frame {
namespace {

inline constexpr std::size_t kCoordTitleOffset = 1066;
inline constexpr std::size_t kCoordTitleSize = 1024;
inline constexpr std::size_t kCoordHandleOffset = 2090;

}  // namespace

// A subsystem that owns one of these pieces of state makes its function here
// call into it; until then there is nothing of it to reset.
void ResetSearchCase() {}

void ForgetSavedLocalStems() {}

void ResetValidationMessages() {}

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
