/*
 * Moves items between the caller's variables and the stored list. Collecting walks the variables
 * and feeds tails and values to a RecordBuilder, whose finished record goes to the store.
 * Restoring runs the other way: an item is taken or peeked, its record is parsed, and the result
 * is set as variables or added to a text. RESULT variables are filled only when the request names
 * a new stem.
 */
#include "stemlists/items.h"

#include <unordered_map>

#include "frame/stem_writer.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/text.h"
#include "stemlists/filetext.h"
#include "stemlists/record.h"

namespace stemlists {
namespace {

// The stem's own value first, then its tails.
void SetItem(const std::string& stem, const ItemView& item) {
  // Assigning to a stem in REXX gives its value to all its tails, so the stem's own value has to
  // go before them. Two passes secure that order whatever order the record has.
  std::vector<frame::ItemVariable> sets;
  sets.reserve(item.variables.size());
  for (const auto& [tail, value] : item.variables)
    if (tail.empty()) sets.push_back({stem + ".", std::string(value), true});
  for (const auto& [tail, value] : item.variables)
    if (!tail.empty()) sets.push_back({frame::StemTailName(stem, tail), std::string(value), true});
  frame::SetItemVariables(sets);
}

// The tails are numbered from 1 in record order: an item with tails "1" and "X" gives RESULT.0 =
// 2, RESULT.1 = "1" and RESULT.2 = "X". A value of the stem itself is counted too, with an empty
// tail.
void SetResults(const RestoreRequest& request, const StoredItem& stored, const ItemView& item) {
  frame::SetVar(frame::ResultName("ID"), std::to_string(stored.id));
  frame::SetVar(frame::ResultName("0"), std::to_string(item.variables.size()));
  frame::SetVar(frame::ResultName("TARGET"), item.target);
  frame::SetVar(frame::ResultName("OLDSTEMNAME"), item.stem);
  frame::SetVar(frame::ResultName("NEWSTEMNAME"), request.new_stem);
  frame::SetVar(frame::ResultName("ITEMNO"), std::to_string(stored.position));
  long k = 0;
  for (const auto& pair : item.variables) frame::SetVar(frame::ResultName(std::to_string(++k)), pair.first);
}

// The header takes the stem held in the item, while the variable lines take `stem`.
// ReadStemListFile keeps only lines whose stem equals that of the header above them, so the two
// must agree, as they do for ItemFileText and for a request without a new stem.
void WriteItemText(std::string& text, const std::string& stem, const StoredItem& stored,
                   const ItemView& item) {
  text += HeaderLine(item.stem, stored.id, item.target);
  for (const auto& [tail, value] : item.variables)
    text += VariableLine(frame::StemTailName(stem, tail), value);
}

}  // namespace

std::optional<std::string> CollectStemItem(const std::string& stem, const std::string& target) {
  const std::string prefix = stem + ".";
  RecordBuilder record(target, stem);
  frame::ForEachVariableWithPrefix(prefix, [&](std::string& name, std::string& value) {
    // An unset REXX variable reads as its own name, so equality stands for having no value. The
    // prefix with its dot is cut off, leaving the tail.
    if (name != value) record.Add(std::string_view(name).substr(prefix.size()), value);
  });
  return record.Finish();
}

std::vector<std::string> CollectAllStemItems() {
  std::vector<std::string> stems;
  std::unordered_map<std::string, RecordBuilder> records;
  frame::RestartVariableEnumeration();
  std::string name, value;
  // Every variable with a dot names its stem, even one that is not stored
  // (its value is its own name): such a stem still gets its item.
  while (frame::NextVar(name, value) == 0) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) continue;
    // Folding comes before both the lookup and the comparison, so spellings that differ only in
    // case share one record, and a variable a.b with the value "A.B" is left out as unset.
    platform::CharUpper(name);
    const std::string stem = name.substr(0, dot);
    auto found = records.find(stem);
    if (found == records.end()) {
      found = records.emplace(stem, RecordBuilder("", stem)).first;
      // The map has no order of its own; this vector keeps the order in which the stems were first
      // met, and the records are finished in that order.
      stems.push_back(stem);
    }
    if (name != value) found->second.Add(std::string_view(name).substr(dot + 1), value);
  }
  std::vector<std::string> items;
  for (const std::string& stem : stems) {
    if (auto record = records.at(stem).Finish()) items.push_back(std::move(*record));
  }
  return items;
}

// Only adds: an item already stored for the same stem is not looked for here. Callers that want to
// replace it call RemoveStemItem first, as writestemlist does.
bool WriteStemItem(const std::string& list, const std::string& stem, std::uint32_t id,
                   const std::string& target) {
  const std::optional<std::string> record = CollectStemItem(stem, target);
  return record && PutStemItemRecord(list, id, *record);
}

bool RemoveStemItem(const std::string& list, const ItemCriteria& criteria, std::uint32_t position) {
  // Passing false for peek takes the item out of the list; its content is then discarded.
  return TakeStemItem(list, criteria, position, false).has_value();
}

std::string ItemFileText(const StoredItem& stored) {
  std::string text;
  if (const std::optional<ItemView> item = ParseRecord(stored.record))
    WriteItemText(text, std::string(item->stem), stored, *item);
  return text;
}

std::optional<std::uint32_t> RestoreStemItem(const RestoreRequest& request) {
  const bool results = !request.new_stem.empty();
  // Set before the search, so that a caller who finds nothing reads a count of 0 and not one left
  // by an earlier call. SetResults overwrites it on success.
  if (results) frame::SetVar(frame::ResultName("0"), "0");
  const std::optional<StoredItem> stored =
      TakeStemItem(request.list, request.criteria, request.position, request.peek);
  if (!stored) return std::nullopt;
  const std::optional<ItemView> item = ParseRecord(stored->record);
  if (!item) return std::nullopt;
  const std::string stem = results ? request.new_stem : std::string(item->stem);
  if (results) SetResults(request, *stored, *item);
  // The text is added to what the string already holds, so a caller can gather a whole list by
  // repeating the call with one string. No stem variable is set in this case.
  if (request.file_text != nullptr) WriteItemText(*request.file_text, stem, *stored, *item);
  else SetItem(stem, *item);
  // Callers must test whether there is a value and not the number itself, since the position of a
  // found item may be 0.
  return stored->position;
}

}  // namespace stemlists
