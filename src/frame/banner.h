#pragma once
#include <string_view>

namespace frame {

// The package banner: the caption of the package's message boxes and the
// start of its version text.
inline constexpr std::string_view kBanner = "KORVAN Version 6.05";
inline constexpr std::string_view kVersionText =
    "KORVAN Version 6.05 - REXX functions for Linux";

}  // namespace frame
