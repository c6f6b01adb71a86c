// Modules and shared objects of the process snapshot; see process_modules.h.
#include "platform/process_modules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "platform/shm.h"

namespace platform {
namespace {

// These bounds apply to counts and sizes taken from the mapped file itself. They are checked
// before a vector is sized by them, so a damaged header cannot ask for a huge allocation.
constexpr std::size_t kMostProgramHeaders = 4096;
constexpr std::size_t kMostDynamicBytes = 1 << 20;
constexpr std::size_t kMostStringTableBytes = 4 << 20;

// Loops because pread may return fewer bytes than asked for. Reaching the end of the file before
// `size` bytes is a failure, so a truncated object is never half parsed. A size of zero succeeds
// without a read.
bool ReadExact(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// A field that would pass the end of `bytes` reads as zero. The copy by memcpy allows offsets that
// are not aligned for T. Bytes are taken in host order.
template <typename T>
T Field(const std::vector<unsigned char>& bytes, std::size_t at) {
  T value{};
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// An ELF object's headers as far as the listing needs them. Little-endian
// objects only are parsed further than their class.
struct ElfLayout {
  bool wide = true;  // ELFCLASS64
  // Reads an address-sized field, 8 or 4 bytes by class, so that the code after it handles both
  // classes alike.
  std::uint64_t (*word)(const std::vector<unsigned char>&, std::size_t);
};

std::uint64_t Word64(const std::vector<unsigned char>& b, std::size_t at) { return Field<std::uint64_t>(b, at); }
// Widens to 64 bits, which gives it the same signature as Word64 and lets either stand in
// ElfLayout::word.
std::uint64_t Word32(const std::vector<unsigned char>& b, std::size_t at) { return Field<std::uint32_t>(b, at); }

// The size is the segment's length in the file, not in memory: an address in the zero-filled tail
// of a segment has no file offset.
struct Segment {
  std::uint64_t offset, address, size;
};

// The file offset of a virtual address inside a loaded segment.
std::optional<std::uint64_t> FileOffset(const std::vector<Segment>& loads, std::uint64_t address) {
  // With offset 0x1000, address 0x401000 and size 0x500, the address 0x401010 gives 0x1010.
  // Comparing the difference with the size avoids a sum of address and size that could overflow.
  for (const Segment& s : loads)
    if (address >= s.address && address - s.address < s.size) return s.offset + (address - s.address);
  return std::nullopt;
}

// The DT_NEEDED names into the module's imports, and its DT_SONAME.
void ReadDynamicNames(int fd, const ElfLayout& elf, const Segment& dynamic,
                      const std::vector<Segment>& loads, ModuleStatus& module) {
  std::vector<ModuleImport>& imports = module.imports;
  // Each early return here leaves the module without imports and soname; it is still listed with
  // its class and segment count.
  if (dynamic.size > kMostDynamicBytes) return;
  std::vector<unsigned char> entries(dynamic.size);
  if (!ReadExact(fd, entries.data(), entries.size(), dynamic.offset)) return;
  // An entry is a tag followed by a value, each one word of the class: 8 + 8 bytes or 4 + 4.
  const std::size_t entry_size = elf.wide ? 16 : 8, half = entry_size / 2;
  // All ones lies above any accepted table size, so an object without DT_SONAME fails the range
  // check at the end and keeps an empty soname.
  std::uint64_t table = 0, table_size = 0, soname = ~std::uint64_t{0};
  // Holds offsets into the string table, not names. The table's own entry may come after the
  // DT_NEEDED entries, so the names are looked up once the loop is done.
  std::vector<std::uint64_t> needed;
  for (std::size_t at = 0; at + entry_size <= entries.size(); at += entry_size) {
    const std::uint64_t tag = elf.word(entries, at), value = elf.word(entries, at + half);
    if (tag == 0) break;  // DT_NULL
    if (tag == 1) needed.push_back(value);  // DT_NEEDED
    if (tag == 5) table = value;            // DT_STRTAB
    if (tag == 10) table_size = value;      // DT_STRSZ
    if (tag == 14) soname = value;          // DT_SONAME
  }
  // DT_STRTAB gives a virtual address, while the file is read by offset; the loaded segments
  // translate one into the other.
  const std::optional<std::uint64_t> table_offset = FileOffset(loads, table);
  if (!table_offset || table_size > kMostStringTableBytes) return;
  // The extra zero byte ends the last string even where the table does not, so text() stays inside
  // the buffer for every offset below table_size.
  std::vector<unsigned char> strings(table_size + 1, 0);
  if (!ReadExact(fd, strings.data(), table_size, *table_offset)) return;
  const auto text = [&](std::uint64_t at) { return reinterpret_cast<const char*>(strings.data() + at); };
  for (const std::uint64_t at : needed)
    if (at < table_size) imports.push_back({text(at)});
  if (soname < table_size) module.soname = text(soname);
}

// Nothing for a file that is not an ELF object (a data file).
std::optional<ModuleStatus> ParseElf(int fd) {
  // 64 bytes hold the larger, 64-bit header. The 32-bit one has 52, so only that much is asked of
  // every file and the other 12 are read once the class is known.
  std::vector<unsigned char> header(64, 0);
  if (!ReadExact(fd, header.data(), 52, 0) || std::memcmp(header.data(), "\x7f" "ELF", 4) != 0)
    return std::nullopt;
  ModuleStatus module;
  const ElfLayout elf{header[4] == 2, header[4] == 2 ? Word64 : Word32};
  module.elf_class = elf.wide ? 64 : 32;
  // Byte 5 is the byte order, 1 for little-endian. Any other object is returned with its class
  // alone: it still counts as a module, with no segments or imports.
  if (header[5] != 1 || (elf.wide && !ReadExact(fd, header.data() + 52, 12, 52))) return module;
  const std::uint64_t table = elf.word(header, elf.wide ? 32 : 28);
  const std::size_t entry_size = Field<std::uint16_t>(header, elf.wide ? 54 : 42);
  const std::size_t count = Field<std::uint16_t>(header, elf.wide ? 56 : 44);
  // Entries may be longer than the fields used here but not shorter; the minimum keeps every field
  // read in the loop inside its own entry.
  if (count > kMostProgramHeaders || entry_size < (elf.wide ? 56u : 32u)) return module;
  std::vector<unsigned char> headers(count * entry_size);
  if (!ReadExact(fd, headers.data(), headers.size(), table)) return module;
  std::vector<Segment> loads;
  std::optional<Segment> dynamic;
  for (std::size_t i = 0; i < count; ++i) {
    // Steps by the size the file states, not by that of the known structure.
    const std::size_t at = i * entry_size;
    const std::uint32_t type = Field<std::uint32_t>(headers, at);
    // The offsets differ by more than the word size: the 64-bit entry has its flags at 4, before
    // the file offset, where the 32-bit entry has the offset itself.
    const Segment s = elf.wide ? Segment{Word64(headers, at + 8), Word64(headers, at + 16), Word64(headers, at + 32)}
                               : Segment{Word32(headers, at + 4), Word32(headers, at + 8), Word32(headers, at + 16)};
    if (type == 1) loads.push_back(s);  // PT_LOAD
    if (type == 2) dynamic = s;         // PT_DYNAMIC
  }
  module.segments = loads.size();
  // Waits until the loop has collected all loads, since the string table may lie in a segment
  // listed after PT_DYNAMIC.
  if (dynamic) ReadDynamicNames(fd, elf, *dynamic, loads, module);
  return module;
}

// Opens a mapped file the way the process sees it (through its root), and
// only when it is the regular file the maps line names: devices that maps
// also list can act on an open, so the file is first reached by O_PATH.
int OpenMappedFile(const std::string& path, std::uint32_t major_number, std::uint32_t minor_number,
                   std::uint64_t inode) {
  const int place = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (place < 0) return -1;
  struct stat st {};
  int fd = -1;
  // Device and inode must both match, because the path may by now name another file, as when a
  // library was replaced while a process still maps the old one.
  if (fstat(place, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == inode &&
      major(st.st_dev) == major_number && minor(st.st_dev) == minor_number) {
    // Reopening through the descriptor reaches the very inode just checked, even if the path has
    // changed in between.
    const std::string reopen = "/proc/self/fd/" + std::to_string(place);
    fd = open(reopen.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  }
  close(place);
  return fd;
}

// Consumes the digits from the front of the line. On failure the line is unchanged. Leading blanks
// are not accepted, so callers skip them first.
template <typename Number>
bool TakeNumber(std::string_view& line, Number& value, int base) {
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value, base);
  if (error != std::errc()) return false;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()));
  return true;
}

void SkipWord(std::string_view& line) {
  const void* blank = std::memchr(line.data(), ' ', line.size());
  line.remove_prefix(blank == nullptr ? line.size() : static_cast<const char*>(blank) - line.data());
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
}

// "start-end perms offset major:minor inode   path"
template <typename MappingT>
bool ParseMapsLine(std::string_view line, MappingT& mapping) {
  SkipWord(line);
  SkipWord(line);
  SkipWord(line);
  // For "7f10-7f20 r-xp 00001000 08:01 1234   /lib/a.so" this is "08:01 1234   /lib/a.so", the
  // part that the segments of one file share.
  mapping.file_columns = line;
  if (!TakeNumber(line, mapping.major, 16) || line.empty() || line.front() != ':') return false;
  line.remove_prefix(1);
  if (!TakeNumber(line, mapping.minor, 16)) return false;
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  // Inode 0 marks a mapping without a file, such as the heap or the stack.
  if (!TakeNumber(line, mapping.inode, 10) || mapping.inode == 0) return false;
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  // The path is the whole rest of the line and may hold blanks. It views the caller's text and is
  // valid only as long as that is.
  mapping.path = line;
  return !line.empty() && line.front() == '/';
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The slash added to the prefix keeps a directory such as /dev/shmother from matching /dev/shm.
ModuleTable::ModuleTable(std::string proc_root, std::string shm_directory)
    : proc_root_(std::move(proc_root)), shm_prefix_(std::move(shm_directory) + "/") {}

// Looks a file up by device and inode, so one reached under several paths is a single module,
// under the path seen first. A data file is remembered as kNotModule and not opened again; a
// failed open is not remembered.
std::ptrdiff_t ModuleTable::ModuleOf(std::int64_t id, const Mapping& mapping) {
  const FileKey key{makedev(mapping.major, mapping.minor), mapping.inode};
  if (const auto known = files_.find(key); known != files_.end()) return known->second;
  const std::string path = proc_root_ + "/" + std::to_string(id) + "/root" + std::string(mapping.path);
  const int fd = OpenMappedFile(path, mapping.major, mapping.minor, mapping.inode);
  if (fd < 0) return kNotModule;  // another process may reach it yet
  std::optional<ModuleStatus> module = ParseElf(fd);
  close(fd);
  std::ptrdiff_t index = kNotModule;
  if (module) {
    module->path = std::string(mapping.path);
    index = static_cast<std::ptrdiff_t>(modules_.size());
    modules_.push_back(std::move(*module));
  }
  files_.emplace(key, index);
  return index;
}

std::vector<std::size_t> ModuleTable::AddProcessMaps(std::int64_t id, std::string_view maps) {
  std::vector<std::size_t> found;
  // Catches a file that returns after lines of another one, which the comparison with the previous
  // file misses.
  std::vector<FileKey> seen;
  std::string_view previous_file;
  while (!maps.empty()) {
    const void* newline = std::memchr(maps.data(), '\n', maps.size());
    const std::size_t end = newline == nullptr ? maps.size() : static_cast<const char*>(newline) - maps.data();
    const std::string_view line = maps.substr(0, end);
    maps.remove_prefix(std::min(end + 1, maps.size()));
    // A file's segments follow each other, their lines ending alike from
    // the device on: the later ones add nothing. Lines without a path
    // (anonymous memory) name no file.
    if (!previous_file.empty() && line.size() > previous_file.size() && line.ends_with(previous_file) &&
        line[line.size() - previous_file.size() - 1] == ' ')
      continue;
    if (std::memchr(line.data(), '/', line.size()) == nullptr) continue;
    Mapping mapping;
    if (!ParseMapsLine(line, mapping)) continue;
    // Set only by lines that name a file, so anonymous memory between two segments does not break
    // the run.
    previous_file = mapping.file_columns;
    const FileKey key{makedev(mapping.major, mapping.minor), mapping.inode};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    // Comes after the check for repeats, so a process counts once per object however often it maps
    // it. These files are not opened as modules.
    if (mapping.path.starts_with(shm_prefix_)) {
      ++shared_mappers_[key];
      continue;
    }
    const std::ptrdiff_t module = ModuleOf(id, mapping);
    if (module != kNotModule) found.push_back(static_cast<std::size_t>(module));
  }
  return found;
}

std::vector<ModuleStatus> ModuleTable::Resolve(const std::vector<ProcessStatus>& processes) {
  // An import is searched only in a process that maps the importing module, so equal library names
  // under different roots are not mixed up. Modules that no listed process maps keep their imports
  // unresolved.
  std::vector<const ProcessStatus*> first_mapper(modules_.size(), nullptr);
  for (const ProcessStatus& process : processes)
    for (const std::size_t m : process.modules)
      if (first_mapper[m] == nullptr) first_mapper[m] = &process;
  for (std::size_t m = 0; m < modules_.size(); ++m) {
    if (first_mapper[m] == nullptr) continue;
    for (ModuleImport& import : modules_[m].imports) {
      // A needed name with a slash is a path and must match whole; others match by base name or
      // soname. The first match in map order wins.
      const bool by_path = import.needed.find('/') != std::string::npos;
      for (const std::size_t candidate : first_mapper[m]->modules) {
        const ModuleStatus& named = modules_[candidate];
        // The loader opens a library by its soname, often a link to a
        // file of a longer name (libtinfo.so.6 -> libtinfo.so.6.4).
        if (by_path ? named.path == import.needed
                    : BaseName(named.path) == import.needed || named.soname == import.needed) {
          import.module = candidate;
          break;
        }
      }
    }
  }
  // Hands the list over while files_ keeps its indices, so this call must follow the last
  // AddProcessMaps. The counts of shared mappers remain for MappingProcesses.
  return std::move(modules_);
}

std::size_t ModuleTable::MappingProcesses(std::uint64_t device, std::uint64_t inode) const {
  const auto found = shared_mappers_.find({device, inode});
  return found == shared_mappers_.end() ? 0 : found->second;
}

namespace {

// The name a listing gives an object of the shared memory directory; empty
// for the package's internals.
std::string ListedName(const std::string& entry, const SnapshotRequest& request, bool& semaphore) {
  // Must come before the prefix check below, which would otherwise drop these objects as
  // internals.
  for (const std::string& original : request.package_object_names) {
    if ("/" + entry == SharedObjectName(original)) {
      semaphore = original.starts_with("\\SEM");
      return original;
    }
  }
  const std::string own_prefix = SharedObjectName("").substr(1);
  if (entry.starts_with(own_prefix)) {
    const std::string rest = entry.substr(own_prefix.size());
    if (rest.starts_with("SHAREMEM.") || rest.starts_with("SEM32.")) return "";
  }
  // POSIX semaphores are files named "sem.NAME": "sem.jobs" is listed as \SEM\jobs, while "cache"
  // becomes \SHAREMEM\cache.
  semaphore = entry.starts_with("sem.");
  return semaphore ? "\\SEM\\" + entry.substr(4) : "\\SHAREMEM\\" + entry;
}

}  // namespace

// Takes the reference counts from `modules`, so the maps of all processes must have been added
// before. A directory that cannot be opened gives an empty list.
std::vector<SharedObjectStatus> ReadSharedObjects(const SnapshotRequest& request,
                                                  const ModuleTable& modules) {
  std::vector<SharedObjectStatus> objects;
  DIR* directory = opendir(request.shm_directory.c_str());
  if (directory == nullptr) return objects;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
  // readdir returns entries in no defined order; sorting makes the listing repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& entry : names) {
    struct stat st {};
    // Drops ".", ".." and symbolic links, and also an entry removed since the directory was read.
    if (fstatat(dirfd(directory), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    SharedObjectStatus object;
    object.name = ListedName(entry, request, object.semaphore);
    if (object.name.empty()) continue;
    object.inode = st.st_ino;
    object.size = static_cast<std::uint64_t>(st.st_size);
    object.references = modules.MappingProcesses(st.st_dev, st.st_ino);
    objects.push_back(std::move(object));
  }
  closedir(directory);
  return objects;
}

}  // namespace platform
