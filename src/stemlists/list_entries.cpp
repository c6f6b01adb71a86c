// REXX entries of the stem-list functions.
#include <algorithm>
#include <vector>

#include "files/names.h"
#include "files/stems.h"
#include "frame/entry.h"
#include "frame/numbers.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/text.h"
#include "stemlists/arguments.h"
#include "stemlists/filetext.h"
#include "stemlists/items.h"
#include "stemlists/listfile.h"
#include "stemlists/record.h"
#include "stemlists/store.h"

namespace {

using stemlists::ItemCriteria;
using stemlists::RestoreRequest;
using stemlists::AllDigits;
using stemlists::TakeIdOrTarget;

// Cannot be confused with a find, because PeekAnswer gives at least 1 for one.
constexpr const char* kNoPosition = "-1";

// Text that is empty or holds anything but digits means position 0, the head of the list. This
// includes the "-1" that the peek functions answer when nothing is found: passed back in, it
// starts over from the head, so a caller's loop has to stop on it.
std::uint32_t Position(const std::string& text) {
  // AllDigits is true for empty text, hence the separate test.
  return !text.empty() && AllDigits(text) ? frame::ParseUnsigned(text) : 0;
}

// NormalizeListName works on the copy in `list`. The entries below call this first and answer "1"
// on false, before any list is touched.
bool ListName(const frame::Args& args, std::string& list) {
  list = args[0];
  return stemlists::NormalizeListName(list);
}

std::string Upper(const std::string& text) { return platform::AsciiUpper(text); }

// The answer is one past the item found, ready to be used as the position of the next peek: an
// item at 4 gives "5". Widening before the addition keeps the largest 32-bit position from
// wrapping to 0.
std::string PeekAnswer(const std::optional<std::uint32_t>& found) {
  return found ? std::to_string(static_cast<std::uint64_t>(*found) + 1) : kNoPosition;
}

// Leaves the criteria at their defaults, for the entries that choose an item by position alone.
// With an empty new stem the item goes back under its stored stem and no RESULT variables are set.
RestoreRequest ItemRequest(const std::string& list, const std::string& new_stem,
                           std::uint32_t position, bool peek, std::string* file_text = nullptr) {
  RestoreRequest request;
  request.list = list;
  request.new_stem = new_stem;
  request.position = position;
  request.peek = peek;
  request.file_text = file_text;
  return request;
}

// What readstemlist and peekstemlist share: the stem, a new stem (the stem
// itself when empty) and an id or target after it.
RestoreRequest StemRequest(const frame::Args& args, const std::string& list, std::size_t new_at) {
  // `new_at` is where the new stem stands, and the id or target follows it. readstemlist passes 2,
  // so they start at argument 3; peekstemlist passes 3, because its argument 2 is the position, so
  // they start at 4.
  RestoreRequest request;
  request.list = list;
  request.criteria.stem = Upper(args[1]);
  request.new_stem = Upper(args[new_at]);
  // Besides choosing the stem to set, this makes RestoreStemItem fill the RESULT variables, which
  // it does only for a new stem that is not empty.
  if (request.new_stem.empty()) request.new_stem = request.criteria.stem;
  TakeIdOrTarget(args, new_at + 1, request.criteria);
  return request;
}

// Walks every item from the head, leaving them in the list.
template <typename Visit>
void ForEachItem(const std::string& list, Visit visit) {
  for (std::uint32_t position = 0;; ++position) {
    // Peeking keeps the positions steady while the walk counts up. If items were taken out, the
    // next one would move into the freed place and be passed over.
    const auto item = stemlists::TakeStemItem(list, ItemCriteria{}, position, true);
    if (!item) return;
    visit(*item);
  }
}

// The items of `stem` whose field `pick` gives a text that is not empty.
template <typename Pick>
void ListItemField(const frame::Args& args, const std::string& list, Pick pick) {
  const std::string stem = Upper(args[1]);
  const std::string out = Upper(args[2]);
  // The count is there from the start, so a list without a match leaves 0 in it.
  frame::SetVar(frame::StemCountName(out), "0");
  long k = 0;
  ForEachItem(list, [&](const stemlists::StoredItem& item) {
    std::string_view target, item_stem;
    // RecordNames has to succeed before item_stem and target mean anything, so it stands first in
    // the condition.
    if (!stemlists::RecordNames(item.record, target, item_stem) || item_stem != stem) return;
    const std::string field = pick(item, target);
    if (field.empty()) return;
    // Only items that are kept advance k, so the output has no gaps: for ids 5, 0 and 9 under the
    // stem, getstemidlist gives a count of 2 with the items 5 and 9.
    frame::SetVar(frame::StemCountName(out), std::to_string(++k));
    frame::SetVar(frame::StemItemName(out, k), field);
  });
}

}  // namespace

KORVAN_FUNCTION(writestemlist, {.min_args = 2, .max_args = 4}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  ItemCriteria criteria;
  criteria.stem = Upper(args[1]);
  TakeIdOrTarget(args, 2, criteria);
  // Replaces by removing first: after the write, the same criteria could pick the new item. The
  // result is ignored because having nothing to replace is no error.
  stemlists::RemoveStemItem(list, criteria, 0);
  return stemlists::WriteStemItem(list, criteria.stem, criteria.id, criteria.target) ? "0" : "1";
}

KORVAN_FUNCTION(readstemlist, {.min_args = 2, .max_args = 5}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  // The request keeps the default peek = false, so a successful read also takes the item out of
  // the list.
  return stemlists::RestoreStemItem(StemRequest(args, list, 2)) ? "0" : "1";
}

KORVAN_FUNCTION(peekstemlist, {.min_args = 3, .max_args = 6}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  // The arguments are list, stem, position, new stem, then id or target. StemRequest leaves the
  // position alone, so it is filled in here.
  RestoreRequest request = StemRequest(args, list, 3);
  request.position = Position(args[2]);
  request.peek = true;
  return PeekAnswer(stemlists::RestoreStemItem(request));
}

KORVAN_FUNCTION(readstemlistitem, {.min_args = 3, .max_args = 3}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  // The second argument is the stem to set, not one to search for; the item is chosen by its
  // position and leaves the list.
  RestoreRequest request = ItemRequest(list, Upper(args[1]), Position(args[2]), false);
  return stemlists::RestoreStemItem(request) ? "0" : "1";
}

KORVAN_FUNCTION(peekstemlistitem, {.min_args = 3, .max_args = 3}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  // Same choice as readstemlistitem, but the item stays and the answer is a position or "-1", not
  // a return code.
  RestoreRequest request = ItemRequest(list, Upper(args[1]), Position(args[2]), true);
  return PeekAnswer(stemlists::RestoreStemItem(request));
}

KORVAN_FUNCTION(writeallstemlist, {.min_args = 1, .max_args = 1}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  // The list is dropped before the new records go in, so that old items do not mix with them. A
  // failed drop is ignored, since the list need not exist yet.
  stemlists::DropStemList(list);
  stemlists::AttachStemList(list, true);
  for (const std::string& record : stemlists::CollectAllStemItems())
    stemlists::PutStemItemRecord(list, 0, record);
  return "0";
}

KORVAN_FUNCTION(readallstemlist, {.min_args = 1, .max_args = 1}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  // Peeking leaves the list whole, and the loop moves on one position at a time until a position
  // gives no item. Where two items have the same stem, the later one is set over the earlier.
  RestoreRequest request = ItemRequest(list, "", 0, true);
  while (stemlists::RestoreStemItem(request)) ++request.position;
  return "0";
}

KORVAN_FUNCTION(sizeofstemlist, {.min_args = 1, .max_args = 1}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  return std::to_string(stemlists::StemListSize(list));
}

KORVAN_FUNCTION(freestemlist, {.min_args = 1, .max_args = 1}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  return stemlists::DropStemList(list) ? "0" : "1";
}

KORVAN_FUNCTION(stemlisttofile, {.min_args = 2, .max_args = 2}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  std::string file = args[1];
  // Works on the copy in `file`, and must come before WritingName so that the name is resolved
  // without the marker.
  const bool append = files::SplitAppendMarker(file);
  const std::string resolved = files::WritingName(file);
  std::string text;
  // With file_text given, the loop sets no variables and gathers all items in `text`. The file is
  // then written in one call, also when the list is empty and the text with it.
  RestoreRequest request = ItemRequest(list, "", 0, true, &text);
  while (stemlists::RestoreStemItem(request)) ++request.position;
  return stemlists::WriteStemFileText(resolved, append, text) ? "0" : "1";
}

KORVAN_FUNCTION(stemlistfromfile, {.min_args = 2, .max_args = 2}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  // After a valid list name the answer is "0" even when the list cannot be attached or the file
  // yields no items; sizeofstemlist tells what is there. Unlike writeallstemlist, this does not
  // drop the list first.
  if (!stemlists::AttachStemList(list, true)) return "0";
  const std::string resolved =
      files::ResolveFileName(args[1], files::ResolveMode::kExisting, files::Search::kAlsoPath);
  for (const stemlists::FileItem& item : stemlists::ReadStemListFile(resolved))
    stemlists::PutStemItemRecord(list, item.id, item.record);
  return "0";
}

KORVAN_FUNCTION(getstemidlist, {.min_args = 3, .max_args = 3}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  ListItemField(args, list, [](const stemlists::StoredItem& item, std::string_view) {
    // Id 0 stands for an item without an id; the empty text makes ListItemField skip it.
    return item.id == 0 ? std::string() : std::to_string(item.id);
  });
  return "0";
}

KORVAN_FUNCTION(getstemtargetlist, {.min_args = 3, .max_args = 3}) {
  std::string list;
  if (!ListName(args, list)) return "1";
  ListItemField(args, list, [](const stemlists::StoredItem&, std::string_view target) {
    return std::string(target);
  });
  return "0";
}
