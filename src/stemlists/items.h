#pragma once
// Items between the caller's stems and the store: a stem collected into an
// item record, an item set back as variables (or written as file text).
// List names have passed NormalizeListName; stem names are upper case.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stemlists/store.h"

namespace stemlists {

// The caller's variables of `stem` as an item record, in the order the
// interpreter enumerates them; a variable whose name equals its value is
// left out.
std::optional<std::string> CollectStemItem(const std::string& stem, const std::string& target);
// One record for each stem of the caller's variables, in first-met order,
// from one walk over them.
std::vector<std::string> CollectAllStemItems();

bool WriteStemItem(const std::string& list, const std::string& stem, std::uint32_t id,
                   const std::string& target);
bool RemoveStemItem(const std::string& list, const ItemCriteria& criteria, std::uint32_t position);

struct RestoreRequest {
  std::string list;
  std::string new_stem;  // empty: the stem stored in the item, no RESULT variables
  ItemCriteria criteria;
  std::uint32_t position = 0;
  bool peek = false;
  std::string* file_text = nullptr;  // given: the item goes here as file text
};

// The item as stem-list file text, under its own stem name, as
// stemlisttofile writes it; empty for a record that cannot be read.
std::string ItemFileText(const StoredItem& stored);

// Selects an item and sets it back; the item's position, or nullopt when no
// item was found (RESULT.0 then reads "0" when a new stem was given).
std::optional<std::uint32_t> RestoreStemItem(const RestoreRequest& request);

}  // namespace stemlists
