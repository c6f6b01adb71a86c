#pragma once
// A tone of the original system's Beep: the X bell at the given pitch and
// duration when a display can be opened, else the bell of the controlling
// terminal. Either way the call lasts the duration.
#include <cstdint>

namespace platform {

// The frequencies a tone may have, in hertz.
inline constexpr std::uint32_t kBeepLowestFrequency = 37;
inline constexpr std::uint32_t kBeepHighestFrequency = 32767;

// Lasts the duration for every frequency, so that tones played in turn keep
// their rhythm; false (after the silence) for a frequency outside the range,
// else true, also when neither bell could be reached. Tones of one process
// are played one after the other.
bool Beep(std::uint32_t frequency, std::uint32_t duration_ms);

}  // namespace platform
