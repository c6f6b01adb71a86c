#pragma once
// A tone of the original system's Beep: the X bell at the given pitch and
// duration when a display can be opened, else the bell of the controlling
// terminal. Either way the call lasts the duration.
#include <cstdint>

namespace platform {

// The frequencies a tone may have, in hertz.
inline constexpr std::uint32_t kBeepLowestFrequency = 37;
inline constexpr std::uint32_t kBeepHighestFrequency = 32767;

// False, at once and without a sound, for a frequency outside the range;
// else true after the tone, also when neither bell could be reached (the
// wait still takes place, so that tones played in turn keep their rhythm).
bool Beep(std::uint32_t frequency, std::uint32_t duration_ms);

}  // namespace platform
