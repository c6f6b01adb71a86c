// libFuzzer target: the stem-list file reader over any file text, and the
// text the writer makes read back. Besides the sanitizers' checks: every
// item read is a record that parses, and one written item reads back whole.
//
// Input: the file text, a NUL, then the written item's fields separated by
// line feeds: stem, target, then tail and value pairs. The file is written
// into a directory of its own under $TMPDIR (best a tmpfs: it is written
// twice per input).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "stemlists/filetext.h"
#include "stemlists/listfile.h"
#include "stemlists/record.h"

namespace {

using fuzz::Check;

// The directory, removed when the run ends.
struct Scratch {
  std::filesystem::path directory;
  Scratch() {
    directory = std::filesystem::temp_directory_path() /
                ("listfile-fuzz-" + std::to_string(std::random_device()()));
    std::filesystem::create_directory(directory);
  }
  ~Scratch() { std::filesystem::remove_all(directory); }
};

std::string WriteInput(std::string_view text) {
  static const Scratch scratch;
  const std::string path = (scratch.directory / "stems.txt").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  return path;
}

std::vector<stemlists::FileItem> ReadText(std::string_view text) {
  return stemlists::ReadStemListFile(WriteInput(text));
}

// The field without the bytes that would frame it otherwise.
std::string Without(std::string_view field, std::string_view framing) {
  std::string kept;
  for (const char c : field)
    if (framing.find(c) == framing.npos) kept += c;
  return kept;
}

struct Item {
  std::string stem, target;
  std::uint32_t id = 0;
  std::vector<std::pair<std::string, std::string>> variables;
};

Item ItemOf(std::string_view description) {
  const std::string_view line_ends("\r\n\0", 3);
  std::vector<std::string_view> fields = fuzz::Fields(description, '\n', 64);
  Item item;
  item.stem = Without(fields[0], std::string(line_ends) + ".;*");
  item.target = Without(fields[1], std::string(line_ends) + ";");
  item.id = static_cast<std::uint32_t>(item.stem.size() * 7919 + item.target.size());
  for (std::size_t i = 2; i + 1 < fields.size(); i += 2) {
    if (fields[i].empty() && fields[i + 1].empty()) break;
    item.variables.emplace_back(Without(fields[i], std::string(line_ends) + "="),
                                Without(fields[i + 1], line_ends));
  }
  return item;
}

void CheckRoundTrip(const Item& item) {
  std::string text = stemlists::HeaderLine(item.stem, item.id, item.target);
  for (const auto& [tail, value] : item.variables)
    text += stemlists::VariableLine(item.stem + "." + tail, value);
  const std::vector<stemlists::FileItem> read = ReadText(text);
  if (item.variables.empty()) return Check(read.empty());
  Check(read.size() == 1 && read[0].id == item.id);
  const std::optional<stemlists::ItemView> view = stemlists::ParseRecord(read[0].record);
  Check(view && view->stem == item.stem && view->target == item.target);
  Check(view->variables.size() == item.variables.size());
  for (std::size_t i = 0; i < item.variables.size(); ++i) {
    Check(view->variables[i].first == item.variables[i].first);
    Check(view->variables[i].second == item.variables[i].second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = fuzz::Fields(fuzz::Bytes(data, size), '\0', 2);
  const std::string path = WriteInput(parts[0]);
  for (const stemlists::FileItem& item : stemlists::ReadStemListFile(path)) {
    const std::optional<stemlists::ItemView> view = stemlists::ParseRecord(item.record);
    Check(view.has_value() && !view->variables.empty());
    // The stem's own name and those of its variables: no separator inside.
    Check(view->stem.find('.') == std::string_view::npos);
  }
  // Without an interpreter the variables go nowhere; the walk is the same.
  stemlists::ReadStemFromFile(path, "S");
  CheckRoundTrip(ItemOf(parts[1]));
  return 0;
}
