// The process snapshot from /proc; see process.h.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/process_internal.h"
#include "platform/process_modules.h"

namespace platform {
namespace proc {
namespace {

// Fields after the command name, counted from 3 as proc(5) numbers them.
constexpr int kFirstFieldAfterName = 3;

// Skips leading spaces, then parses a number of the type given. A minus sign fails for an unsigned
// type, as does a value out of range, and `value` is then left as it was.
template <typename Number>
bool TakeField(std::string_view& rest, Number& value) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc()) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return true;
}

// At the end of the text this does nothing, so a missing field shows up only at the next
// TakeField.
void SkipField(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.front() != ' ') rest.remove_prefix(1);
}

}  // namespace

// The command name may itself hold spaces and parentheses, so it runs from the first "(" to the
// last ")". "42 (a) b) S 1 ..." gives the name "a) b" and the state S, and parsing goes on at " 1
// ...". On false, `fields` may be partly filled.
bool ParseStat(std::string_view text, StatFields& fields) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  // The size check makes sure that the state character, two places after the ")", exists.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      close + 3 > text.size())
    return false;
  // The name is copied, so the caller may reuse the text's buffer for another file afterwards.
  fields.command_name.assign(text.substr(open + 1, close - open - 1));
  fields.state = text[close + 2];
  std::string_view rest = text.substr(close + 3);
  std::int64_t ignored = 0;
  bool ok = true;
  for (int field = kFirstFieldAfterName + 1; ok && field <= 22; ++field) {
    switch (field) {
      case 4: ok = TakeField(rest, fields.parent_id); break;
      case 6: ok = TakeField(rest, fields.session_id); break;
      case 9: ok = TakeField(rest, fields.flags); break;
      case 14: ok = TakeField(rest, fields.user_ticks); break;
      case 15: ok = TakeField(rest, fields.system_ticks); break;
      case 19: ok = TakeField(rest, fields.nice); break;
      case 20: ok = TakeField(rest, fields.thread_count); break;
      case 22: ok = TakeField(rest, fields.start_time); break;
      case 7: case 8: ok = TakeField(rest, ignored); break;  // may be negative
      default: SkipField(rest);
    }
  }
  return ok;
}

// Reads until read() returns 0, since files in /proc do not report their length beforehand. The
// buffer keeps its size between calls and `text.size` marks the valid part. When the open fails,
// `text` still holds the previous file, so a caller that reuses it must check the result first.
bool ReadFileAt(int directory, const char* name, FileText& text) {
  constexpr std::size_t kReadChunk = 8192;
  const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  std::string& buffer = text.buffer;
  text.size = 0;
  bool ok = true;
  for (;;) {
    // Keeps at least one chunk free before each read. An empty buffer grows to 8192; after 100
    // bytes, 8292 are needed and it doubles to 16384.
    if (buffer.size() < text.size + kReadChunk)
      buffer.resize(std::max(text.size + kReadChunk, 2 * buffer.size()));
    const ssize_t got = read(fd, buffer.data() + text.size, buffer.size() - text.size);
    if (got > 0) text.size += static_cast<std::size_t>(got);
    if (got == 0) break;
    // An interrupted read falls through and is tried again.
    if (got < 0 && errno != EINTR) {
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

bool ReadProcessStat(const std::string& proc_root, std::int64_t id, StatFields& fields) {
  FileText text;
  const std::string path = proc_root + "/" + std::to_string(id) + "/stat";
  return ReadFileAt(AT_FDCWD, path.c_str(), text) && ParseStat(text.view(), fields);
}

// Accepts digits only, so "self", "-1" and "12a" are refused, as is a number too large for 64
// bits.
bool DecimalName(const char* name, std::int64_t& value) {
  const char* end = name;
  while (*end >= '0' && *end <= '9') ++end;
  if (end == name || *end != '\0') return false;
  return std::from_chars(name, end, value).ec == std::errc();
}

}  // namespace proc

namespace {

// Owns the descriptor from construction on, even when fdopendir fails. A negative one gives a null
// handle, so the result of an open can be passed in unchecked.
struct Directory {
  DIR* handle = nullptr;
  explicit Directory(int fd) : handle(fd < 0 ? nullptr : fdopendir(fd)) {
    if (handle == nullptr && fd >= 0) close(fd);
  }
  ~Directory() {
    if (handle != nullptr) closedir(handle);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
};

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// The ids of a /proc-like directory's numeric entries, ascending.
std::vector<std::int64_t> NumericEntries(int directory_fd) {
  std::vector<std::int64_t> ids;
  // The descriptor passed in is closed on return, so the caller must give one it can spare.
  Directory directory(directory_fd);
  if (directory.handle == nullptr) return ids;
  while (const dirent* entry = readdir(directory.handle)) {
    std::int64_t id = 0;
    if (proc::DecimalName(entry->d_name, id)) ids.push_back(id);
  }
  return ids;
}

// A link's target whole, however long.
bool ReadLinkAt(int directory, const char* name, std::string& target) {
  char first[4096];
  ssize_t got = readlinkat(directory, name, first, sizeof first);
  if (got < 0) return false;
  // readlinkat cuts a long target without saying so. A completely filled buffer may therefore hold
  // only part of it, and only a shorter result is accepted.
  if (static_cast<std::size_t>(got) < sizeof first) {
    target.assign(first, static_cast<std::size_t>(got));
    return true;
  }
  std::string buffer(2 * sizeof first, '\0');
  while ((got = readlinkat(directory, name, buffer.data(), buffer.size())) >= 0) {
    if (static_cast<std::size_t>(got) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(got));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
  return false;
}

std::string ProgramOf(int process_fd, const proc::StatFields& stat) {
  constexpr std::string_view kDeleted = " (deleted)";
  std::string program;
  if (ReadLinkAt(process_fd, "exe", program)) {
    // The kernel adds this mark to the link once the program's file has been unlinked.
    if (program.ends_with(kDeleted)) program.resize(program.size() - kDeleted.size());
    return program;
  }
  proc::FileText command_line;
  // Only a name of exactly 15 bytes may have been cut, so for others the command line is not read
  // and stays empty.
  if (stat.command_name.size() == 15) proc::ReadFileAt(process_fd, "cmdline", command_line);
  return ProgramStandIn(stat.command_name, std::string(command_line.view()));
}

ThreadStatus ThreadFrom(std::int64_t id, const proc::StatFields& stat) {
  ThreadStatus thread;
  thread.id = id;
  thread.state = stat.state;
  thread.nice = stat.nice;
  thread.user_ticks = stat.user_ticks;
  thread.system_ticks = stat.system_ticks;
  return thread;
}

// Threads in /proc's order, the main thread moved first. A process of one
// thread is its main thread, unless that has exited while another runs on
// (a zombie leader): then, as for every other, its task directory is read.
void ReadThreads(int process_fd, ProcessStatus& process, proc::FileText& text) {
  if (process.thread_count == 1) {
    // The process's own stat sums the ticks of all its threads, while the one under task/ counts
    // this thread alone.
    const std::string main = "task/" + std::to_string(process.id) + "/stat";
    proc::StatFields stat;
    if (proc::ReadFileAt(process_fd, main.c_str(), text) && proc::ParseStat(text.view(), stat) &&
        stat.state != 'Z') {
      process.threads.push_back(ThreadFrom(process.id, stat));
      return;
    }
  }
  Directory tasks(openat(process_fd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (tasks.handle == nullptr) return;
  // This descriptor belongs to `tasks` and must not be closed separately.
  const int tasks_fd = dirfd(tasks.handle);
  while (const dirent* entry = readdir(tasks.handle)) {
    std::int64_t id = 0;
    if (!proc::DecimalName(entry->d_name, id)) continue;
    const std::string name = std::string(entry->d_name) + "/stat";
    proc::StatFields stat;
    // A thread that ended since the listing is left out.
    if (!proc::ReadFileAt(tasks_fd, name.c_str(), text) || !proc::ParseStat(text.view(), stat)) continue;
    process.threads.push_back(ThreadFrom(id, stat));
  }
  const auto main = std::find_if(process.threads.begin(), process.threads.end(),
                                 [&](const ThreadStatus& t) { return t.id == process.id; });
  // Moves the main thread forward and keeps the others in order: for process 5, threads 7, 9, 5
  // become 5, 7, 9.
  if (main != process.threads.end()) std::rotate(process.threads.begin(), main, main + 1);
}

// False when the process vanished while it was read.
bool ReadProcess(int proc_fd, std::int64_t id, const SnapshotRequest& request,
                 ModuleTable& modules, ProcessStatus& process, proc::FileText& text) {
  // Later reads go through this descriptor, so they cannot land on a new process that was given
  // the same id.
  Descriptor process_fd(
      openat(proc_fd, std::to_string(id).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  proc::StatFields stat;
  if (process_fd.fd < 0 || !proc::ReadFileAt(process_fd.fd, "stat", text) ||
      !proc::ParseStat(text.view(), stat))
    return false;
  process.id = id;
  process.parent_id = stat.parent_id;
  process.session_id = stat.session_id;
  process.thread_count = stat.thread_count;
  process.nice = stat.nice;
  process.program = ProgramOf(process_fd.fd, stat);
  if (request.threads) {
    ReadThreads(process_fd.fd, process, text);
    // With no thread left to read, the process has ended, and it is dropped.
    if (process.threads.empty()) return false;
  }
  // An unreadable map does not drop the process. Nothing after this step can fail, so the table
  // receives maps only from processes that the snapshot keeps.
  if (request.modules && proc::ReadFileAt(process_fd.fd, "maps", text))
    process.modules = modules.AddProcessMaps(id, text.view());
  return true;
}

}  // namespace

// The kernel keeps at most 15 bytes of a command name. "regina-long-nam" with the command line
// "/usr/bin/regina-long-name" gives "regina-long-name". When the first word does not begin with
// the command name, as for a script run by an interpreter, or is empty, the command name stands.
std::string ProgramStandIn(const std::string& command_name, const std::string& command_line) {
  constexpr std::size_t kCutCommandName = 15;
  if (command_name.size() != kCutCommandName) return command_name;
  // Arguments are separated by zero bytes; without one the whole text is the first word.
  const std::string first_word = command_line.substr(0, command_line.find('\0'));
  const std::size_t slash = first_word.rfind('/');
  const std::string base = slash == std::string::npos ? first_word : first_word.substr(slash + 1);
  return base.starts_with(command_name) ? base : command_name;
}

// Lists the ids first, then reads the processes one by one, leaving out those that vanish
// meanwhile. If the directory cannot be opened, the result has no processes.
ProcessSnapshot ReadProcessSnapshot(const SnapshotRequest& request) {
  ProcessSnapshot snapshot;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks > 0) snapshot.ticks_per_second = ticks;
  Descriptor proc_fd(open(request.proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (proc_fd.fd < 0) return snapshot;
  // NumericEntries closes what it is given, and `proc_fd` is still needed for each process, hence
  // the duplicate.
  std::vector<std::int64_t> ids = NumericEntries(dup(proc_fd.fd));
  std::sort(ids.begin(), ids.end());
  ModuleTable modules(request.proc_root, request.shm_directory);
  // One buffer serves all files of all processes, which saves allocating it anew for each.
  proc::FileText text;
  for (const std::int64_t id : ids) {
    ProcessStatus process;
    if (ReadProcess(proc_fd.fd, id, request, modules, process, text))
      snapshot.processes.push_back(std::move(process));
  }
  snapshot.read = !snapshot.processes.empty();
  if (!snapshot.read) return snapshot;
  if (request.modules) {
    // Runs after the loop because it takes the complete list of processes.
    snapshot.modules = modules.Resolve(snapshot.processes);
    snapshot.shared_objects = ReadSharedObjects(request, modules);
  }
  return snapshot;
}

}  // namespace platform
