/*
 * Turns the text of the open options into the numeric flags of a file open. The three conversions
 * each hand their own table and default to one shared search, so text without a known keyword,
 * empty text included, gives the default. The two predicates at the end work on the resulting
 * numbers, not on the text.
 */
#include "files/handles.h"

#include <array>
#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace files {
namespace {

struct Keyword {
  std::string_view word;
  std::uint32_t value;
};

constexpr std::uint32_t kReadWrite = platform::GENERIC_READ | platform::GENERIC_WRITE;
constexpr std::uint32_t kShareBoth = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;

constexpr std::array kAccess{
    Keyword{"READWRITE", kReadWrite},
    Keyword{"READ", platform::GENERIC_READ},
    Keyword{"WRITE", platform::GENERIC_WRITE},
};
// SHARENONE is a match whose value is 0, unlike text that matches nothing, which ends up sharing
// both ways.
constexpr std::array kShare{
    Keyword{"SHARENONE", 0},
    Keyword{"SHAREREADWRITE", kShareBoth},
    Keyword{"SHAREREAD", platform::FILE_SHARE_READ},
    Keyword{"SHAREWRITE", platform::FILE_SHARE_WRITE},
};
constexpr std::array kCreation{
    Keyword{"CREATENEW", platform::CREATE_NEW},
    Keyword{"CREATEALWAYS", platform::CREATE_ALWAYS},
    Keyword{"OPENEXISTING", platform::OPEN_EXISTING},
    Keyword{"OPENALWAYS", platform::OPEN_ALWAYS},
    Keyword{"TRUNCATEEXISTING", platform::TRUNCATE_EXISTING},
};

// The first keyword of the table found anywhere in the text decides.
template <std::size_t N>
std::uint32_t Lookup(const std::array<Keyword, N>& table, std::string_view text,
                     std::uint32_t fallback) {
  const std::string upper = platform::AsciiUpper(text);
  // Table order decides, not the order in the text: "WRITE, READ" matches READ first and gives
  // read access only.
  for (const Keyword& keyword : table) {
    if (upper.find(keyword.word) != std::string::npos) return keyword.value;
  }
  return fallback;
}

}  // namespace

std::uint32_t AccessFromKeywords(std::string_view text) {
  return Lookup(kAccess, text, kReadWrite);
}

std::uint32_t ShareFromKeywords(std::string_view text) { return Lookup(kShare, text, kShareBoth); }

std::uint32_t CreationFromKeywords(std::string_view text) {
  return Lookup(kCreation, text, platform::OPEN_ALWAYS);
}

OpenOptions OpenOptionsFromKeywords(std::string_view access, std::string_view sharing,
                                    std::string_view creation) {
  // The three values have one type, so their order must follow the fields of OpenOptions; the
  // compiler would not notice a swap.
  return {AccessFromKeywords(access), ShareFromKeywords(sharing), CreationFromKeywords(creation)};
}

bool MustSeeMissingFile(std::uint32_t creation) {
  return creation == platform::CREATE_NEW || creation == platform::OPEN_EXISTING ||
         creation == platform::TRUNCATE_EXISTING;
}

// CREATENEW is left out: it means a new file here, never one found elsewhere.
bool OnlyReads(const OpenOptions& options) {
  // Compared whole, not as a bit test: read-write access also contains GENERIC_READ but must not
  // pass.
  return options.access == platform::GENERIC_READ &&
         (options.creation == platform::OPEN_EXISTING || options.creation == platform::OPEN_ALWAYS);
}

}  // namespace files
