#pragma once
// Text that is wiped when it is replaced or destroyed: the password and the
// AUTH lines made from it. Its bytes always live in one heap block of its
// own, so no copy is left behind by a move or a small-string buffer.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace mail {

class SecretText {
 public:
  SecretText() { text_.reserve(kMinimumCapacity); }
  explicit SecretText(std::string_view text) : SecretText() { Assign(text); }
  SecretText(const SecretText& other) : SecretText() { Assign(other.view()); }
  SecretText& operator=(const SecretText& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  ~SecretText() { platform::SecureWipe(text_); }

  void Assign(std::string_view text) {
    platform::SecureWipe(text_);
    text_.reserve(std::max(kMinimumCapacity, text.size()));
    text_.assign(text);
  }
  // Appends without reallocating: the capacity is made room for first.
  void Reserve(std::size_t size) {
    if (size <= text_.capacity()) return;
    SecretText bigger;
    bigger.text_.reserve(size);
    bigger.text_.assign(text_);
    std::swap(text_, bigger.text_);
  }
  std::string& raw() { return text_; }
  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  // Past the small-string buffer of std::string.
  static constexpr std::size_t kMinimumCapacity = 64;
  std::string text_;
};

}  // namespace mail
