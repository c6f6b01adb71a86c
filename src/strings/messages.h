#pragma once
// The ten messages of validatestringformat: per process, set to their
// default texts by every load and replaced by SETMESSAGE calls.
#include <cstddef>
#include <string>
#include <string_view>

namespace strings {

enum class Message {
  kMinLength,
  kMaxLength,
  kMinNumber,
  kMaxNumber,
  kPlacesBefore,
  kPlacesAfter,
  kBadInteger,
  kBadDecimal,
  kBadAlphanumeric,
  kBadAlpha,
};
inline constexpr std::size_t kMessageCount = 10;

std::string_view DefaultMessageText(Message message);
// The tail of the stem variable that SETMESSAGE reads the message from.
std::string_view SetMessageTail(Message message);

// The text in force. Any thread may ask; the texts are copied under a lock,
// since script threads of one process share them.
std::string MessageText(Message message);
// Texts are kept whole, of any length.
void SetMessageText(Message message, std::string text);
void ResetMessageTexts();

}  // namespace strings
