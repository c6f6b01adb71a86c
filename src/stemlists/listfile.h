#pragma once
// Reading the stem-list file text back: into item records for a list, or
// into the caller's variables of one stem.
#include <cstdint>
#include <string>
#include <vector>

namespace stemlists {

struct FileItem {
  std::string record;
  std::uint32_t id = 0;
};

// The items of a stem-list file, in file order. A header that no accepted
// variable line follows gives no item; a file of fewer than 2 lines none.
// Sets RESULT.LINEPOS as reading its lines with the line reader does.
std::vector<FileItem> ReadStemListFile(const std::string& resolved);

// Sets the variables of `stem` from the file's items of that stem, with
// RESULT.0, RESULT.1 .. RESULT.n (the tails, numbered on across items),
// RESULT.STEMNAME, RESULT.ID and RESULT.TARGET.
void ReadStemFromFile(const std::string& resolved, const std::string& stem);

}  // namespace stemlists
