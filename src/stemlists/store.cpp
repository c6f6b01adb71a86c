// The shared stem-list store; see store.h.
#include "stemlists/store.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <set>
#include <unordered_map>

#include "frame/attach.h"
#include "platform/shm.h"
#include "platform/stemstore.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "stemlists/record.h"

namespace stemlists {
namespace {

constexpr const char* kDirectoryName = "\\SHAREMEM\\KORVANS";
constexpr const char* kHoldName = "\\SHAREMEM\\KORVANH";
constexpr const char* kListBlockPrefix = "\\SHAREMEM\\KORVANL";
constexpr std::size_t kSlots = frame::kListSlotCount;
constexpr std::uint64_t kFirstEntryCapacity = 256;
constexpr std::uint64_t kFirstDataCapacity = 64 * 1024;

// A removal that moves the following names down, journaled so that the
// next holder of the mutex finishes it when the remover dies midway.
struct TableMove {
  // progress is the slot to be overwritten next, count the number of lists before the removal,
  // object the removed list's block. They are filled in before active is set, so an active journal
  // is complete.
  std::uint64_t active, progress, count, object;
};

// The generation stays with a list when its slot moves or its block is replaced, while object
// changes with each Grow. spare and retired keep a block's number on record during a replacement,
// so that a death midway does not lose it.
struct ListSlot {
  std::uint64_t generation;  // 0: no list
  std::uint64_t object;      // the block holding its items
  std::uint64_t spare;       // a block being made to replace it
  std::uint64_t retired;     // a replaced block not yet removed
};

struct Directory {
  std::uint64_t next_number;  // never reused, not even after a fresh start
  TableMove move;
  ListSlot slots[kSlots];
};

// An item removed from inside the list: the entries on its shorter side
// move over by one, one at a time, with the progress stored after each, so
// that finishing from the stored progress gives the same result.
struct Shift {
  // forward is nonzero when the entries before the gap move up, zero when those after it move
  // down. progress is the index of the gap and stop where it has to arrive. head and tail are the
  // final bounds, worked out beforehand so that a second run does not advance them twice.
  std::uint64_t active, forward, progress, stop, head, tail;
};

// Marks list blocks of this layout; a block of another build is not read.
constexpr std::uint64_t kListLayout = 0x4B4F52564C495354u + 1;

// The entries and the record bytes follow the header in the same block. Places are given as
// indexes and offsets, not pointers, because processes may map the block at different addresses.
struct ListHeader {
  std::uint64_t layout;
  std::uint64_t entry_capacity, data_capacity;
  std::uint64_t head, tail;  // items are entries head .. tail - 1
  std::uint64_t data_used;  // records end here; space before is reused only by Grow
  Shift shift;
};

struct Entry {
  std::uint64_t offset;
  std::uint32_t size, id;
  std::uint32_t stem_hash;  // lets a search by stem skip most records unread
  std::uint32_t reserved;
};

// FNV-1a over the bytes. Equal stems give equal hashes but not the other way round, so
// TakeStemItem still compares the name itself after a hash match.
std::uint32_t StemHash(std::string_view stem) {
  std::uint32_t hash = 2166136261u;
  for (const char c : stem) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

std::uint32_t RecordStemHash(std::string_view record) {
  std::string_view target, stem;
  return RecordNames(record, target, stem) ? StemHash(stem) : 0;
}

struct Mapping {
  void* base = nullptr;
  std::size_t size = 0;
};

// This process's view of the shared store. open keeps the generation seen when a list was opened:
// a list dropped and made again under the same name has a new generation, so the old entry no
// longer counts as open.
struct ProcessState {
  char* table = nullptr;
  Directory* directory = nullptr;
  platform::HMTX mutex = nullptr;
  std::set<std::string> held;                          // stores this process holds
  bool holding = false;  // the current store among them: without it, it may be emptied under us
  std::unordered_map<std::string, std::uint64_t> open;  // name -> generation
  std::unordered_map<std::uint64_t, Mapping> mapped;    // block number -> mapping
};

ProcessState& State() {
  // Never destroyed: the package's own threads may still run at process end.
  static ProcessState& state = *new ProcessState;
  return state;
}

std::atomic<int> kill_at{0};

// fetch_sub returns the value before the decrement: with kill_at at 3, two calls bring it to 1 and
// the third raises SIGKILL, which cannot be caught, so no cleanup runs. At 0 nothing happens.
void Step() {
  if (kill_at.load() > 0 && kill_at.fetch_sub(1) == 1) std::raise(SIGKILL);
}

// Stores that others rely on once they are seen: each comes after the
// stores it publishes.
template <typename T>
void Publish(T& field, T value) {
  // atomic_ref makes the store atomic on a plain field in shared memory, and release order keeps
  // earlier writes from showing up after it.
  std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

std::string BlockName(std::uint64_t number) {
  return kListBlockPrefix + std::to_string(number);
}

// --- The name table --------------------------------------------------------

std::int16_t& Count(ProcessState& s) { return *reinterpret_cast<std::int16_t*>(s.table); }
char* SlotName(ProcessState& s, std::size_t slot) {
  return s.table + 2 + slot * frame::kListSlotSize;
}

std::string SlotNameText(ProcessState& s, std::size_t slot) {
  const std::string_view name(SlotName(s, slot), frame::kListSlotSize);
  return std::string(name.substr(0, name.find('\0')));
}

int FindStemList(ProcessState& s, const std::string& name) {
  const int count = std::clamp<int>(Count(s), 0, kSlots);
  for (int slot = 0; slot < count; ++slot) {
    if (std::strncmp(SlotName(s, slot), name.c_str(), frame::kListSlotSize) == 0) return slot;
  }
  return -1;
}

// --- List blocks -----------------------------------------------------------

std::size_t BlockSize(std::uint64_t entries, std::uint64_t data) {
  // Header, entry array and record bytes lie one behind the other. With the first capacities that
  // is 96 + 256 * 24 + 65536 = 71776 bytes.
  return sizeof(ListHeader) + entries * sizeof(Entry) + data;
}
Entry* Entries(ListHeader* h) { return reinterpret_cast<Entry*>(h + 1); }
char* Data(ListHeader* h) { return reinterpret_cast<char*>(Entries(h) + h->entry_capacity); }

void Unmap(ProcessState& s, std::uint64_t number) {
  const auto found = s.mapped.find(number);
  if (found == s.mapped.end()) return;
  platform::CloseStoreBlock(found->second.base, found->second.size);
  s.mapped.erase(found);
}

// Number 0 stands for no block, so unset fields can be passed as they are. Pointers into the block
// are dead in this process after the call.
void RemoveBlock(ProcessState& s, std::uint64_t number) {
  if (number == 0) return;
  Unmap(s, number);
  platform::RemoveStoreBlock(BlockName(number).c_str());
}

// The slot's list block, mapped once per process; nullptr when it cannot be
// had or does not hold a sane list.
ListHeader* MapList(ProcessState& s, int slot) {
  const std::uint64_t number = s.directory->slots[slot].object;
  auto found = s.mapped.find(number);
  if (found == s.mapped.end()) {
    Mapping m;
    if (platform::OpenStoreBlock(BlockName(number).c_str(), &m.base, &m.size) != platform::NO_ERROR)
      return nullptr;
    found = s.mapped.emplace(number, m).first;
  }
  auto* h = static_cast<ListHeader*>(found->second.base);
  // The size test comes first because the others read the header. Entry offsets are not looked at
  // here; TakeStemItem and StemListItems check them entry by entry.
  const bool sane = found->second.size >= sizeof(ListHeader) && h->layout == kListLayout &&
                    found->second.size >= BlockSize(h->entry_capacity, h->data_capacity) &&
                    h->head <= h->tail && h->tail <= h->entry_capacity;
  return sane ? h : nullptr;
}

// Blocks of lists that are gone or were replaced are unmapped, so their
// memory goes back once the last process lets go.
void ForgetStaleMappings(ProcessState& s) {
  // Runs as a lock is taken, before a method gets its list pointer from MapList, so no pointer in
  // use is cut off.
  for (auto it = s.mapped.begin(); it != s.mapped.end();) {
    const bool current = std::any_of(std::begin(s.directory->slots), std::end(s.directory->slots),
                                     [&](const ListSlot& slot) { return slot.object == it->first; });
    if (current) {
      ++it;
      continue;
    }
    platform::CloseStoreBlock(it->second.base, it->second.size);
    it = s.mapped.erase(it);
  }
}

ListHeader* NewBlock(ProcessState& s, std::uint64_t number, std::uint64_t entries,
                     std::uint64_t data) {
  Mapping m;
  m.size = BlockSize(entries, data);
  if (platform::CreateStoreBlock(BlockName(number).c_str(), m.size, &m.base) != platform::NO_ERROR)
    return nullptr;
  s.mapped[number] = m;
  auto* h = static_cast<ListHeader*>(m.base);
  h->layout = kListLayout;
  h->entry_capacity = entries;
  h->data_capacity = data;
  return h;
}

// Starts afresh from RemoveEntry or part way through from RepairList. After a crash the copy at
// progress may be made a second time, with the same result, because its source is overwritten only
// after progress has moved past it. The loops run in opposite directions to keep that true.
void RunShift(ListHeader* h) {
  Shift& shift = h->shift;
  Entry* e = Entries(h);
  if (shift.forward != 0) {
    for (std::uint64_t j = shift.progress; j > shift.stop; --j) {
      e[j] = e[j - 1];
      Step();
      Publish(shift.progress, j - 1);
    }
  } else {
    for (std::uint64_t j = shift.progress; j < shift.stop; ++j) {
      e[j] = e[j + 1];
      Step();
      Publish(shift.progress, j + 1);
    }
  }
  Publish(h->head, shift.head);
  Publish(h->tail, shift.tail);
  Publish(shift.active, std::uint64_t{0});
}

// Takes the entry out of the index; the record's bytes stay behind unused until Grow leaves them
// out. At either end one store does it, so no journal is needed.
void RemoveEntry(ListHeader* h, std::uint64_t index) {
  if (index == h->head) {
    Publish(h->head, h->head + 1);
  } else if (index + 1 == h->tail) {
    Publish(h->tail, h->tail - 1);
  } else {
    Shift& shift = h->shift;
    // Picks the side with fewer entries to move. With head 0 and tail 10, index 2 has 2 entries
    // before it and 7 after: entries 1 and 0 move up and head becomes 1. Index 7 has 7 before and
    // 2 after: entries 8 and 9 move down and tail becomes 9.
    shift.forward = index - h->head < h->tail - 1 - index;
    shift.progress = index;
    shift.stop = shift.forward ? h->head : h->tail - 1;
    shift.head = shift.forward ? h->head + 1 : h->head;
    shift.tail = shift.forward ? h->tail : h->tail - 1;
    Publish(shift.active, std::uint64_t{1});
    RunShift(h);
  }
}

// Moves the list into a bigger block (its records packed together) with
// room for one more record of `size` bytes. The new block is published with
// one store; the old one is removed after.
ListHeader* Grow(ProcessState& s, int slot, ListHeader* old, std::uint64_t size) {
  ListSlot& ls = s.directory->slots[slot];
  std::uint64_t live = 0;
  for (std::uint64_t i = old->head; i < old->tail; ++i) live += Entries(old)[i].size;
  const std::uint64_t items = old->tail - old->head;
  const std::uint64_t number = ++s.directory->next_number;
  // The number is on record before the block exists, so a death during the copy leaves it for
  // RepairList to remove.
  Publish(ls.spare, number);
  // 256 live items give room for 2 * 257 = 514 entries; 40000 live bytes and a record of 30000
  // give 140000 data bytes. A block used up mostly by removed items may come out no bigger: 10
  // live items give 256 entries again.
  ListHeader* h = NewBlock(s, number, std::max(kFirstEntryCapacity, 2 * (items + 1)),
                           std::max(kFirstDataCapacity, 2 * (live + size)));
  if (h == nullptr) {
    Publish(ls.spare, std::uint64_t{0});
    return nullptr;
  }
  std::uint64_t used = 0;
  for (std::uint64_t i = old->head; i < old->tail; ++i) {
    Entry e = Entries(old)[i];
    // Offsets are rewritten as the records close up: records of 100 and 50 bytes at offsets 0 and
    // 300 land at 0 and 100.
    std::memcpy(Data(h) + used, Data(old) + e.offset, e.size);
    e.offset = used;
    used += e.size;
    Entries(h)[i - old->head] = e;
  }
  h->tail = items;
  h->data_used = used;
  const std::uint64_t previous = ls.object;
  // While retired still equals object, RepairList takes it as nothing to remove. Once object holds
  // the new number, the same field marks the old block as a leftover, so a death on either side
  // leaves the list with one block.
  Publish(ls.retired, previous);
  Step();
  Publish(ls.object, number);
  RemoveBlock(s, previous);
  Publish(ls.retired, std::uint64_t{0});
  Publish(ls.spare, std::uint64_t{0});
  return h;
}

// record must not point into this list's own block, since Grow unmaps that block before the bytes
// are copied.
bool Append(ProcessState& s, int slot, std::uint32_t id, std::string_view record) {
  ListHeader* h = MapList(s, slot);
  if (h == nullptr) return false;
  if (h->tail == h->entry_capacity || record.size() > h->data_capacity - h->data_used) {
    h = Grow(s, slot, h, record.size());
    if (h == nullptr) return false;
  }
  // The record and its entry are written where nobody looks yet; the tail
  // makes them part of the list.
  std::memcpy(Data(h) + h->data_used, record.data(), record.size());
  Entries(h)[h->tail] = Entry{h->data_used, static_cast<std::uint32_t>(record.size()), id,
                               RecordStemHash(record), 0};
  Step();
  // A death between these two stores wastes the record's bytes until the next Grow but leaves the
  // list whole. In the other order, the next append could write over a record already listed.
  Publish(h->data_used, h->data_used + record.size());
  Publish(h->tail, h->tail + 1);
  return true;
}

// --- Table changes ---------------------------------------------------------

int CreateStemList(ProcessState& s, const std::string& name) {
  // A new list goes behind the last one. Generation and block number come from the same counter:
  // at 7 the list gets generation 8 and block 9, and a later Grow takes a new block number while
  // the generation stays 8.
  const int slot = Count(s);
  if (slot < 0 || slot >= static_cast<int>(kSlots)) return -1;
  ListSlot& ls = s.directory->slots[slot];
  const std::uint64_t generation = ++s.directory->next_number;
  const std::uint64_t number = ++s.directory->next_number;
  Publish(ls.spare, number);
  if (NewBlock(s, number, kFirstEntryCapacity, kFirstDataCapacity) == nullptr) {
    Publish(ls.spare, std::uint64_t{0});
    return -1;
  }
  ls.generation = generation;
  ls.object = number;
  ls.retired = 0;
  std::memset(SlotName(s, slot), 0, frame::kListSlotSize);
  // The copy takes the full length of the name, which therefore has to be shorter than a slot; the
  // cleared slot supplies the terminator.
  std::memcpy(SlotName(s, slot), name.data(), name.size());
  Step();
  // Raising the count makes the list exist. Before it, Repair removes the block as one beyond the
  // count; after it, spare equals object and RepairList keeps the block.
  Publish(Count(s), static_cast<std::int16_t>(slot + 1));
  Publish(ls.spare, std::uint64_t{0});
  s.open[name] = generation;
  return slot;
}

// With 4 lists and slot 1 removed, slot 2 is copied to 1 and slot 3 to 2, then slot 3 is cleared
// and the count becomes 3. A rerun repeats at most a copy whose source is still whole, and the
// steps after the loop give the same result when done twice.
void RunMove(ProcessState& s) {
  TableMove& move = s.directory->move;
  for (std::uint64_t i = move.progress; i + 1 < move.count; ++i) {
    std::memcpy(SlotName(s, i), SlotName(s, i + 1), frame::kListSlotSize);
    s.directory->slots[i] = s.directory->slots[i + 1];
    Step();
    Publish(move.progress, i + 1);
  }
  if (move.count > 0) {
    std::memset(SlotName(s, move.count - 1), 0, frame::kListSlotSize);
    s.directory->slots[move.count - 1] = ListSlot{};
    Publish(Count(s), static_cast<std::int16_t>(move.count - 1));
  }
  // The block goes before the move is over: a kill between the two would
  // leave it behind with nothing naming it.
  RemoveBlock(s, move.object);
  Publish(move.active, std::uint64_t{0});
}

// Later lists move down a slot, so slot numbers and list pointers obtained before are stale. Other
// processes may keep the name in their open map, but the generation stored there belongs to no
// list any more.
void RemoveStemList(ProcessState& s, int slot) {
  s.open.erase(SlotNameText(s, static_cast<std::size_t>(slot)));
  TableMove& move = s.directory->move;
  move.progress = static_cast<std::uint64_t>(slot);
  move.count = static_cast<std::uint64_t>(Count(s));
  move.object = s.directory->slots[slot].object;
  Publish(move.active, std::uint64_t{1});
  RunMove(s);
}

// --- Repair and fresh start ------------------------------------------------

void RepairList(ProcessState& s, int slot) {
  ListSlot& ls = s.directory->slots[slot];
  // A number equal to object is the live block and has to stay; a different one is left over from
  // a replacement that was cut off.
  if (ls.spare != 0 && ls.spare != ls.object) RemoveBlock(s, ls.spare);
  if (ls.retired != 0 && ls.retired != ls.object) RemoveBlock(s, ls.retired);
  ls.spare = ls.retired = 0;
  ListHeader* h = MapList(s, slot);
  if (h == nullptr) return;
  if (h->shift.active != 0) RunShift(h);
}

// Run by the holder of the mutex when its last holder died: finishes what
// that holder left half done and drops what it left unpublished.
void Repair(ProcessState& s) {
  // The interrupted move goes first, since it settles which slots hold lists. Until it is done,
  // the same list can stand in two neighbouring slots.
  if (s.directory->move.active != 0) RunMove(s);
  const int count = std::clamp<int>(Count(s), 0, kSlots);
  Count(s) = static_cast<std::int16_t>(count);
  for (int slot = 0; slot < count; ++slot) RepairList(s, slot);
  for (std::size_t slot = static_cast<std::size_t>(count); slot < kSlots; ++slot) {
    ListSlot& ls = s.directory->slots[slot];
    for (std::uint64_t number : {ls.object, ls.spare, ls.retired}) RemoveBlock(s, number);
    ls = ListSlot{};
    std::memset(SlotName(s, slot), 0, frame::kListSlotSize);
  }
}

// Handed to HoldStore by OpenStore, and works on the table and directory mapped there. The counter
// is carried over the clearing, so earlier block names, and generations that a process may still
// remember, do not come back.
void StartAfresh() {
  ProcessState& s = State();
  if (s.directory == nullptr || s.table == nullptr) return;
  for (ListSlot& ls : s.directory->slots) {
    for (std::uint64_t number : {ls.object, ls.spare, ls.retired}) RemoveBlock(s, number);
  }
  RemoveBlock(s, s.directory->move.object);
  const std::uint64_t next = s.directory->next_number;
  std::memset(s.directory, 0, sizeof(Directory));
  s.directory->next_number = next;
  std::memset(s.table, 0, frame::kListTableSize);
}

class Locked {
 public:
  explicit Locked(ProcessState& s) : s_(s) {
    if (s.mutex == nullptr || s.table == nullptr || s.directory == nullptr || !s.holding) return;
    const platform::APIRET rc = platform::DosRequestMutexSem(s.mutex, platform::SEM_INDEFINITE_WAIT);
    // ERROR_SEM_OWNER_DIED grants the mutex as well, so it counts as locked and is released like
    // any other. The repair has to come before the caller sees the table.
    ok_ = rc == platform::NO_ERROR || rc == platform::ERROR_SEM_OWNER_DIED;
    repaired_ = rc == platform::ERROR_SEM_OWNER_DIED;
    if (repaired_) Repair(s);
    if (ok_) ForgetStaleMappings(s);
  }
  ~Locked() {
    if (ok_) platform::DosReleaseMutexSem(s_.mutex);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  explicit operator bool() const { return ok_; }
  bool repaired() const { return repaired_; }

 private:
  ProcessState& s_;
  bool ok_ = false;
  bool repaired_ = false;
};

// The slot of the list, opened in this process; -1 when there is none.
int OpenStemList(ProcessState& s, const std::string& name, bool create) {
  int slot = FindStemList(s, name);
  if (slot >= 0) {
    // Stored again at each opening, since another process may have dropped the list and made a new
    // one under this name.
    s.open[name] = s.directory->slots[slot].generation;
    return slot;
  }
  return create ? CreateStemList(s, name) : -1;
}

// Used for the name table too. Zero bytes throughout make a valid empty store: count 0, no active
// journal, no slot in use.
void InitDirectory(void* block, std::size_t size) { std::memset(block, 0, size); }

// --- Checks ----------------------------------------------------------------

int ListCount(ProcessState& s) { return std::clamp<int>(Count(s), 0, kSlots); }

// Reports slots counted from 1, while the code counts from 0. The raw count is judged once; the
// loops then use the clamped one, so a bad count does not stop the rest of the check.
void CheckTable(ProcessState& s, StoreCheck& check) {
  const int raw = Count(s);
  if (raw < 0 || raw > static_cast<int>(kSlots))
    check.problems.push_back("table: count " + std::to_string(raw) + " is outside 0.." +
                             std::to_string(kSlots));
  std::set<std::string> names;
  std::set<std::uint64_t> generations;
  for (int slot = 0; slot < ListCount(s); ++slot) {
    const std::string name = SlotNameText(s, slot);
    const std::string where = "table slot " + std::to_string(slot + 1);
    if (name.empty()) check.problems.push_back(where + ": no name");
    else if (name.size() >= frame::kListSlotSize) check.problems.push_back(where + ": name not terminated");
    else if (!names.insert(name).second) check.problems.push_back(where + ": " + name + " appears twice");
    const ListSlot& ls = s.directory->slots[slot];
    if (ls.generation == 0 || !generations.insert(ls.generation).second)
      check.problems.push_back("directory slot " + std::to_string(slot + 1) + ": generation " +
                               std::to_string(ls.generation) + " is not its own");
  }
  for (std::size_t slot = static_cast<std::size_t>(ListCount(s)); slot < kSlots; ++slot) {
    const ListSlot& ls = s.directory->slots[slot];
    if (SlotName(s, slot)[0] != '\0' || ls.generation != 0 || ls.object != 0)
      check.problems.push_back("table slot " + std::to_string(slot + 1) + ": used beyond the count");
  }
}

// Journal entries left set mean a change was cut off and not yet finished.
void CheckJournal(ProcessState& s, StoreCheck& check) {
  if (s.directory->move.active != 0) check.problems.push_back("journal: a list removal is unfinished");
  for (int slot = 0; slot < ListCount(s); ++slot) {
    const ListSlot& ls = s.directory->slots[slot];
    if (ls.spare != 0 || ls.retired != 0)
      check.problems.push_back("journal: list " + SlotNameText(s, slot) +
                               " has a block replacement unfinished");
  }
}

void CheckEntries(ListHeader* h, const std::string& where, StoreCheck& check) {
  if (h->data_used > h->data_capacity) check.problems.push_back(where + ": data past the block's end");
  for (std::uint64_t i = h->head; i < h->tail; ++i) {
    const Entry e = Entries(h)[i];
    const std::string item = where + " item " + std::to_string(i - h->head + 1);
    // Subtracting after offset is known to be in range cannot wrap, as adding a damaged offset and
    // size could.
    if (e.offset > h->data_used || e.size > h->data_used - e.offset) {
      check.problems.push_back(item + ": record outside the block's data");
      continue;
    }
    const std::string_view record(Data(h) + e.offset, e.size);
    const std::optional<ItemView> view = ParseRecord(record);
    std::uint32_t size_word = 0;
    if (record.size() >= 4) std::memcpy(&size_word, record.data(), 4);
    if (!view || size_word != e.size) check.problems.push_back(item + ": record size does not match");
    else if (e.stem_hash != StemHash(view->stem)) check.problems.push_back(item + ": stem hash does not match");
  }
}

void CheckList(ProcessState& s, int slot, StoreCheck& check) {
  const std::string where = "list " + SlotNameText(s, slot);
  ListHeader* h = MapList(s, slot);
  if (h == nullptr) {
    check.problems.push_back(where + ": block " + std::to_string(s.directory->slots[slot].object) +
                             " is missing or not a list block");
    return;
  }
  if (h->shift.active != 0) check.problems.push_back("journal: " + where + " has a removal unfinished");
  CheckEntries(h, where, check);
}

// Runs when the code is loaded, before main. State makes its object on first use, so this does not
// depend on the order of static constructors.
[[gnu::constructor]] void AttachStore() { OpenStore(); }

}  // namespace

// Backslashes become underscores, so A\B and A_B name the same list.
bool NormalizeListName(std::string& name) {
  platform::CharUpper(name);
  if (name.empty() || name.size() > kListNameLimit) return false;
  std::replace(name.begin(), name.end(), '\\', '_');
  return true;
}

// id 0 and an empty target are wildcards: id 7 without a target matches an item numbered 7
// whatever its target is.
bool ItemMatches(std::uint32_t id, std::string_view target, std::uint32_t item_id,
                 std::string_view item_target) {
  return (id == 0 || id == item_id) && (target.empty() || target == item_target);
}

// HoldStore comes after the table and directory are mapped, because its callback clears both. held
// survives a second opening, so a store already held is not asked for again. An object that cannot
// be had leaves its pointer null, which Locked takes as no store.
void OpenStore() {
  try {
    ProcessState& s = State();
    for (auto& [number, m] : s.mapped) platform::CloseStoreBlock(m.base, m.size);
    s.mapped.clear();
    s.open.clear();
    // Opened again for another instance (tests): the old set is let go.
    if (s.table != nullptr) platform::DosFreeMem(s.table);
    if (s.directory != nullptr) platform::DosFreeMem(s.directory);
    if (s.mutex != nullptr) platform::DosCloseMutexSem(s.mutex);
    s.table = nullptr;
    s.directory = nullptr;
    s.mutex = nullptr;
    void* table = nullptr;
    void* directory = nullptr;
    s.table = platform::OpenOrCreateSharedMem(&table, frame::kListTableName, frame::kListTableSize,
                                              InitDirectory) == platform::NO_ERROR
                  ? static_cast<char*>(table)
                  : nullptr;
    s.directory = platform::OpenOrCreateSharedMem(&directory, kDirectoryName, sizeof(Directory),
                                                  InitDirectory) == platform::NO_ERROR
                      ? static_cast<Directory*>(directory)
                      : nullptr;
    if (platform::OpenOrCreateMutexSem(frame::kListMutexName, &s.mutex) != platform::NO_ERROR)
      s.mutex = nullptr;
    const std::string hold = platform::SharedObjectName(kHoldName);
    if (s.held.count(hold) == 0 && platform::HoldStore(kHoldName, StartAfresh) == platform::NO_ERROR)
      s.held.insert(hold);
    s.holding = s.held.count(hold) != 0;
  } catch (...) {
  }
}

bool AttachStemList(const std::string& name, bool create) {
  ProcessState& s = State();
  const Locked lock(s);
  return lock && OpenStemList(s, name, create) >= 0;
}

// Looks without opening: true needs a list of that name in the table and the same generation that
// this process opened.
bool IsStemListOpen(const std::string& name) {
  ProcessState& s = State();
  const Locked lock(s);
  if (!lock) return false;
  const int slot = FindStemList(s, name);
  const auto found = s.open.find(name);
  return slot >= 0 && found != s.open.end() &&
         found->second == s.directory->slots[slot].generation;
}

// Asking for the size also marks the list open in this process. A missing list, an unreadable one
// and an empty one give the same 0.
std::uint32_t StemListSize(const std::string& name) {
  ProcessState& s = State();
  const Locked lock(s);
  if (!lock) return 0;
  const int slot = OpenStemList(s, name, false);
  ListHeader* h = slot < 0 ? nullptr : MapList(s, slot);
  return h == nullptr ? 0 : static_cast<std::uint32_t>(h->tail - h->head);
}

// Makes the list when there is none. An exception, such as from a failed allocation, becomes
// false, and the lock is released on the way out.
bool PutStemItemRecord(const std::string& name, std::uint32_t id, std::string_view record) {
  try {
    ProcessState& s = State();
    const Locked lock(s);
    if (!lock) return false;
    const int slot = OpenStemList(s, name, true);
    return slot >= 0 && Append(s, slot, id, record);
  } catch (...) {
    return false;
  }
}

std::optional<StoredItem> TakeStemItem(const std::string& name, const ItemCriteria& criteria,
                                       std::uint32_t position, bool peek) {
  try {
    ProcessState& s = State();
    const Locked lock(s);
    if (!lock) return std::nullopt;
    const int slot = OpenStemList(s, name, false);
    ListHeader* h = slot < 0 ? nullptr : MapList(s, slot);
    if (h == nullptr) return std::nullopt;
    const std::uint32_t stem_hash = StemHash(criteria.stem);
    // position counts from 0 at the front and says where the search starts, not which item is
    // wanted: from position 3, the first match may be the item at 5.
    for (std::uint64_t i = h->head + position; i < h->tail; ++i) {
      const Entry e = Entries(h)[i];
      if ((criteria.id != 0 && e.id != criteria.id) ||
          (!criteria.stem.empty() && e.stem_hash != stem_hash))
        continue;
      if (e.offset > h->data_capacity || e.size > h->data_capacity - e.offset) return std::nullopt;
      const std::string_view record(Data(h) + e.offset, e.size);
      if (criteria.Selects()) {
        std::string_view target, stem;
        if (!RecordNames(record, target, stem)) continue;
        if ((!criteria.stem.empty() && stem != criteria.stem) ||
            !ItemMatches(criteria.id, criteria.target, e.id, target))
          continue;
      }
      // Copied before the removal, because taking the last item removes the list and unmaps the
      // block that record points into.
      StoredItem item{std::string(record), e.id, static_cast<std::uint32_t>(i - h->head)};
      if (!peek) {
        RemoveEntry(h, i);
        // A list emptied by a take does not stay. A later put under the same name makes a new one
        // with a new generation.
        if (h->head == h->tail) RemoveStemList(s, slot);
      }
      return item;
    }
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

// Drops the list when this process has opened its present generation; one made anew by another
// process under the same name is left alone.
bool DropStemList(const std::string& name) {
  ProcessState& s = State();
  const Locked lock(s);
  if (!lock) return false;
  const int slot = FindStemList(s, name);
  if (slot < 0) return false;
  const auto found = s.open.find(name);
  if (found == s.open.end() || found->second != s.directory->slots[slot].generation) return false;
  RemoveStemList(s, slot);
  return true;
}

bool StoreUsable() {
  ProcessState& s = State();
  const Locked lock(s);
  return static_cast<bool>(lock);
}

// Does not mark lists open. One whose block cannot be mapped still appears, with 0 items, and
// bytes leaves out the space that removed records still take.
std::vector<ListSummary> StemListSummaries() {
  ProcessState& s = State();
  const Locked lock(s);
  std::vector<ListSummary> lists;
  if (!lock) return lists;
  for (int slot = 0; slot < ListCount(s); ++slot) {
    ListSummary list{SlotNameText(s, slot), 0, 0};
    if (ListHeader* h = MapList(s, slot)) {
      list.items = static_cast<std::uint32_t>(h->tail - h->head);
      for (std::uint64_t i = h->head; i < h->tail; ++i) list.bytes += Entries(h)[i].size;
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

// One entry outside the data area voids the whole answer, rather than giving a list with a gap.
std::optional<std::vector<StoredItem>> StemListItems(const std::string& name) {
  ProcessState& s = State();
  const Locked lock(s);
  if (!lock) return std::nullopt;
  const int slot = OpenStemList(s, name, false);
  ListHeader* h = slot < 0 ? nullptr : MapList(s, slot);
  if (h == nullptr) return std::nullopt;
  std::vector<StoredItem> items;
  for (std::uint64_t i = h->head; i < h->tail; ++i) {
    const Entry e = Entries(h)[i];
    if (e.offset > h->data_capacity || e.size > h->data_capacity - e.offset) return std::nullopt;
    items.push_back({std::string(Data(h) + e.offset, e.size), e.id,
                     static_cast<std::uint32_t>(i - h->head)});
  }
  return items;
}

// repaired tells that taking this lock ran Repair after a holder's death; the journal check then
// reports what is still unfinished after it.
std::optional<StoreCheck> CheckStemStore() {
  ProcessState& s = State();
  const Locked lock(s);
  if (!lock) return std::nullopt;
  StoreCheck check;
  check.repaired = lock.repaired();
  check.lists = static_cast<std::uint32_t>(ListCount(s));
  CheckTable(s, check);
  CheckJournal(s, check);
  for (int slot = 0; slot < ListCount(s); ++slot) CheckList(s, slot, check);
  return check;
}

namespace testing {
// Arms Step to kill the process at the n-th step from now; 0 disarms it.
void KillAtStep(int n) { kill_at.store(n); }
}  // namespace testing

}  // namespace stemlists
