/*
 * Reads stem-list text back, either into records for a list or straight into the variables of one
 * stem. Both ways take the lines from ReadLines and try each as a header before trying it as a
 * variable line, since a header may hold dots and quotes too; lines that fit neither are passed
 * over. A header decides what the variable lines after it belong to, and those with a different
 * stem are dropped.
 */
#include "stemlists/listfile.h"

#include <optional>
#include <utility>

#include "files/lines.h"
#include "files/stems.h"
#include "frame/numbers.h"
#include "frame/stem_writer.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "stemlists/filetext.h"
#include "stemlists/record.h"

namespace stemlists {
namespace {

// The file's lines, read through the line engine; RESULT.LINEPOS ends at
// the last line's position, as reading them one by one leaves it.
std::vector<std::string> ReadLines(const std::string& resolved) {
  std::vector<std::string> lines;
  std::optional<files::Position> last;
  if (!IsReadableStemFile(resolved)) return lines;
  files::ReadLineRange(resolved, 1, std::nullopt,
                       [&](std::string_view text, std::optional<files::Position> start) {
                         lines.emplace_back(text);
                         if (start) last = start;
                       });
  // An item needs a header and at least one variable line, so a shorter file holds none.
  // RESULT.LINEPOS then keeps its earlier value.
  if (lines.size() < 2) return {};
  if (last) frame::SetVar(frame::ResultName("LINEPOS"), files::PositionText(*last));
  return lines;
}

// Holds the item being read. The record is started by the first matching variable, so a header
// with none after it adds no item.
struct Reader {
  std::string stem, target;
  std::uint32_t id = 0;
  std::optional<RecordBuilder> record;
  std::vector<FileItem> items;

  void Finish() {
    if (record) {
      if (std::optional<std::string> bytes = record->Finish(true))
        items.push_back(FileItem{std::move(*bytes), id});
    }
    record.reset();
  }
  void Header(const HeaderFields& header) {
    // The previous item must be closed before the fields below change, because Finish stores it
    // with the current id.
    Finish();
    stem = header.stem;
    id = header.id ? frame::ParseUnsigned(*header.id) : 0;
    target = header.target ? std::string(*header.target) : std::string();
  }
  void Variable(const VariableFields& variable) {
    if (variable.stem != stem) return;
    if (!record) record.emplace(target, stem);
    record->Add(variable.tail, variable.value);
  }
};

}  // namespace

std::vector<FileItem> ReadStemListFile(const std::string& resolved) {
  Reader reader;
  for (const std::string& line : ReadLines(resolved)) {
    if (const auto header = ParseHeaderLine(line)) reader.Header(*header);
    else if (const auto variable = ParseVariableLine(line)) reader.Variable(*variable);
  }
  // No header follows the last item, so it is closed here.
  reader.Finish();
  return std::move(reader.items);
}

// Sections for the same stem add up: with 2 variables in one and 1 in another, RESULT.0 ends at 3.
// RESULT.ID and RESULT.TARGET come from the last matching header that has them. Without a matching
// header neither is touched.
void ReadStemFromFile(const std::string& resolved, const std::string& stem) {
  bool active = false;
  long n = 0;
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& line : ReadLines(resolved)) {
    if (const auto header = ParseHeaderLine(line)) {
      active = header->stem == stem;
      if (!active) continue;
      // Only while nothing has been counted, so that a second section does not reset the count.
      if (n == 0) frame::SetVar(frame::ResultName("0"), "0");
      frame::SetVar(frame::ResultName("STEMNAME"), stem);
      if (header->id) frame::SetVar(frame::ResultName("ID"), *header->id);
      if (header->target) frame::SetVar(frame::ResultName("TARGET"), *header->target);
    } else if (const auto variable = ParseVariableLine(line)) {
      if (!active || variable->stem != stem) continue;
      frame::SetVar(frame::ResultName("0"), std::to_string(++n));
      frame::SetVar(frame::ResultName(std::to_string(n)), variable->tail);
      values.emplace_back(variable->tail, variable->value);
    }
  }
  // The stem's own value first: setting it after the others would reset them.
  std::vector<frame::ItemVariable> sets;
  sets.reserve(values.size());
  // Values are moved out only for empty tails, and the second loop skips exactly those, so no
  // emptied value is used.
  for (auto& [tail, value] : values)
    if (tail.empty()) sets.push_back({stem + ".", std::move(value), true});
  for (auto& [tail, value] : values)
    if (!tail.empty()) sets.push_back({frame::StemTailName(stem, tail), std::move(value), true});
  frame::SetItemVariables(sets);
}

}  // namespace stemlists
