/*
 * Turns a process snapshot into REXX stem variables, and finds processes by program name or by the
 * text of an id. WriteProcessInfo runs three steps in order: processes, modules, then semaphores
 * with shared memory. Each step gathers the variables of one item in a StemItems batch, sends the
 * batch, and sets a count only after the items it covers. ListingOrder fixes the numbering of the
 * processes before the first is written, and the formatting functions give the numbers their fixed
 * widths.
 */
#include "system/processes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <utility>

#include "frame/stem_writer.h"
#include "frame/rexx.h"
#include "frame/variables.h"

namespace processes {
namespace {

// FormatTime's 1920 is 60 of these units, one minute, so the two numbers must change together.
constexpr std::uint64_t kUnitsPerSecond = 32;

// The formatted text must stay below 64 characters, because snprintf returns the length it wanted
// rather than the length it stored. A failed conversion returns a negative length, which becomes
// an empty string.
std::string Printed(const char* format, auto... values) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

// The width is a minimum filled with blanks here and with zeros in Hex: 42 at width 5 gives three
// blanks and "42", and 10 in Hex at width 4 gives "000A". Longer values are not cut.
std::string Decimal(std::int64_t value, int width) { return Printed("%*" PRId64, width, value); }
std::string Hex(std::uint64_t value, int width) { return Printed("%0*" PRIX64, width, value); }

// The tail families a stem holds once the presets are set: S.0, !PROCS.0,
// !SEMAPHORES.0 and !SHAREDMEMORY.0, and with ALLINFO four counts more.
std::size_t PresetFamilies(bool all_info) { return all_info ? 7 : 4; }
// Eight tails for the process itself, seven for each thread and the closing !PROCNOTHREADS make
// 16; a tail added to AddProcess must be counted here too.
constexpr std::size_t kProcessFamilies = 16;
constexpr std::size_t kModuleFamilies = 8;

// The tail words of the stem, which name variables of the caller only if it
// set such variables (then each set names the tail by its value).
constexpr const char* kTailWords[] = {
    "!PROCID", "!PROCPARENTID", "!PROCSESSIONID", "!PROCTHREADNO", "!PROCPRIORITY", "!PROCTIME",
    "!PROCLEVEL", "!PROCPROGRAM", "!THREADID", "!THREADSLOTID", "!THREADPRIORITY", "!THREADSTATUS",
    "!THREADBLOCKID", "!THREADSYSTEMTIME", "!THREADUSERTIME", "!PROCNOTHREADS", "!MODULEHANDLE",
    "!MODULETYPE", "!MODULENOSEGMENTS", "!MODULEPATH", "!MODULENOIMPORTS", "!MODULEIMPORTHANDLE",
    "!MODULEIMPORTNAME", "!SEMAPHOREREF", "!SEMAPHOREREQ", "!SEMAPHOREFLAG", "!SEMAPHOREOWNER",
    "!SEMAPHOREINDEX", "!SEMAPHORENAME", "!SHAREDMEMORYHANDLE", "!SHAREDMEMORYSEL",
    "!SHAREDMEMORYSEGSIZE", "!SHAREDMEMORYREF", "!SHAREDMEMORYNAME"};

// Looks each word up as a variable of its own. One result other than RXSHV_NEWV, the code for a
// variable that has no value yet, is enough to answer false.
bool TailsLiteral() {
  for (const char* word : kTailWords) {
    std::string value;
    if (frame::FetchVar(word, value) != RXSHV_NEWV) return false;
  }
  return true;
}

// A batch of variables under one stem. The tail words are probed once, at construction, and the
// answer serves each later Send, so one object can carry many items.
class StemItems {
 public:
  StemItems(const std::string& stem, std::size_t families)
      : stem_(stem), families_(families), tails_literal_(TailsLiteral()) {}
  void Add(std::string_view tail, std::string value) {
    std::string name = stem_;
    name += '.';
    name += tail;
    sets_.push_back({std::move(name), std::move(value)});
  }
  // The indexes become further tail parts: "!PROCID" with 2 names stem.!PROCID.2, and "!THREADID"
  // with 2 and 1 names stem.!THREADID.2.1.
  void Add(std::string_view tail, std::size_t i, std::string value) {
    Add(std::string(tail) + "." + std::to_string(i), std::move(value));
  }
  void Add(std::string_view tail, std::size_t i, std::size_t j, std::string value) {
    Add(std::string(tail) + "." + std::to_string(i) + "." + std::to_string(j), std::move(value));
  }
  void Send() {
    frame::SetItemVariables(sets_, families_, tails_literal_);
    // Emptying the list lets the next item start fresh; otherwise earlier variables would be sent
    // again with it.
    sets_.clear();
  }

 private:
  // Held by reference, so the caller's string must outlive this object.
  const std::string& stem_;
  std::size_t families_;
  bool tails_literal_;
  std::vector<frame::ItemVariable> sets_;
};

void AddProcess(StemItems& items, std::size_t p, std::size_t level,
                const platform::ProcessStatus& process, long ticks_per_second) {
  // The process time is the sum of user and system ticks over the threads in the snapshot,
  // converted once at the end so that rounding does not add up per thread.
  std::uint64_t ticks = 0;
  for (const platform::ThreadStatus& t : process.threads) ticks += t.user_ticks + t.system_ticks;
  items.Add("!PROCID", p, Decimal(process.id, 5));
  items.Add("!PROCPARENTID", p, Decimal(process.parent_id, 5));
  items.Add("!PROCSESSIONID", p, Hex(static_cast<std::uint64_t>(process.session_id), 2));
  items.Add("!PROCTHREADNO", p, Decimal(process.thread_count, 4));
  items.Add("!PROCPRIORITY", p, FormatPriority(process.nice));
  items.Add("!PROCTIME", p, FormatTime(TimeUnits(ticks, ticks_per_second)));
  items.Add("!PROCLEVEL", p, std::to_string(level));
  items.Add("!PROCPROGRAM", p, process.program);
  std::size_t t = 0;
  for (const platform::ThreadStatus& thread : process.threads) {
    ++t;
    items.Add("!THREADID", p, t, Decimal(thread.id, 5));
    items.Add("!THREADSLOTID", p, t, Decimal(static_cast<std::int64_t>(t), 5));
    items.Add("!THREADPRIORITY", p, t, FormatPriority(thread.nice));
    items.Add("!THREADSTATUS", p, t, ThreadStatusName(thread.state));
    items.Add("!THREADBLOCKID", p, t, "00000000");  // Linux shows no wait address
    items.Add("!THREADSYSTEMTIME", p, t, FormatTime(TimeUnits(thread.system_ticks, ticks_per_second)));
    items.Add("!THREADUSERTIME", p, t, FormatTime(TimeUnits(thread.user_ticks, ticks_per_second)));
  }
  // Counts the threads written above, which is the range of the second index; !PROCTHREADNO comes
  // from a separate field of the snapshot.
  items.Add("!PROCNOTHREADS", p, std::to_string(t));
}

// Numbers processes from 1 in listing order and sends each one separately. With trees of three and
// two processes, stem.0 becomes 3 when the second root is reached and 5 at the end. An empty
// snapshot sets both counts to 0.
void WriteProcesses(const std::string& stem, std::size_t families,
                    const platform::ProcessSnapshot& snapshot) {
  StemItems items(stem, families);
  std::size_t p = 0;
  for (const ListedProcess& listed : ListingOrder(snapshot.processes)) {
    // A new root: the trees listed so far are complete.
    if (listed.level == 0 && p > 0) frame::SetVar(stem + ".0", std::to_string(p));
    AddProcess(items, ++p, listed.level, snapshot.processes[listed.index],
               snapshot.ticks_per_second);
    items.Send();
  }
  frame::SetVar(stem + ".0", std::to_string(p));
  frame::SetVar(stem + ".!PROCS.0", std::to_string(p));
}

void WriteModules(const std::string& stem, std::size_t families,
                  const std::vector<platform::ModuleStatus>& modules) {
  StemItems items(stem, families);
  for (std::size_t m = 1; m <= modules.size(); ++m) {
    const platform::ModuleStatus& module = modules[m - 1];
    // A module's handle is its position in the list, counted from 1, which leaves 0 free to mean
    // an unresolved import.
    items.Add("!MODULEHANDLE", m, Hex(m, 4));
    items.Add("!MODULETYPE", m, Decimal(module.elf_class, 2));
    items.Add("!MODULENOSEGMENTS", m, Decimal(static_cast<std::int64_t>(module.segments), 7));
    items.Add("!MODULEPATH", m, module.path);
    items.Add("!MODULENOIMPORTS", m, Decimal(static_cast<std::int64_t>(module.imports.size()), 6));
    for (std::size_t i = 1; i <= module.imports.size(); ++i) {
      const platform::ModuleImport& import = module.imports[i - 1];
      const bool resolved = import.module != platform::kUnresolvedImport;
      // The import holds an index from 0, so 1 is added to match the handle above: index 2 gives
      // "0003", the third module. An unresolved import gets "0000" and the name as it was needed.
      items.Add("!MODULEIMPORTHANDLE", m, i, Hex(resolved ? import.module + 1 : 0, 4));
      items.Add("!MODULEIMPORTNAME", m, i, resolved ? modules[import.module].path : import.needed);
    }
    items.Send();
  }
  frame::SetVar(stem + ".!MODULES.0", std::to_string(modules.size()));
}

void WriteSharedObjects(const std::string& stem, std::size_t families,
                        const std::vector<platform::SharedObjectStatus>& objects) {
  StemItems items(stem, families);
  // Semaphores and shared memory arrive in one list but are numbered apart, so neither sequence
  // has gaps: semaphore, memory, semaphore gives semaphores 1 and 2 and memory 1.
  std::size_t n = 0, k = 0;
  for (const platform::SharedObjectStatus& object : objects) {
    const auto refs = static_cast<std::int64_t>(object.references);
    if (object.semaphore) {
      ++n;
      items.Add("!SEMAPHOREREF", n, Decimal(refs, 3));
      items.Add("!SEMAPHOREREQ", n, Decimal(0, 3));
      items.Add("!SEMAPHOREFLAG", n, Hex(0, 2));
      items.Add("!SEMAPHOREOWNER", n, Decimal(0, 4));
      items.Add("!SEMAPHOREINDEX", n, Hex(object.inode, 4));
      items.Add("!SEMAPHORENAME", n, object.name);
    } else {
      ++k;
      items.Add("!SHAREDMEMORYHANDLE", k, Hex(object.inode, 4));
      items.Add("!SHAREDMEMORYSEL", k, Hex(0, 4));
      items.Add("!SHAREDMEMORYSEGSIZE", k, Hex(object.size, 8));
      items.Add("!SHAREDMEMORYREF", k, Decimal(refs, 4));
      items.Add("!SHAREDMEMORYNAME", k, object.name);
    }
    items.Send();
  }
  frame::SetVar(stem + ".!SEMAPHORES.0", std::to_string(n));
  frame::SetVar(stem + ".!SHAREDMEMORY.0", std::to_string(k));
}

}  // namespace

// Converts ticks to 1/32 seconds, rounding down. At 100 ticks a second, 250 ticks split into 2
// whole seconds and 50 left over: 64 + 16 = 80 units. A rate of zero or less gives 0, which also
// avoids dividing by zero.
std::uint64_t TimeUnits(std::uint64_t ticks, long ticks_per_second) {
  if (ticks_per_second <= 0) return 0;
  // ticks = q * rate + r, so ticks * 32 / rate = 32 q + 32 r / rate, without
  // the product's overflow.
  const auto rate = static_cast<std::uint64_t>(ticks_per_second);
  const std::uint64_t whole = ticks / rate, rest = ticks % rate;
  // Results too large for 64 bits stop at the maximum instead of wrapping round to a small time.
  if (whole > std::numeric_limits<std::uint64_t>::max() / kUnitsPerSecond)
    return std::numeric_limits<std::uint64_t>::max();
  return whole * kUnitsPerSecond + rest * kUnitsPerSecond / rate;
}

// Gives minutes, seconds and hundredths, right-aligned in ten characters: 80 units are 0 minutes,
// 2 seconds and 16/32, so "0:02.50" after three blanks. Minutes do not roll over into hours.
std::string FormatTime(std::uint64_t units) {
  const std::string time = Printed("%" PRIu64 ":%02" PRIu64 ".%02" PRIu64, units / 1920,
                                   units / kUnitsPerSecond % 60, units % kUnitsPerSecond * 100 / kUnitsPerSecond);
  return Printed("%10s", time.c_str());
}

std::string FormatPriority(std::int32_t nice) {
  // Narrowing to 16 bits first keeps a negative value at four digits: -5 prints as "FFFB", where
  // direct widening to 64 bits would print sixteen digits.
  return Hex(static_cast<std::uint16_t>(static_cast<std::int16_t>(nice)), 4);
}

std::string ThreadStatusName(char state) {
  if (state == 'R') return "Running";
  if (state == 'S' || state == 'D') return "Blocked";
  return "Unknown";
}

// Lists each process once, parents before their children, with its depth in the tree. Ids 1, 5, 7
// and 8 with parents 0, 1, 5 and 1 come out in that order at levels 0, 1, 2 and 1.
std::vector<ListedProcess> ListingOrder(const std::vector<platform::ProcessStatus>& processes) {
  const std::size_t count = processes.size();
  // Child lists built once; the snapshot is in ascending id order.
  std::vector<std::vector<std::size_t>> children(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The binary search relies on ascending ids. It returns the first id not below the parent's,
    // so equality must still be tested: the parent may be absent from the snapshot.
    const auto parent = std::lower_bound(
        processes.begin(), processes.end(), processes[i].parent_id,
        [](const platform::ProcessStatus& p, std::int64_t id) { return p.id < id; });
    if (parent != processes.end() && parent->id == processes[i].parent_id &&
        processes[i].parent_id != 0)
      children[static_cast<std::size_t>(parent - processes.begin())].push_back(i);
  }
  std::vector<ListedProcess> order;
  order.reserve(count);
  // Marks what is already in the order, so a process that names itself as parent, or a ring of
  // parents, cannot keep the walk going for ever.
  std::vector<bool> listed(count, false);
  std::vector<ListedProcess> stack;
  const auto list_tree = [&](std::size_t root) {
    stack.push_back({root, 0});
    while (!stack.empty()) {
      const ListedProcess next = stack.back();
      stack.pop_back();
      if (listed[next.index]) continue;
      listed[next.index] = true;
      order.push_back(next);
      const std::vector<std::size_t>& kids = children[next.index];
      // The stack hands back the last entry first, so children are pushed in reverse to come out
      // in ascending id order.
      for (auto k = kids.rbegin(); k != kids.rend(); ++k)
        if (!listed[*k]) stack.push_back({*k, next.level + 1});
    }
  };
  for (std::size_t i = 0; i < count; ++i)
    if (processes[i].parent_id == 0 && !listed[i]) list_tree(i);
  // Picks up what the roots with parent 0 did not reach, such as a process whose parent is not in
  // the snapshot; each one still unlisted starts a tree at level 0.
  for (std::size_t i = 0; i < count; ++i)
    if (!listed[i]) list_tree(i);
  return order;
}

void WriteProcessInfo(const std::string& stem, bool all_info,
                      const platform::ProcessSnapshot& snapshot) {
  const std::size_t presets = PresetFamilies(all_info);
  WriteProcesses(stem, presets + kProcessFamilies, snapshot);
  WriteModules(stem, presets + kProcessFamilies + kModuleFamilies, snapshot.modules);
  // The 11 stands for the six semaphore tails and five shared memory tails that WriteSharedObjects
  // adds.
  WriteSharedObjects(stem, presets + kProcessFamilies + kModuleFamilies + 11,
                     snapshot.shared_objects);
}

// A name with a slash must equal the whole program path; without one it is compared with the part
// after the last slash. For "/usr/bin/rexx", "rexx" matches but "bin/rexx" does not. Case matters,
// and ids keep the order of the list.
std::vector<std::int64_t> MatchingProcesses(std::string_view name,
                                            const std::vector<platform::ProcessStatus>& processes) {
  std::vector<std::int64_t> ids;
  // Without this, an empty name would match processes whose program is empty.
  if (name.empty()) return ids;
  const bool whole_path = name.find('/') != std::string_view::npos;
  for (const platform::ProcessStatus& process : processes) {
    std::string_view program = process.program;
    if (!whole_path) program.remove_prefix(program.rfind('/') + 1);  // npos + 1 is 0
    if (program == name) ids.push_back(process.id);
  }
  return ids;
}

// Reads leading blanks, one optional sign and digits, stopping at the first other character: "
// 42x" gives 42, and text without digits gives 0.
std::int64_t ParseProcessId(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // The test comes before the multiplication, so the value never overflows. Once at the maximum
    // it stays there for the remaining digits, and its negation still fits.
    value = value > (kMost - digit) / 10 ? kMost : value * 10 + digit;
  }
  return negative ? -value : value;
}

}  // namespace processes
