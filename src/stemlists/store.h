#pragma once
// The shared stem-list store: named lists of item records kept in shared
// memory for every process of the user that has the package loaded.
//
// The name table keeps its original layout (a count and 90 slots of 256
// bytes). Beside it a directory block gives each slot its list's generation
// (a number no other list ever gets) and the number of the shared block that
// holds the list: an index of (offset, size, id) entries in item order and
// the records themselves, so that any position is reached in one step. All
// of it changes only under the mutex \SEM32\KORVANE, and every change is
// ordered (or journaled) so that a process killed at any point leaves a
// store that the next holder of the mutex repairs: at most the item being
// written is lost.
//
// A process's lists are known by name and generation, never by slot: slots
// move down when a list is removed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stemlists {

// The longest list name the table holds; longer names are refused rather
// than cut, since a cut name could be another list's.
inline constexpr std::size_t kListNameLimit = 255;

// Upper-cases the name and turns each "\" into "_"; false when the name is
// empty or too long.
bool NormalizeListName(std::string& name);

// Which items a search selects: an empty stem, id 0 and an empty target
// select nothing in particular.
struct ItemCriteria {
  std::string stem;
  std::uint32_t id = 0;
  std::string target;
  bool Selects() const { return !stem.empty() || id != 0 || !target.empty(); }
};

bool ItemMatches(std::uint32_t id, std::string_view target, std::uint32_t item_id,
                 std::string_view item_target);

struct StoredItem {
  std::string record;
  std::uint32_t id = 0;
  std::uint32_t position = 0;  // where it was, from 0 at the head
};

// Opens the store for this process (done as the library loads; again after
// KORVAN_INSTANCE changes, in tests). The first process to hold it while no
// other live process does starts it afresh.
void OpenStore();

// Finds (and, with `create`, makes) the list; it is then open in this
// process. False when it does not exist or cannot be made (90 lists).
bool AttachStemList(const std::string& name, bool create);
// True when this process has opened this very list (not an earlier list of
// the same name).
bool IsStemListOpen(const std::string& name);
// The number of items; 0 for an unknown list. Opens the list.
std::uint32_t StemListSize(const std::string& name);
// Appends a record with its id, making the list when it is missing.
bool PutStemItemRecord(const std::string& name, std::uint32_t id, std::string_view record);
// The first item at or after `position` that the criteria select (the item
// at `position` when they select nothing), copied out; unless `peek`, it is
// taken out of the list, and a list left empty is removed. Never waits for
// an item.
std::optional<StoredItem> TakeStemItem(const std::string& name, const ItemCriteria& criteria,
                                       std::uint32_t position, bool peek);
// Removes a list that this process has open, with all its items.
bool DropStemList(const std::string& name);

// --- For the shell tool: the whole store at once, each under one hold of the
// mutex so that what it shows is one state of the store.

// False when this process cannot use the store (shared memory, mutex or
// hold missing).
bool StoreUsable();

struct ListSummary {
  std::string name;
  std::uint32_t items = 0;
  std::uint64_t bytes = 0;  // the records' sizes together
};
std::vector<ListSummary> StemListSummaries();

// Every item of the list in order (opening it); nullopt when there is none.
std::optional<std::vector<StoredItem>> StemListItems(const std::string& name);

// What a check of the table, the directory, the list blocks and the
// journals found. `repaired`: the last holder of the mutex died holding it,
// and what it left half done was finished or dropped before the check.
struct StoreCheck {
  bool repaired = false;
  std::uint32_t lists = 0;
  std::vector<std::string> problems;
};
std::optional<StoreCheck> CheckStemStore();

namespace testing {
// The process kills itself at the n-th step of a change to the store (n
// from 1), to show that others go on; 0 turns it off.
void KillAtStep(int n);
}  // namespace testing

}  // namespace stemlists
