/*
 * Packs one stem into a flat run of bytes and reads it back. RecordBuilder lays down a zeroed
 * header and the two names, appends the pairs behind them, and fills in the size and count words
 * last, in Finish. Both readers first cut their input to the size word and then walk a cursor
 * through target, stem name and pairs in the order they were written. What they return are views,
 * so the bytes must outlive them.
 */
#include "stemlists/record.h"

#include <cstring>
#include <limits>

namespace stemlists {
namespace {

void PutWord(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t Word(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  return value;
}

// The zero-terminated text at `at`; `at` moves past its terminator.
std::string_view Text(std::string_view bytes, std::size_t& at) {
  if (at >= bytes.size()) return {};
  // Without a zero byte find gives npos, which min turns into the view's end; `at` then lies one
  // past it, and the check above answers the next call with an empty text.
  const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
  const std::string_view text = bytes.substr(at, end - at);
  at = end + 1;
  return text;
}

// The record's own extent: its size word, within the bytes given.
std::string_view Within(std::string_view record) {
  if (record.size() < kRecordHeaderSize) return {};
  return record.substr(0, std::min<std::size_t>(Word(record, 0), record.size()));
}

}  // namespace

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

RecordBuilder::RecordBuilder(std::string_view target, std::string_view stem)
    : bytes_(kRecordHeaderSize, '\0') {
  bytes_.append(UpToNul(target)).push_back('\0');
  bytes_.append(UpToNul(stem)).push_back('\0');
}

void RecordBuilder::Add(std::string_view tail, std::string_view value) {
  bytes_.append(UpToNul(tail)).push_back('\0');
  bytes_.append(UpToNul(value)).push_back('\0');
  ++count_;
}

// Moves the bytes out, so the builder is spent after a successful call.
std::optional<std::string> RecordBuilder::Finish(bool extra_zero) {
  if (extra_zero) bytes_.push_back('\0');
  if (bytes_.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  PutWord(bytes_, 0, static_cast<std::uint32_t>(bytes_.size()));
  PutWord(bytes_, 8, count_);
  return std::move(bytes_);
}

bool RecordNames(std::string_view record, std::string_view& target, std::string_view& stem) {
  record = Within(record);
  if (record.empty()) return false;
  std::size_t at = kRecordHeaderSize;
  target = Text(record, at);
  stem = Text(record, at);
  return true;
}

std::optional<ItemView> ParseRecord(std::string_view record) {
  record = Within(record);
  if (record.empty()) return std::nullopt;
  ItemView view;
  std::size_t at = kRecordHeaderSize;
  view.target = Text(record, at);
  view.stem = Text(record, at);
  const std::uint32_t n = Word(record, 8);
  // A count larger than the texts present stops at the record's end, and the file form's extra
  // zero byte stays unread because n is used up first.
  for (std::uint32_t k = 0; k < n && at < record.size(); ++k) {
    const std::string_view tail = Text(record, at);
    const std::string_view value = Text(record, at);
    view.variables.emplace_back(tail, value);
  }
  return view;
}

}  // namespace stemlists
