#pragma once
// The open keywords of openfile: each option argument is upper-cased and
// searched for its keywords as substrings, longest-first where one contains
// another, so that "READWRITE" is never taken as "READ".
#include <cstdint>
#include <string_view>

namespace files {

struct OpenOptions {
  std::uint32_t access = 0;    // GENERIC_READ and/or GENERIC_WRITE
  std::uint32_t share = 0;     // FILE_SHARE_* bits
  std::uint32_t creation = 0;  // CREATE_NEW ... TRUNCATE_EXISTING
};

std::uint32_t AccessFromKeywords(std::string_view text);
std::uint32_t ShareFromKeywords(std::string_view text);
std::uint32_t CreationFromKeywords(std::string_view text);
OpenOptions OpenOptionsFromKeywords(std::string_view access, std::string_view sharing,
                                    std::string_view creation);

// True for the creation modes that must see a missing file as missing.
bool MustSeeMissingFile(std::uint32_t creation);
// True when the open only reads an existing file, so its name may be looked
// for along $PATH as well.
bool OnlyReads(const OpenOptions& options);

}  // namespace files
