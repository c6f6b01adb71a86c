// The process snapshot read from fixture /proc trees: what is listed, what
// is left out, and which files are opened.
#include "platform/process.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process_internal.h"
#include "platform/shm.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Text is written by its length, so NUL bytes inside it reach the file, which the command line and
// shared memory fixtures need. Parent directories are made on the way.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Builds one line in the field order of /proc/<pid>/stat. The name stands unescaped in
// parentheses, as the kernel writes it. The session 4242 and the start time 123456 are fixed
// values that tests look for, so changing them here breaks those checks.
std::string StatLine(std::int64_t id, const std::string& name, char state, std::int64_t parent,
                     std::int32_t nice, std::uint64_t user = 0, std::uint64_t system = 0,
                     std::int64_t threads = 1) {
  std::ostringstream line;
  line << id << " (" << name << ") " << state << ' ' << parent << ' ' << id << " 4242 34816 " << id
       << " 4194560 100 0 0 0 " << user << ' ' << system << " 0 0 20 " << nice << ' ' << threads
       << " 0 123456 1000000 300 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0\n";
  return line.str();
}

// The device and inode come from the real file, but the name is given separately. A test can thus
// pair a name with the inode of another file. The stat check is an EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::string MapsLine(const fs::path& file, const std::string& name_in_maps) {
  struct stat st {};
  EXPECT_EQ(0, stat(file.c_str(), &st)) << file;
  char line[512];
  std::snprintf(line, sizeof line, "7f0000000000-7f0000001000 r--p 00000000 %02x:%02x %llu   %s\n",
                major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                name_in_maps.c_str());
  return line;
}

// Builds a small proc tree and a shm directory under a temporary root, and Request points the
// reader at them. Results then depend on what a test adds and not on the processes of the machine.
class ProcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvan-proc-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
    fs::create_directories(root_ / "proc");
    fs::create_directories(root_ / "shm");
  }
  // Each process directory holds a link named root that leads to /. remove_all deletes links
  // without following them, so it stays inside the temporary tree.
  void TearDown() override { fs::remove_all(root_); }

  // A process with its threads (the first is the main thread's stat line).
  fs::path AddProcess(std::int64_t id, const std::string& stat,
                      const std::vector<std::pair<std::int64_t, std::string>>& threads,
                      const std::string& exe = "", const std::string& cmdline = "") {
    const fs::path dir = root_ / "proc" / std::to_string(id);
    WriteText(dir / "stat", stat);
    for (const auto& [tid, line] : threads) WriteText(dir / "task" / std::to_string(tid) / "stat", line);
    // The target need not exist, since the text of the link is what the tests compare. An empty
    // exe or cmdline leaves the entry out altogether, as for a kernel thread.
    if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
    if (!cmdline.empty()) WriteText(dir / "cmdline", cmdline);
    fs::create_directory_symlink("/", dir / "root");
    return dir;
  }

  SnapshotRequest Request() const {
    SnapshotRequest request;
    request.proc_root = (root_ / "proc").string();
    request.shm_directory = (root_ / "shm").string();
    // The shared object test relies on this list: KORVANP and KORVANE are reported under these
    // names, while KORVANS is not in it and must be dropped.
    request.package_object_names = {"\\SHAREMEM\\KORVANP", "\\SEM32\\KORVANE"};
    return request;
  }

  // The pointer leads into s.processes, so it is good only as long as the snapshot. An id that is
  // not listed gives null.
  const ProcessStatus* Find(const ProcessSnapshot& s, std::int64_t id) {
    for (const ProcessStatus& p : s.processes)
      if (p.id == id) return &p;
    return nullptr;
  }

  fs::path root_;
};

TEST_F(ProcFixture, ProcessesThreadsAndProgramsAsListed) {
  const std::string long_path = "/opt/" + std::string(300, 'd') + "/tool";
  // The threads are given out of order, so the main thread must be moved to the front. The user
  // time of 2^40 ticks does not fit in 32 bits, and the id does not fit in 16.
  AddProcess(70000, StatLine(70000, "main", 'S', 1, -5, 1ull << 40, 7, 3),
             {{70002, StatLine(70002, "worker", 'R', 1, 3, 5, 6)},
              {70000, StatLine(70000, "main", 'S', 1, -5, 1ull << 40, 7)},
              {70001, StatLine(70001, "gone", 'S', 1, 0)}},
             "/usr/bin/gone (deleted)");
  fs::remove(root_ / "proc/70000/task/70001/stat");  // a thread that vanished
  AddProcess(2, StatLine(2, "kthreadd", 'S', 0, 0), {{2, StatLine(2, "kthreadd", 'S', 0, 0)}});
  // The kernel cuts names to 15 characters, so averyverylongname shows as averyverylongna. The
  // explicit length of 33 keeps the NUL and the argument after it: 26 for the path, 1 for the NUL,
  // 6 for --flag.
  AddProcess(300, StatLine(300, "averyverylongna", 'S', 2, 0), {{300, StatLine(300, "x", 'D', 2, 0)}},
             "", std::string("/opt/bin/averyverylongname\0--flag", 33));
  // The base name other does not begin with the cut name, so it must not be used to complete it.
  AddProcess(301, StatLine(301, "averyverylongna", 'S', 2, 0), {{301, StatLine(301, "x", 'S', 2, 0)}},
             "", std::string("/usr/bin/other\0", 15));
  AddProcess(302, StatLine(302, "a) (b", 'Z', 2, 0), {{302, StatLine(302, "a) (b", 'Z', 2, 0)}}, long_path);
  fs::create_directories(root_ / "proc/400");  // a process that vanished: no stat
  // One thread left running after its main thread exited.
  AddProcess(500, StatLine(500, "lead", 'Z', 2, 0, 0, 0, 1),
             {{500, StatLine(500, "lead", 'Z', 2, 0)}, {501, StatLine(501, "w", 'R', 2, 0)}});

  SnapshotRequest request = Request();
  // These processes have no maps files, and the modules are not under test here.
  request.modules = false;
  const ProcessSnapshot s = ReadProcessSnapshot(request);
  ASSERT_TRUE(s.read);
  std::vector<std::int64_t> ids;
  for (const ProcessStatus& p : s.processes) ids.push_back(p.id);
  EXPECT_EQ((std::vector<std::int64_t>{2, 300, 301, 302, 500, 70000}), ids);
  // The stat line of process 500 states one thread, yet two are expected: the list comes from the
  // task directories and not from the count.
  ASSERT_EQ(2u, Find(s, 500)->threads.size()) << "the running thread of a zombie leader";
  EXPECT_EQ(501, Find(s, 500)->threads[1].id);

  const ProcessStatus& big = *Find(s, 70000);
  EXPECT_EQ("/usr/bin/gone", big.program);
  // The count is taken from the process's own stat line, so it stays 3 although just two threads
  // could be read.
  EXPECT_EQ(3, big.thread_count);
  EXPECT_EQ(-5, big.nice);
  EXPECT_EQ(4242, big.session_id);
  ASSERT_EQ(2u, big.threads.size());
  EXPECT_EQ(70000, big.threads[0].id) << "main thread first";
  EXPECT_EQ(1ull << 40, big.threads[0].user_ticks);
  EXPECT_EQ(70002, big.threads[1].id);
  EXPECT_EQ('R', big.threads[1].state);
  EXPECT_EQ(3, big.threads[1].nice);

  EXPECT_EQ("kthreadd", Find(s, 2)->program);
  EXPECT_EQ("averyverylongname", Find(s, 300)->program) << "cut name completed from the command line";
  EXPECT_EQ("averyverylongna", Find(s, 301)->program) << "command line of another name";
  EXPECT_EQ(long_path, Find(s, 302)->program) << "written whole";
  EXPECT_EQ(2, Find(s, 302)->parent_id);
}

TEST_F(ProcFixture, FailedSnapshotListsNothing) {
  SnapshotRequest request = Request();
  request.proc_root = (root_ / "absent").string();
  EXPECT_FALSE(ReadProcessSnapshot(request).read);
  // An existing proc directory without a single process also counts as a failed read, not as an
  // empty list.
  EXPECT_FALSE(ReadProcessSnapshot(Request()).read) << "an empty /proc";
}

TEST_F(ProcFixture, StatLinesWithOddNames) {
  proc::StatFields f;
  // The name itself contains what looks like its end, a state and a parent. Only the last closing
  // parenthesis ends it: stopping at the first would give state S and parent 1 instead of R and
  // 77.
  ASSERT_TRUE(proc::ParseStat(StatLine(9, "x) S 1 (y", 'R', 77, -20, 11, 12, 4), f));
  EXPECT_EQ("x) S 1 (y", f.command_name);
  EXPECT_EQ('R', f.state);
  EXPECT_EQ(77, f.parent_id);
  EXPECT_EQ(-20, f.nice);
  EXPECT_EQ(4, f.thread_count);
  EXPECT_EQ(123456u, f.start_time);
  EXPECT_FALSE(proc::ParseStat("9 (cut", f));
  EXPECT_FALSE(proc::ParseStat("9 (x) R 1 2", f)) << "fields missing";
}

// The modules of the test's own process, seen through a fixture process
// whose maps are this process's: each ELF object once, imports resolved
// among the modules of the first process mapping the importer; data files,
// FIFOs and files whose inode does not match are not modules (a FIFO opened
// for its header would block the call).
TEST_F(ProcFixture, ModulesOnceWithImportsResolved) {
  std::string own_maps;
  {
    std::ifstream in("/proc/self/maps");
    own_maps.assign(std::istreambuf_iterator<char>(in), {});
  }
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const fs::path data = root_ / "data";
  WriteText(data, std::string(4096, 'x'));
  std::string libstdcxx, libc;
  std::istringstream lines(own_maps);
  for (std::string line; std::getline(lines, line);) {
    // The fields before the path contain no slash, so the first one starts the path. Anonymous
    // mappings and entries such as [heap] have none and are skipped.
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find("libstdc++") != std::string::npos) libstdcxx = path;
    if (path.find("/libc.so") != std::string::npos) libc = path;
  }
  ASSERT_FALSE(libstdcxx.empty());
  ASSERT_FALSE(libc.empty());
  // Process 10 maps libstdc++ alone: it is the first mapper, so its import
  // of the C library stays unresolved.
  const fs::path ten = AddProcess(10, StatLine(10, "a", 'S', 1, 0), {{10, StatLine(10, "a", 'S', 1, 0)}}, "/a");
  // The FIFO and the data file carry their true inodes, so they must be left out for what they are
  // and not for a mismatch.
  WriteText(ten / "maps", MapsLine(libstdcxx, libstdcxx) + MapsLine(fifo, fifo.string()) +
                              MapsLine(data, data.string()));
  const fs::path twenty = AddProcess(20, StatLine(20, "b", 'S', 1, 0), {{20, StatLine(20, "b", 'S', 1, 0)}}, "/b");
  // The maps are written twice to show that repeated mappings add no second module. The last line
  // gives the C library's name with the data file's inode, so it must be dropped.
  WriteText(twenty / "maps", own_maps + own_maps + MapsLine(data, libc));

  const ProcessSnapshot s = ReadProcessSnapshot(Request());
  ASSERT_TRUE(s.read);
  ASSERT_FALSE(s.modules.empty());
  // Process 10 comes first and maps this library alone, which puts it at index 0. The checks on
  // modules[0] below depend on that.
  EXPECT_EQ(libstdcxx, s.modules[0].path);
  EXPECT_EQ((std::vector<std::size_t>{0}), Find(s, 10)->modules) << "fifo and data file left out";
  // The size of the list stands for not found, which the ASSERT_LT after the loop catches before
  // the index is used.
  std::size_t libc_index = s.modules.size(), libstdcxx_libc = 0;
  for (std::size_t m = 0; m < s.modules.size(); ++m) {
    EXPECT_EQ(1u, std::count_if(s.modules.begin(), s.modules.end(),
                                [&](const ModuleStatus& x) { return x.path == s.modules[m].path; }))
        << s.modules[m].path;
    if (s.modules[m].path == libc) libc_index = m;
  }
  ASSERT_LT(libc_index, s.modules.size());
  EXPECT_EQ(64, s.modules[libc_index].elf_class);
  EXPECT_GE(s.modules[libc_index].segments, 2u);
  // Process 20 maps both libraries, but the import keeps the result from process 10, the first to
  // map libstdc++.
  for (const ModuleImport& import : s.modules[0].imports) {
    if (import.needed != "libc.so.6") continue;
    ++libstdcxx_libc;
    EXPECT_EQ(kUnresolvedImport, import.module) << "process 10 does not map the C library";
  }
  EXPECT_EQ(1u, libstdcxx_libc);
  bool resolved_libc = false;
  for (const ModuleStatus& m : s.modules)
    for (const ModuleImport& import : m.imports)
      resolved_libc |= import.needed == "libc.so.6" && import.module == libc_index;
  EXPECT_TRUE(resolved_libc) << "some module of process 20 needs the C library it maps";
}

TEST_F(ProcFixture, SharedObjectsEveryOneByName) {
  // The first character is dropped to turn the object name into a plain file name inside the shm
  // directory.
  const std::string own = SharedObjectName("\\SHAREMEM\\KORVANP").substr(1);
  const std::string own_sem = SharedObjectName("\\SEM32\\KORVANE").substr(1);
  const std::string internal = SharedObjectName("\\SHAREMEM\\KORVANS").substr(1);
  WriteText(root_ / "shm" / own, std::string(2094, '\0'));
  WriteText(root_ / "shm" / own_sem, std::string(64, '\0'));
  WriteText(root_ / "shm" / internal, "x");
  // glibc keeps a named semaphore as a file with the prefix sem., so this one is expected as
  // \SEM\lock, while zz-last, without the prefix, becomes \SHAREMEM\zz-last.
  WriteText(root_ / "shm" / "sem.lock", std::string(32, '\0'));
  // 70000 is above 65535, so a size cut to 16 bits would show up as 4464.
  WriteText(root_ / "shm" / "zz-last", std::string(70000, '\0'));
  fs::create_symlink("/etc/passwd", root_ / "shm" / "link");
  const fs::path p = AddProcess(5, StatLine(5, "a", 'S', 1, 0), {{5, StatLine(5, "a", 'S', 1, 0)}}, "/a");
  // References are counted from maps: these two objects are mapped by one process and get 1, while
  // KORVANE is mapped by none and gets 0.
  WriteText(p / "maps", MapsLine(root_ / "shm/zz-last", (root_ / "shm/zz-last").string()) +
                            MapsLine(root_ / "shm/sem.lock", (root_ / "shm/sem.lock").string()));

  const ProcessSnapshot s = ReadProcessSnapshot(Request());
  std::vector<std::string> names;
  for (const SharedObjectStatus& o : s.shared_objects) names.push_back(o.name);
  std::vector<std::string> expected = {"\\SHAREMEM\\KORVANP", "\\SEM32\\KORVANE", "\\SEM\\lock",
                                       "\\SHAREMEM\\zz-last"};
  std::vector<std::string> sorted_names = names, sorted_expected = expected;
  // A directory is read in no fixed order, so both lists are sorted before they are compared.
  std::sort(sorted_names.begin(), sorted_names.end());
  std::sort(sorted_expected.begin(), sorted_expected.end());
  EXPECT_EQ(sorted_expected, sorted_names) << "internals and links left out, the last one listed";
  for (const SharedObjectStatus& o : s.shared_objects) {
    struct stat st {};
    if (o.name == "\\SHAREMEM\\zz-last") {
      ASSERT_EQ(0, stat((root_ / "shm/zz-last").c_str(), &st));
      EXPECT_EQ(70000u, o.size);
      EXPECT_EQ(static_cast<std::uint64_t>(st.st_ino), o.inode);
      EXPECT_EQ(1u, o.references);
      EXPECT_FALSE(o.semaphore);
    }
    if (o.name == "\\SEM\\lock") {
      EXPECT_TRUE(o.semaphore && o.references == 1);
    }
    if (o.name == "\\SEM32\\KORVANE") {
      EXPECT_TRUE(o.semaphore && o.references == 0);
    }
    if (o.name == "\\SHAREMEM\\KORVANP") {
      EXPECT_EQ(2094u, o.size);
    }
  }
}

}  // namespace
}  // namespace platform
