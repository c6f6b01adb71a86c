/*
 * Holds the validation messages now in force in one table for the whole process, beside the fixed
 * defaults and the tails they are set by. A message's enumerator value is its index in both
 * arrays, so the rows and the enum must change together. Reading, replacing and resetting each
 * take the table's lock for their whole step.
 */
#include "strings/messages.h"

#include <array>
#include <mutex>

#include "frame/load_resets.h"

namespace strings {
namespace {

struct MessageRow {
  std::string_view default_text;
  std::string_view set_tail;
};

// In the order of Message.
constexpr std::array<MessageRow, kMessageCount> kMessageRows = {{
    {"string shorter than minimum length", "MINMESSAGE"},
    {"string longer than maximum length", "MAXMESSAGE"},
    {"number below minimum specified", "MINNUMBERMESSAGE"},
    {"number above maximum specified", "MAXNUMBERMESSAGE"},
    {"wrong number of decimal places before decimal point", "DECPLACEBEFOREMESSAGE"},
    {"wrong number of decimal places after decimal point", "DECPLACEAFTERMESSAGE"},
    {"invalid integer number", "INTEGER"},
    {"invalid decimal number", "DECIMAL"},
    {"invalid alphanumeric string", "ALPHANUMERIC"},
    {"invalid alpha string", "ALPHA"},
}};

std::size_t Index(Message message) { return static_cast<std::size_t>(message); }

struct MessageTable {
  std::mutex lock;
  std::array<std::string, kMessageCount> texts;

  // Needs no lock, since no other thread can reach the table before it is built; every later Reset
  // runs with the lock held.
  MessageTable() { Reset(); }
  void Reset() {
    for (std::size_t i = 0; i < kMessageCount; ++i)
      texts[i] = std::string(kMessageRows[i].default_text);
  }
};

// Never destroyed: a script thread may still validate while the process
// ends.
MessageTable& Table() {
  // The first caller builds the table, and threads that arrive meanwhile wait until it is
  // complete.
  static MessageTable& table = *new MessageTable;
  return table;
}

}  // namespace

std::string_view DefaultMessageText(Message message) {
  return kMessageRows[Index(message)].default_text;
}

std::string_view SetMessageTail(Message message) { return kMessageRows[Index(message)].set_tail; }

std::string MessageText(Message message) {
  MessageTable& table = Table();
  const std::lock_guard guard(table.lock);
  // The copy is made before the guard lets go, so a later replacement cannot touch the text the
  // caller holds.
  return table.texts[Index(message)];
}

void SetMessageText(Message message, std::string text) {
  MessageTable& table = Table();
  const std::lock_guard guard(table.lock);
  table.texts[Index(message)] = std::move(text);
}

void ResetMessageTexts() {
  MessageTable& table = Table();
  const std::lock_guard guard(table.lock);
  table.Reset();
}

}  // namespace strings

namespace frame {

void ResetValidationMessages() { strings::ResetMessageTexts(); }

}  // namespace frame
