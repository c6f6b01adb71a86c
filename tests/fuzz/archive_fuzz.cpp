// libFuzzer target: the archive walk over any bytes. Besides the
// sanitizers' checks: entries view the buffer in order and store only
// storable names, and the entries written again walk back the same, intact.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "search/archive.h"

namespace {

using fuzz::Check;

bool Inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view archive = fuzz::Bytes(data, size);
  const search::ArchiveWalk walk = search::ParseArchive(archive);
  const char* previous_end = archive.data();
  std::string rewritten;
  for (const search::ArchiveEntry& entry : walk.entries) {
    Check(search::IsStorableName(entry.name));
    Check(Inside(entry.name, archive) && Inside(entry.content, archive));
    Check(entry.name.data() >= previous_end && entry.content.data() > entry.name.data());
    previous_end = entry.content.data() + entry.content.size();
    rewritten += search::FormatEntry(entry.name, entry.content);
  }
  const search::ArchiveWalk again = search::ParseArchive(rewritten);
  Check(again.intact && again.entries.size() == walk.entries.size());
  for (std::size_t i = 0; i < again.entries.size(); ++i) {
    Check(again.entries[i].name == walk.entries[i].name);
    Check(again.entries[i].content == walk.entries[i].content);
  }
  return 0;
}
