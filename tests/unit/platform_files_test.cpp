// The open-file half of the file layer: handles, share modes, the pointer,
// and the whole-file calls that must never leave a file half-written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/files.h"

namespace {

using namespace platform;  // NOLINT: the layer's names read as the interface's
namespace fs = std::filesystem;

// Drives the file layer against real files, with the FilesTest fixture giving each of its tests a
// fresh directory. Where a rule spans processes, a Child holds, locks or edits the file, a Pipe
// says when it is ready, and the exit code carries the verdict back, because an expectation
// failing in a child would not reach the parent. The final test runs this same binary under
// strace, where the initializer of kRanAsHelper does the rewrite and exits before main. Several
// tests change owners or drop to another user, and so need root.
constexpr std::uint32_t R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr std::uint32_t kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr APIRET kNegativeSeek = 131;  // Win32's ERROR_NEGATIVE_SEEK

// --- The crash helper ------------------------------------------------------
// The crash test runs this binary again under strace with the target's name
// in the environment; it then rewrites that file and ends before any test.
constexpr const char* kHelperVariable = "KORVAN_REWRITE_HELPER";
// The new content is 4096 * 40 = 163840 bytes against 100000 old ones, so a rewrite in place has
// to overwrite and to extend.
constexpr std::size_t kChunk = 4096, kChunks = 40;

// 4096 is no multiple of 26, so neighbouring chunks start at different letters (a, then o) and a
// chunk lost or written twice shows up.
std::string NewContent() {
  std::string content(kChunk * kChunks, ' ');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  return content;
}
// One repeated letter, so that a file torn between the two contents equals neither.
std::string OldContent() { return std::string(100000, 'o'); }

// An initializer at namespace scope runs before main, so the helper never reaches GoogleTest. The
// order against dynamic initializers in other source files is not fixed, so RewriteFile must not
// depend on them here.
const bool kRanAsHelper = [] {
  const char* target = std::getenv(kHelperVariable);
  if (target == nullptr) return false;
  const std::string content = NewContent();
  const bool ok = RewriteFile(target, [&](HANDLE out) {
    for (std::size_t at = 0; at < content.size(); at += kChunk) {
      std::uint32_t written = 0;
      // A false return tells RewriteFile to abandon the edit, and the helper then exits with 1.
      if (!WriteFile(out, content.data() + at, kChunk, &written)) return false;
    }
    return true;
  });
  // Ends the process without exit handlers or static destructors, so no further file calls of
  // theirs join the trace. CallCounts expects the 0.
  _exit(ok ? 0 : 1);
}();

// --- Helpers -----------------------------------------------------------------

std::string Slurp(const std::string& path) {
  // A file that cannot be opened reads as empty, just like an empty one. Tests that must tell the
  // two apart use access or Listing as well.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names that start with a dot are included, so a forgotten temporary copy or journal makes the
// comparisons fail.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Uses lstat, so a symbolic link is described itself and not its target. On failure the test is
// marked failed, but the caller still gets a zeroed struct.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Every failure reads as (none), also a value longer than the 64 bytes of the buffer, so tests
// should keep their values short.
std::string Attribute(const std::string& path, const char* name) {
  char value[64] = {};
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// Carries single answers between processes. Forked children inherit both ends, so a reader sees
// the end of file only after every process has closed its writing end.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    CloseWriting();
    close(fds[0]);
  }
  void CloseWriting() {
    if (fds[1] >= 0) close(fds[1]);
    // Makes a second call harmless: the destructor calls this again, and by then the old number
    // could belong to another file.
    fds[1] = -1;
  }
  // Blocks until a byte arrives or the last writing end is closed. The second case gives '?',
  // which the race test uses as its starting signal.
  char Await() const {
    char c = 0;
    return read(fds[0], &c, 1) == 1 ? c : '?';
  }
};

// The body of a child that opens a file, says whether it could, and holds
// it until it is killed.
std::function<int()> Holding(const std::string& name, std::uint32_t access, std::uint32_t share,
                             int report) {
  // Captures by value, because the closure runs after this function has returned and its
  // parameters are gone.
  return [=] {
    const HANDLE handle = CreateFile(name, access, share, OPEN_EXISTING);
    const char answer = handle == INVALID_HANDLE_VALUE ? 'n' : 'y';
    // Written after the open, so a parent that has read 'y' knows the file is already held.
    if (write(report, &answer, 1) != 1) return 1;
    for (;;) sleep(60);  // not pause(): a package entry has that name
  };
}

// Drops to an unprivileged user in a forked child.
bool BecomeNobody() {
  // The order matters: changing groups takes the privilege that setuid gives up, so setuid comes
  // last. There is no way back for the process, hence the child.
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// A tmpfs of `size` over `dir`, unmounted at the end.
struct Mount {
  std::string dir;
  bool mounted = false;
  Mount(const std::string& where, const char* size) : dir(where) {
    fs::create_directory(dir);
    // A refused mount is not an error here. The flag stays false and the tests pick another way.
    // The size text, such as size=64k, goes to tmpfs as its mount option.
    mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, size) == 0;
  }
  ~Mount() {
    // Detaching works even while a file on the mount is still open. As a local of the test body,
    // the object is destroyed before TearDown deletes the directory.
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }
};

// Since each test has a directory to itself, Listing(dir_) can demand an exact set of names, which
// is how leftovers are noticed.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvan-files-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // mkdtemp creates the directory with mode 0700, which would keep the children that become
    // another user from reaching the files inside.
    chmod(dir, 0755);
  }
  void TearDown() override {
    // An immutable flag or a missing write permission would stop rm, so both are cleared first.
    // Errors from chattr are ignored, as not every file system has such flags.
    std::system(("chattr -R -i " + dir_ + " 2>/dev/null; chmod -R u+w " + dir_ + "; rm -rf " +
                 dir_)
                    .c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Sets the mode after the content, so a 0444 file can be filled first and the umask has no say.
  // An existing file is emptied and refilled, keeping its inode and its links.
  std::string Put(const std::string& name, const std::string& content, mode_t mode = 0644) {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
};

// --- Handles -------------------------------------------------------------------

TEST_F(FilesTest, HandlesNotHandedOutOrClosedAreRefusedAndTouchNothing) {
  const std::string file = Put("data", "0123456789");
  const HANDLE closed = CreateFile(file, RW, kShareAll, OPEN_EXISTING);
  ASSERT_NE(closed, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(closed));
  const HANDLE live = CreateFile(file, RW, kShareAll, OPEN_EXISTING);
  ASSERT_NE(live, INVALID_HANDLE_VALUE);
  EXPECT_NE(live, closed) << "a closed number came back at once";
  // Besides the closed handle and the extremes there is a near miss: live + 1 was not handed out,
  // though its neighbour is open.
  for (const HANDLE handle : {closed, HANDLE{0}, INVALID_HANDLE_VALUE, HANDLE{live + 1},
                              HANDLE{0x40000001}, HANDLE{INT32_MAX}, HANDLE{INT32_MIN}}) {
    char buffer[8];
    // The marks and the 99 show what a refused call writes: nothing into the buffer, but a zero
    // into the count.
    std::memset(buffer, '#', sizeof buffer);
    std::uint32_t count = 99;
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &count)) << handle;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << handle;
    EXPECT_EQ(std::string(buffer, sizeof buffer), "########") << handle;
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_FALSE(WriteFile(handle, "XX", 2, &count)) << handle;
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetFileSize(handle, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(SetEndOfFile(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(HandlePath(handle), "");
    EXPECT_FALSE(CloseHandle(handle));
  }
  // The refused writes, cuts and closes must not have reached the live handle, which shares the
  // file with the closed one.
  EXPECT_EQ(Slurp(file), "0123456789");
  EXPECT_EQ(HandlePath(live), file);
  EXPECT_TRUE(CloseHandle(live));
}

TEST_F(FilesTest, EachHandleHasItsOwnPointer) {
  const std::string file = Put("data", "abcdef");
  const HANDLE one = CreateFile(file, R, kShareAll, OPEN_EXISTING);
  const HANDLE two = CreateFile(file, R, kShareAll, OPEN_EXISTING);
  char a[4] = {}, b[4] = {};
  std::uint32_t n = 0;
  ASSERT_TRUE(ReadFile(one, a, 3, &n));
  ASSERT_TRUE(ReadFile(two, b, 2, &n));
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(b, "ab");
  // Continues at offset 3, although the other handle has stopped at 2. With one shared pointer
  // neither second result would fit.
  ASSERT_TRUE(ReadFile(one, a, 3, &n));
  EXPECT_STREQ(a, "def");
  CloseHandle(one);
  CloseHandle(two);
}

TEST(LastError, BelongsToTheCallingThread) {
  SetLastError(ERROR_DISK_FULL);
  APIRET seen = 0;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  }).join();
  // A new thread starts from NO_ERROR and not from its creator's code, and what it sets stays with
  // it.
  EXPECT_EQ(seen, NO_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

// --- CreateFile -----------------------------------------------------------------

TEST_F(FilesTest, CreationModesAsWin32HasThem) {
  struct Case {
    std::uint32_t creation;
    bool exists;
    bool opens;
    APIRET error;         // GetLastError after the call
    const char* content;  // afterwards; null: no file
  } cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_NEW, false, true, NO_ERROR, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {CREATE_ALWAYS, false, true, NO_ERROR, ""},
      {OPEN_EXISTING, true, true, NO_ERROR, "old"},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {OPEN_ALWAYS, false, true, NO_ERROR, ""},
      {TRUNCATE_EXISTING, true, true, NO_ERROR, ""},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
  };
  // A file asked for with 0666 comes out as 0640 under this umask, which is what the check on
  // newly created files expects.
  const mode_t old_mask = umask(027);
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.creation) + (c.exists ? " existing" : " missing");
    const std::string file = Path("f");
    unlink(file.c_str());
    if (c.exists) Put("f", "old");
    const HANDLE handle = CreateFile(file, RW, kShareAll, c.creation);
    EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens) << label;
    // Read before CloseHandle, which may set a code of its own. Success sets one too:
    // ERROR_ALREADY_EXISTS tells the caller of CREATE_ALWAYS or OPEN_ALWAYS that a file was there,
    // and NO_ERROR must replace what the row before left.
    EXPECT_EQ(GetLastError(), c.error) << label;
    CloseHandle(handle);
    EXPECT_EQ(access(file.c_str(), F_OK) == 0, c.content != nullptr) << label;
    if (c.content != nullptr) {
      EXPECT_EQ(Slurp(file), c.content) << label;
    }
    // Only files made by the call itself are checked; one made by Put has the mode that Put gave
    // it.
    if (c.opens && !c.exists) {
      EXPECT_EQ(StatOf(file).st_mode & 07777, 0640u) << label;
    }
  }
  umask(old_mask);
  // A missing directory on the way is told apart from a missing file: OPEN_ALWAYS can create the
  // file, not the path to it.
  EXPECT_EQ(CreateFile(Path("no-dir/f"), RW, kShareAll, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateFile(dir_, R, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The five creation modes are numbered 1 to 5, so these are the values just outside.
  for (const std::uint32_t creation : {0u, 6u}) {
    EXPECT_EQ(CreateFile(Path("f"), RW, kShareAll, creation), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Emptying needs write access. Asking for it with read access alone counts as a contradiction in
  // the arguments, not as a denied file.
  EXPECT_EQ(CreateFile(Path("f"), R, kShareAll, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FilesTest, AFifoOpensWithoutWaitingForItsOtherEnd) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Runs in a child, so that an open that did block would not leave the test program itself stuck
  // in it.
  testing_support::Child child([&] {
    // No reader yet: a writer cannot open, and does not wait.
    if (CreateFile(fifo, W, kShareAll, OPEN_EXISTING) != INVALID_HANDLE_VALUE) return 1;
    // The reader has to come first, since a writer opens without waiting only once a reader
    // exists. One process can hold both ends because four bytes fit in the pipe's buffer.
    const HANDLE reader = CreateFile(fifo, R, kShareAll, OPEN_EXISTING);
    const HANDLE writer = CreateFile(fifo, W, kShareAll, OPEN_EXISTING);
    if (reader == INVALID_HANDLE_VALUE || writer == INVALID_HANDLE_VALUE) return 2;
    std::uint32_t n = 0;
    char got[5] = {};
    if (!WriteFile(writer, "ping", 4, &n) || !ReadFile(reader, got, 4, &n)) return 3;
    return std::string(got) == "ping" ? 0 : 4;
  });
  EXPECT_EQ(child.Wait(10), 0);
}

TEST_F(FilesTest, GetFileTypeCallsOnlyRegularFilesDisks) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  const struct {
    std::string name;
    std::uint32_t access, type;
  } cases[] = {
      {Put("plain", "x"), RW, FILE_TYPE_DISK},
      {Path("fifo"), R, FILE_TYPE_PIPE},
      {"/dev/null", RW, FILE_TYPE_CHAR},
  };
  for (const auto& c : cases) {
    const HANDLE handle = CreateFile(c.name, c.access, kShareAll, OPEN_EXISTING);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetFileType(handle), c.type) << c.name;
    CloseHandle(handle);
    // The unknown type alone does not say that the handle was bad; the error code checked next
    // does.
    EXPECT_EQ(GetFileType(handle), FILE_TYPE_UNKNOWN) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

// --- Share modes ----------------------------------------------------------------

struct ShareMode {
  // Also the key into CompatibleOpens, so the names in the two tables must match exactly. Access
  // stands before the slash, what others are allowed after it.
  const char* name;
  std::uint32_t access, share;
};
constexpr ShareMode kShareModes[] = {
    {"R/none", R, 0},    {"R/r", R, 1},    {"R/w", R, 2},    {"R/rw", R, 3},
    {"W/none", W, 0},    {"W/r", W, 1},    {"W/w", W, 2},    {"W/rw", W, 3},
    {"RW/none", RW, 0},  {"RW/r", RW, 1},  {"RW/w", RW, 2},  {"RW/rw", RW, 3},
};

// Win32's table of opens that may follow an open still held: for each
// first open, the second opens that succeed; all others fail.
const std::map<std::string, std::set<std::string>>& CompatibleOpens() {
  // Each side's access must lie within the other's sharing. After R/r, R/rw passes, but R/w fails:
  // it does not share the reading that the first open already does. The map is never freed, so no
  // destructor runs for it at exit.
  static const auto& table = *new std::map<std::string, std::set<std::string>>{
      {"R/none", {}},
      {"R/r", {"R/r", "R/rw"}},
      {"R/w", {"W/r", "W/rw"}},
      {"R/rw", {"R/r", "W/r", "RW/r", "R/rw", "W/rw", "RW/rw"}},
      {"W/none", {}},
      {"W/r", {"R/w", "R/rw"}},
      {"W/w", {"W/w", "W/rw"}},
      {"W/rw", {"R/w", "W/w", "RW/w", "R/rw", "W/rw", "RW/rw"}},
      {"RW/none", {}},
      {"RW/r", {"R/rw"}},
      {"RW/w", {"W/rw"}},
      {"RW/rw", {"R/rw", "W/rw", "RW/rw"}},
  };
  return table;
}

TEST_F(FilesTest, ShareModesFollowWin32BetweenHandlesAndProcesses) {
  const std::string file = Put("shared", "content");
  // Runs the whole table twice, 12 first opens by 12 second ones each time, because a check kept
  // only in this process's memory would pass the first round and fail the second.
  for (const bool first_in_child : {false, true}) {
    for (const ShareMode& first : kShareModes) {
      Pipe ready;
      std::unique_ptr<testing_support::Child> child;
      HANDLE held = INVALID_HANDLE_VALUE;
      if (first_in_child) {
        child = std::make_unique<testing_support::Child>(
            Holding(file, first.access, first.share, ready.fds[1]));
        // Without this wait the second opens could run before the child holds the file, and would
        // then wrongly succeed.
        ASSERT_EQ(ready.Await(), 'y') << first.name;
      } else {
        held = CreateFile(file, first.access, first.share, OPEN_EXISTING);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << first.name;
      }
      for (const ShareMode& second : kShareModes) {
        const bool expected = CompatibleOpens().at(first.name).count(second.name) != 0;
        const HANDLE handle = CreateFile(file, second.access, second.share, OPEN_EXISTING);
        EXPECT_EQ(handle != INVALID_HANDLE_VALUE, expected)
            << first.name << " held" << (first_in_child ? " by another process" : "")
            << ", then " << second.name << ": expected " << (expected ? "open" : "refusal");
        if (handle == INVALID_HANDLE_VALUE) {
          EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // Closed at once, so that the next second open meets only the first one. After a refusal
        // this passes INVALID_HANDLE_VALUE, which CloseHandle merely turns down.
        CloseHandle(handle);
      }
      CloseHandle(held);
    }
  }
  // Emptying a file is writing it, whatever access the open asks for.
  const HANDLE no_writers = CreateFile(file, R, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_EQ(CreateFile(file, R, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(no_writers);
  // The sharing check must come before the emptying. An open that truncated first and checked
  // afterwards would report the right error over a lost file.
  EXPECT_EQ(Slurp(file), "content");
}

TEST_F(FilesTest, AFileHeldWithoutSharingElsewhereIsNeitherOpenedNorReplaced) {
  const std::string file = Put("held", "original");
  const std::string other = Put("other", "replacement");
  Pipe ready;
  testing_support::Child child(Holding(file, RW, 0, ready.fds[1]));
  ASSERT_EQ(ready.Await(), 'y');
  EXPECT_EQ(CreateFile(file, R, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(CreateFile(file, W, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  // Deleting, copying over, moving and replacing need no handle from the caller, yet each must
  // respect the sharing refused by another process.
  EXPECT_FALSE(DeleteFile(file));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(CopyFile(other, file, false));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFile(file, Path("moved")));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(WriteFileAtomically(file, "new"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(FileInUseElsewhere(file));
  EXPECT_EQ(Slurp(file), "original");
  // None of the refused calls may leave a temporary copy behind.
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"held", "other"}));
  // The hold has to end with its process even when that is killed and closes nothing itself. The
  // same calls then go through.
  child.Kill();
  EXPECT_FALSE(FileInUseElsewhere(file));
  EXPECT_TRUE(CopyFile(other, file, false));
  EXPECT_EQ(Slurp(file), "replacement");
  EXPECT_TRUE(DeleteFile(file));
}

TEST_F(FilesTest, OpensRacingForAFileWithoutSharingLetExactlyOneThrough) {
  const std::string file = Put("contested", "x");
  Pipe start;
  std::vector<std::unique_ptr<testing_support::Child>> children;
  for (int i = 0; i < 8; ++i) {
    children.push_back(std::make_unique<testing_support::Child>([&] {
      // Each child inherited the writing end. One that kept its copy open would keep the end of
      // file from ever arriving, and all would wait for good.
      start.CloseWriting();
      start.Await();  // all begin when the parent closes its end
      const HANDLE handle = CreateFile(file, RW, 0, OPEN_EXISTING);
      if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 2;
      // Keeps the file held while the others try. A winner that left at once would let a second
      // child through.
      sleep(2);
      return 0;
    }));
  }
  start.CloseWriting();
  std::map<int, int> outcomes;
  for (auto& child : children) ++outcomes[child->Wait(30)];
  // One child got the file and seven met a sharing violation. A code of 2 would be a refusal for
  // some other reason.
  EXPECT_EQ(outcomes, (std::map<int, int>{{0, 1}, {1, 7}}));
}

TEST_F(FilesTest, FileInUseElsewhereSeesOtherProgramsAndPackageHandles) {
  const std::string file = Put("watched", "x");
  EXPECT_FALSE(FileInUseElsewhere(file));
  {
    // The block ends the outside program before the checks that follow, the last of which expect
    // nobody to have the file open.
    Pipe ready;
    testing_support::Child program([&] {
      const int fd = open(file.c_str(), O_RDONLY);  // not through the package
      if (write(ready.fds[1], fd >= 0 ? "y" : "n", 1) != 1) return 1;
      for (;;) sleep(60);  // not pause(): a package entry has that name
    });
    ASSERT_EQ(ready.Await(), 'y');
    EXPECT_TRUE(FileInUseElsewhere(file));
  }
  const HANDLE mine = CreateFile(file, R, kShareAll, OPEN_EXISTING);
  // A handle of the calling process counts as well, even one that shares everything, so callers
  // must close their own before asking.
  EXPECT_TRUE(FileInUseElsewhere(file));
  CloseHandle(mine);
  EXPECT_FALSE(FileInUseElsewhere(file));
  // False alone does not mean that the file exists; for a missing one the error code tells the
  // difference.
  EXPECT_FALSE(FileInUseElsewhere(Path("missing")));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// --- Pointer, size and end --------------------------------------------------------

TEST_F(FilesTest, SetFilePointerKeepsWin32sRules) {
  const std::string file = Put("ten", "0123456789");
  const HANDLE handle = CreateFile(file, RW, kShareAll, OPEN_EXISTING);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The rows run in order on one handle, each starting where the last one ended. Row 0 leaves 5,
  // row 1 moves by -3 to 2, and row 2 would reach -1, so it is refused and the pointer stays at 2.
  struct Case {
    std::int32_t low;
    bool with_high;
    std::int32_t high;
    std::uint32_t method;
    std::uint32_t answer;      // low half answered
    std::int32_t high_after;   // when with_high
    APIRET error;
    std::uint64_t pointer;     // afterwards
  } cases[] = {
      {5, false, 0, FILE_BEGIN, 5, 0, NO_ERROR, 5},
      {-3, false, 0, FILE_CURRENT, 2, 0, NO_ERROR, 2},
      {-3, false, 0, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0, kNegativeSeek, 2},  // before the start
      {-1, false, 0, FILE_BEGIN, INVALID_SET_FILE_POINTER, 0, kNegativeSeek, 2},
      {-4, false, 0, FILE_END, 6, 0, NO_ERROR, 6},
      {0, false, 0, FILE_END, 10, 0, NO_ERROR, 10},
      {5, true, 1, FILE_BEGIN, 5, 1, NO_ERROR, 0x100000005ull},
      {1, false, 0, FILE_CURRENT, 6, 0, NO_ERROR, 0x100000006ull},  // low half of a big one
      {0, true, -2, FILE_CURRENT, INVALID_SET_FILE_POINTER, -2, kNegativeSeek, 0x100000006ull},
      {-1, true, 0, FILE_BEGIN, 0xFFFFFFFFu, 0, NO_ERROR, 0xFFFFFFFFull},  // a valid -1
      {0, false, 0, 3, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER, 0xFFFFFFFFull},
  };
  int row = 0;
  for (const Case& c : cases) {
    std::int32_t high = c.high;
    // A stale error, so that NO_ERROR proves the call cleared it. Callers depend on that:
    // 0xFFFFFFFF is the failure value and also the low half of the valid position 4294967295.
    SetLastError(ERROR_BUSY);
    // Without a high half the low one is a signed 32-bit distance, so -1 from the beginning is
    // refused. With a high half of 0 the same bits mean 4294967295, and with 1 and 5 the two make
    // 0x100000005.
    EXPECT_EQ(SetFilePointer(handle, c.low, c.with_high ? &high : nullptr, c.method), c.answer)
        << "row " << row;
    EXPECT_EQ(GetLastError(), c.error) << "row " << row;
    if (c.with_high) {
      EXPECT_EQ(high, c.high_after) << "row " << row;
    }
    std::uint64_t now = 0;
    // Moving by 0 from the current position reads the full 64-bit pointer without changing it,
    // even after a row that failed.
    ASSERT_TRUE(SetFilePointerEx(handle, 0, &now, FILE_CURRENT));
    EXPECT_EQ(now, c.pointer) << "row " << row;
    ++row;
  }
  // The pointer went far past the end, but moving it does not change the file; only a write or
  // SetEndOfFile does.
  EXPECT_EQ(Slurp(file), "0123456789");
  CloseHandle(handle);
}

TEST_F(FilesTest, PositionsBeyondFourGigabytesWorkOnASparseFile) {
  const std::string file = Path("sparse");
  const HANDLE handle = CreateFile(file, RW, 0, CREATE_NEW);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // 5 GiB is 0x140000000, high half 1 and low half 0x40000000, so a size or position cut to 32
  // bits cannot pass. The gap before the data is a hole and takes no disk space where the file
  // system supports them.
  const std::uint64_t far = 5ull << 30;
  std::uint64_t at = 0;
  ASSERT_TRUE(SetFilePointerEx(handle, static_cast<std::int64_t>(far), &at, FILE_BEGIN));
  EXPECT_EQ(at, far);
  std::uint32_t n = 0;
  ASSERT_TRUE(WriteFile(handle, "xyz", 3, &n));
  std::uint32_t high = 0;
  EXPECT_EQ(GetFileSize(handle, &high), static_cast<std::uint32_t>(far + 3));
  EXPECT_EQ(high, 1u);
  std::uint64_t size = 0;
  ASSERT_TRUE(GetFileSizeEx(handle, &size));
  EXPECT_EQ(size, far + 3);
  // The size is far + 3, so two back from the end is far + 1, where the y stands.
  ASSERT_TRUE(SetFilePointerEx(handle, -2, &at, FILE_END));
  char got[3] = {};
  ASSERT_TRUE(ReadFile(handle, got, 2, &n));
  EXPECT_STREQ(got, "yz");
  ASSERT_TRUE(SetFilePointerEx(handle, 3, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(handle));
  EXPECT_EQ(StatOf(file).st_size, 3);
  CloseHandle(handle);
}

TEST_F(FilesTest, SetEndOfFileCutsOrExtendsAtThePointer) {
  const std::string file = Put("end", "abcdef");
  const HANDLE handle = CreateFile(file, RW, kShareAll, OPEN_EXISTING);
  ASSERT_TRUE(SetFilePointerEx(handle, 3, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(handle));
  EXPECT_EQ(Slurp(file), "abc");
  ASSERT_TRUE(SetFilePointerEx(handle, 6, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(handle));
  // The length is given because the string would otherwise end at its first zero byte.
  EXPECT_EQ(Slurp(file), std::string("abc\0\0\0", 6));
  char got[4];
  std::uint32_t n = 99;
  // SetEndOfFile left the pointer at 6, which is now the end. Reading there succeeds with a count
  // of 0, so callers must look at the count to notice the end.
  ASSERT_TRUE(ReadFile(handle, got, sizeof got, &n));  // at the end
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(SetFilePointerEx(handle, 8, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(handle, "Z", 1, &n));  // beyond the end: a gap of zeros
  EXPECT_EQ(Slurp(file), std::string("abc\0\0\0\0\0Z", 9));
  CloseHandle(handle);

  const HANDLE reading = CreateFile(file, R, kShareAll, OPEN_EXISTING);
  // The access asked for at the open decides, not what the file's mode would allow.
  EXPECT_FALSE(SetEndOfFile(reading));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(WriteFile(reading, "Q", 1, &n));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reading);
  const HANDLE writing = CreateFile(file, W, kShareAll, OPEN_EXISTING);
  EXPECT_FALSE(ReadFile(writing, got, 1, &n));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(writing);
  // The last write put one byte at offset 8, so the size is 9; the refused calls have not changed
  // it.
  EXPECT_EQ(StatOf(file).st_size, 9);
}

// --- Read-only files ------------------------------------------------------------

TEST_F(FilesTest, AReadOnlyFileIsNeverWrittenReplacedOrDeletedEvenByRoot) {
  // For root the kernel lets writes to a 0444 file through, so these refusals have to come from
  // the layer's own look at the mode.
  const std::string file = Put("locked", "keep", 0444);
  const std::string source = Put("source", "other");
  const std::string link = Path("link");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  // Repeated through the link, because the mode that counts is that of the file reached, not of
  // the name used.
  for (const std::string& name : {file, link}) {
    for (const std::uint32_t creation : {CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS,
                                         TRUNCATE_EXISTING}) {
      EXPECT_EQ(CreateFile(name, W, kShareAll, creation), INVALID_HANDLE_VALUE) << creation;
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    bool filled = false;
    // The lambda both notes that it ran and returns true. The refusal must come before the fill is
    // called, so the flag has to stay false.
    EXPECT_FALSE(RewriteFile(name, [&](HANDLE) { return filled = true; }));
    EXPECT_FALSE(filled);
    EXPECT_FALSE(WriteFileAtomically(name, "new"));
    EXPECT_FALSE(CopyFile(source, name, false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFile(source, name));
  }
  EXPECT_FALSE(DeleteFile(file));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  const HANDLE reading = CreateFile(file, R, kShareAll, OPEN_EXISTING);
  EXPECT_NE(reading, INVALID_HANDLE_VALUE);
  CloseHandle(reading);
  EXPECT_EQ(Slurp(file), "keep");
  EXPECT_EQ(StatOf(file).st_mode & 07777, 0444u);
  EXPECT_TRUE(DeleteFile(link));  // the link, not its target
  // The source is still there, so the refused moves have not taken it away either.
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"locked", "source"}));
}

// --- DeleteFile -----------------------------------------------------------------

TEST_F(FilesTest, DeleteFileRemovesFilesOnly) {
  const std::string file = Put("plain", "x");
  EXPECT_TRUE(DeleteFile(file));
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  EXPECT_FALSE(DeleteFile(file));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing parent directory gives a different code from a missing file, as CreateFile does.
  EXPECT_FALSE(DeleteFile(Path("no-dir/x")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  fs::create_directory(Path("sub"));
  // A directory is refused with the same code that CreateFile gives for one, and is left standing.
  EXPECT_FALSE(DeleteFile(Path("sub")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(Path("sub")));
}

// --- CopyFile and MoveFile -----------------------------------------------------

TEST_F(FilesTest, CopyOntoItselfFailsAndTouchesNothing) {
  const std::string file = Put("self", "content");
  ASSERT_EQ(link(file.c_str(), Path("hard").c_str()), 0);
  ASSERT_EQ(symlink("self", Path("soft").c_str()), 0);
  const struct stat before = StatOf(file);
  // Four names for one file: the path itself, a hard link, a symbolic link and another spelling.
  // Comparing path texts would catch only the first, and emptying the destination would then
  // destroy the source.
  for (const std::string& to : {file, Path("hard"), Path("soft"), Path("./self")}) {
    EXPECT_FALSE(CopyFile(file, to, false)) << to;
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << to;
  }
  const struct stat after = StatOf(file);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // The nanoseconds reveal even a write of the same bytes, which a look at the content would miss.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Slurp(file), "content");
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"self", "hard", "soft"}));
}

TEST_F(FilesTest, CopyGivesContentModeAttributesAndWriteTime) {
  const std::string source = Put("source", "fresh", 0750);
  ASSERT_EQ(setxattr(source.c_str(), "user.korvan.attributes", "0x22", 4, 0), 0);
  // The first entry is the access time, the second the write time. The value lies far in the past,
  // so a copy that kept its own time of writing cannot match it.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  const std::string existing = Put("existing", "stale content", 0600);
  // An attribute only the destination has. It must be gone afterwards, since the copy carries the
  // source's attributes and not a mixture.
  ASSERT_EQ(setxattr(existing.c_str(), "user.other", "1", 1, 0), 0);
  const std::string twin = Put("twin", "twin content", 0644);
  ASSERT_EQ(link(twin.c_str(), Path("twin2").c_str()), 0);
  // A file created as 0750 under this umask would come out as 0700, so the copy has to set the
  // mode explicitly.
  const mode_t old_mask = umask(077);
  for (const std::string& to : {Path("new"), existing, twin}) {
    ASSERT_TRUE(CopyFile(source, to, false)) << to;
    EXPECT_EQ(Slurp(to), "fresh") << to;
    const struct stat st = StatOf(to);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << to;
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << to;
    EXPECT_EQ(Attribute(to, "user.korvan.attributes"), "0x22") << to;
    EXPECT_EQ(Attribute(to, "user.other"), "(none)") << to;
  }
  umask(old_mask);
  EXPECT_EQ(Slurp(Path("twin2")), "fresh");  // a hard-linked destination is written in place
  const std::string kept = Put("kept", "mine");
  EXPECT_FALSE(CopyFile(source, kept, true));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Slurp(kept), "mine");
  EXPECT_FALSE(CopyFile(Path("missing"), Path("copy"), false));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFile(dir_, Path("copy"), false));
  // Neither the missing source nor the directory may leave an empty file called copy.
  EXPECT_EQ(Listing(dir_),
            (std::set<std::string>{"source", "existing", "twin", "twin2", "new", "kept"}));
}

TEST_F(FilesTest, MoveFileRenamesWithoutReplacing) {
  const std::string from = Put("from", "moving");
  const std::string there = Put("there", "staying");
  EXPECT_FALSE(MoveFile(from, there));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Slurp(from), "moving");
  EXPECT_EQ(Slurp(there), "staying");
  // The destination exists, if only as the source itself, so the rule against replacing applies
  // and the file stays.
  EXPECT_FALSE(MoveFile(from, from));
  const ino_t inode = StatOf(from).st_ino;
  ASSERT_TRUE(MoveFile(from, Path("to")));
  // The same inode shows that the file was renamed and not copied.
  EXPECT_EQ(StatOf(Path("to")).st_ino, inode);
  EXPECT_FALSE(MoveFile(from, Path("again")));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::create_directory(Path("dir"));
  EXPECT_TRUE(MoveFile(Path("dir"), Path("dir2")));
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"there", "to", "dir2"}));
}

TEST_F(FilesTest, MoveFileAcrossFileSystemsCopiesThenRemoves) {
  Mount other(Path("other"), "size=1m");
  // Without the right to mount, /dev/shm serves as the other file system.
  const std::string elsewhere = other.mounted ? other.dir : "/dev/shm";
  // On a single file system the move would be a plain rename, and the path under test would not
  // run.
  ASSERT_NE(StatOf(elsewhere).st_dev, StatOf(dir_).st_dev);
  const std::string from = Put("travel", "luggage", 0640);
  // The process number keeps runs apart, because /dev/shm is shared with everything else on the
  // machine.
  const std::string to = elsewhere + "/korvan-moved-" + std::to_string(getpid());
  ASSERT_TRUE(MoveFile(from, to));
  EXPECT_EQ(Slurp(to), "luggage");
  EXPECT_EQ(StatOf(to).st_mode & 07777, 0640u);
  EXPECT_NE(access(from.c_str(), F_OK), 0);
  const std::string locked = Put("locked", "stays", 0444);
  // A copy that was made before the removal failed would leave the file in two places, so neither
  // a move nor a leftover copy is accepted.
  EXPECT_FALSE(MoveFile(locked, to + ".2"));  // could not be removed afterwards
  EXPECT_EQ(Slurp(locked), "stays");
  EXPECT_NE(access((to + ".2").c_str(), F_OK), 0);
  // In /dev/shm the file lies outside the test's directory, where TearDown would not remove it.
  unlink(to.c_str());
}

// --- RewriteFile -------------------------------------------------------------------

std::function<bool(HANDLE)> Writes(const std::string& content) {
  // Copies the content into the closure, since callers pass temporaries that may be gone when the
  // fill runs. The result of WriteFile is passed on, so a failed write abandons the edit.
  return [content](HANDLE out) {
    std::uint32_t n = 0;
    return WriteFile(out, content.data(), static_cast<std::uint32_t>(content.size()), &n);
  };
}

TEST_F(FilesTest, RewriteKeepsModeOwnerAndAttributes) {
  const std::string file = Put("doc", "old", 0640);
  // An owner other than the test's own user. A new file would belong to that user unless the
  // rewrite hands it over, and giving files away takes root.
  ASSERT_EQ(chown(file.c_str(), 1234, 2345), 0);
  ASSERT_EQ(setxattr(file.c_str(), "user.korvan.attributes", "0x20", 4, 0), 0);
  const ino_t inode = StatOf(file).st_ino;
  ASSERT_TRUE(RewriteFile(file, Writes("new")));
  const struct stat st = StatOf(file);
  EXPECT_EQ(Slurp(file), "new");
  EXPECT_NE(st.st_ino, inode) << "expected a new file renamed over the old one";
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(Attribute(file, "user.korvan.attributes"), "0x20");
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"doc"}));
}

TEST_F(FilesTest, RewriteEditsThroughLinksAndInPlaceForHardLinks) {
  const std::string target = Put("target", "old");
  ASSERT_EQ(symlink("target", Path("link").c_str()), 0);
  ASSERT_TRUE(RewriteFile(Path("link"), Writes("via link")));
  // Renaming the new file over the given path would turn the link into a plain file and leave the
  // target old.
  EXPECT_TRUE(S_ISLNK(StatOf(Path("link")).st_mode));
  EXPECT_EQ(Slurp(target), "via link");

  const std::string one = Put("one", "old");
  ASSERT_EQ(link(one.c_str(), Path("two").c_str()), 0);
  const ino_t inode = StatOf(one).st_ino;
  ASSERT_TRUE(RewriteFile(one, Writes("both names")));
  // A new file renamed over one name would leave the other name with the old content, so the inode
  // must stay.
  EXPECT_EQ(StatOf(one).st_ino, inode);
  EXPECT_EQ(Slurp(Path("two")), "both names");
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"target", "link", "one", "two"}));
}

TEST_F(FilesTest, RewriteAbandonedOrRefusedLeavesTheFile) {
  const std::string file = Put("doc", "old");
  const ino_t inode = StatOf(file).st_ino;
  EXPECT_FALSE(RewriteFile(file, [](HANDLE out) {
    std::uint32_t n = 0;
    // These bytes must end up in something other than the file itself, as the return of false then
    // has to leave both its content and its inode alone.
    WriteFile(out, "partial", 7, &n);
    return false;
  }));
  bool filled = false;
  EXPECT_FALSE(RewriteFile(Path("missing"), [&](HANDLE) { return filled = true; }));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // This handle does not share writing, so the rewrite is refused before the fill is called.
  const HANDLE no_writers = CreateFile(file, R, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(RewriteFile(file, [&](HANDLE) { return filled = true; }));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(no_writers);
  EXPECT_FALSE(filled);
  EXPECT_EQ(Slurp(file), "old");
  EXPECT_EQ(StatOf(file).st_ino, inode);
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"doc"}));
}

TEST_F(FilesTest, RewriteReplacesUnlessAHandleHoldsTheFile) {
  const std::string file = Put("doc", "old content");
  // The usual edit: the fill reads the old content through its own handle.
  ASSERT_TRUE(RewriteFile(file, [&](HANDLE out) {
    // The file must stay open to readers under its own name while the fill runs, so whatever hold
    // the rewrite has on it must share reading.
    const HANDLE in = CreateFile(file, R, kShareAll, OPEN_EXISTING);
    char old[32] = {};
    std::uint32_t n = 0;
    // At most 31 of the 32 bytes are read. The new text and the first three old bytes give the
    // "NEW old" checked below.
    const bool ok = ReadFile(in, old, sizeof old - 1, &n) && WriteFile(out, "NEW ", 4, &n) &&
                    WriteFile(out, old, 3, &n);
    CloseHandle(in);
    return ok;
  }));
  EXPECT_EQ(Slurp(file), "NEW old");
  // Held with write sharing: written in place, and the holder sees it.
  const HANDLE holder = CreateFile(file, R, kShareAll, OPEN_EXISTING);
  const ino_t inode = StatOf(file).st_ino;
  ASSERT_TRUE(RewriteFile(file, Writes("in place")));
  EXPECT_EQ(StatOf(file).st_ino, inode);
  char seen[16] = {};
  std::uint32_t n = 0;
  // The holder's pointer is still at 0. It sees the new text only because the inode was kept;
  // after a rename it would still read the old file.
  ASSERT_TRUE(ReadFile(holder, seen, sizeof seen - 1, &n));
  EXPECT_STREQ(seen, "in place");
  CloseHandle(holder);
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"doc"}));
}

// Another program writing the file keeps writing into it: the edit goes in
// place, and what that program writes afterwards lands in the file.
TEST_F(FilesTest, AFileAnotherProgramWritesIsRewrittenInPlace) {
  const std::string source = Put("source", "copied");
  const struct {
    const char* label;
    std::function<bool(const std::string&)> edit;
    const char* result;
  } cases[] = {
      {"rewrite", [](const std::string& f) { return RewriteFile(f, Writes("rewritten")); },
       "rewritten"},
      {"copy", [&](const std::string& f) { return CopyFile(source, f, false); }, "copied"},
      {"whole content", [](const std::string& f) { return WriteFileAtomically(f, "whole"); },
       "whole"},
  };
  for (const auto& c : cases) {
    const std::string file = Put("live.log", "old line\n");
    const ino_t inode = StatOf(file).st_ino;
    // With O_APPEND each write goes to the end of the file as it is then, so " more" follows the
    // new content whatever its length.
    const int writer = open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_TRUE(c.edit(file)) << c.label;
    EXPECT_EQ(write(writer, " more", 5), 5);
    close(writer);
    // A rename would pass the check on the edit itself, but the other program would go on writing
    // into a file that no longer has a name.
    EXPECT_EQ(StatOf(file).st_ino, inode) << c.label;
    EXPECT_EQ(Slurp(file), std::string(c.result) + " more") << c.label;
    EXPECT_EQ(Listing(dir_), (std::set<std::string>{"live.log", "source"})) << c.label;
    unlink(file.c_str());
  }
}

// Edits that read the file and then rewrite it, from several threads: none
// is lost, though each rename leaves the waiters' locked file behind.
TEST_F(FilesTest, EditsUnderTheEditLockFollowOneAnother) {
  const std::string file = Put("shared", "");
  constexpr int kThreads = 6, kEdits = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEdits; ++i) {
        // Taken before the read and kept until after the rewrite. If it covered only the rewrite,
        // two threads could read the same content and the later one would drop the other's line.
        const EditLock lock = LockForEdit(file);
        const std::string old = Slurp(file);
        RewriteFile(file, Writes(old + std::to_string(t) + "\n"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string content = Slurp(file);
  // Each edit adds one line, so a lost edit shows as fewer than 6 * 40 = 240.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), kThreads * kEdits);
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"shared"}));
}

// Another program's lock over the whole file is never waited for: the edit
// is refused as an open of such a file is.
TEST_F(FilesTest, AnotherProgramsWholeFileLockIsNotWaitedFor) {
  const std::string file = Put("locked", "old");
  Pipe ready;
  testing_support::Child locker([&] {
    const int fd = open(file.c_str(), O_RDWR);
    // The zeroed start and length mean the whole file, up to its end however far it grows.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_SETLK fails at once where F_SETLKW would wait, so the answer always reaches the parent.
    const char answer = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    if (write(ready.fds[1], &answer, 1) != 1) return 1;
    for (;;) sleep(60);
  });
  ASSERT_EQ(ready.Await(), 'y');
  testing_support::Child editor([&] {
    // Code 1 means that the lock was claimed in spite of the other program, 2 that the edit went
    // through. Not getting the lock is reported by held(), not by waiting.
    if (LockForEdit(file).held()) return 1;
    return RewriteFile(file, Writes("new")) ? 2 : 0;
  });
  EXPECT_EQ(editor.Wait(), 0);
  EXPECT_EQ(Slurp(file), "old");
}

// A journal beside the file as a killed in-place rewrite leaves it: the old
// bytes from an offset, and the old size.
void PutJournal(const std::string& path, const struct stat& file, std::uint64_t offset,
                const std::string& old_tail, std::uint64_t old_size) {
  // The mark takes bytes 0 to 7 and the five 8-byte fields bytes 8 to 47. The rest of the 64 stays
  // zero, and the old bytes follow at 64.
  std::string header(64, '\0');
  // Copied in the machine's own byte order, so the order and width of these fields must change
  // together with the code that reads a journal.
  const std::uint64_t fields[] = {file.st_dev, file.st_ino, old_size, offset, old_tail.size()};
  std::memcpy(header.data(), "KORVJRN1", 8);
  std::memcpy(header.data() + 8, fields, sizeof fields);
  std::ofstream(path, std::ios::binary) << header << old_tail;
}

TEST_F(FilesTest, AnOpenPutsBackATornFileFromItsOwnJournalOnly) {
  const std::string file = Put("torn", "head NEW BYTES");
  const struct stat st = StatOf(file);
  char key[64];
  // The name carries the device and inode in hexadecimal. The header repeats both, which lets the
  // second case give a journal the right name for the wrong file.
  std::snprintf(key, sizeof key, ".korvan~journal-%llx-%llx",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const std::string journal = Path(key);
  const struct {
    const char* label;
    uid_t owner;
    std::uint64_t inode_offset;  // added to the inode the journal names
    const char* after;
  } cases[] = {
      {"another user's", 1234, 0, "head NEW BYTES"},
      {"another file's", 0, 1, "head NEW BYTES"},
      {"the user's own", 0, 0, "head old"},
  };
  for (const auto& c : cases) {
    struct stat named = st;
    named.st_ino += c.inode_offset;
    // The journal says that "old" stood at offset 5 and that the file had 8 bytes. Putting that
    // back keeps "head ", writes "old" after it and cuts the rest, which gives "head old".
    PutJournal(journal, named, 5, "old", 8);
    // The test runs as root, so owner 0 is the user's own and 1234 is somebody else.
    ASSERT_EQ(chown(journal.c_str(), c.owner, c.owner), 0);
    // The open does the putting back; the handle itself is not needed.
    CloseHandle(CreateFile(file, R, kShareAll, OPEN_EXISTING));
    EXPECT_EQ(Slurp(file), c.after) << c.label;
    // A journal that was used is removed, one that was ignored stays. The next case writes over
    // it, and the last one leaves the name free for the link below.
    EXPECT_EQ(fs::exists(journal), std::string(c.after) != "head old") << c.label;
  }
  // A link planted under the journal's name is never followed: the edit in
  // place goes on without a journal.
  const std::string bait = Put("bait", "bait");
  // The second name makes the rewrite go in place, which is where a journal is used.
  ASSERT_EQ(link(file.c_str(), Path("second").c_str()), 0);
  ASSERT_EQ(symlink(bait.c_str(), journal.c_str()), 0);
  ASSERT_TRUE(RewriteFile(file, Writes("rewritten")));
  EXPECT_EQ(Slurp(Path("second")), "rewritten");
  EXPECT_EQ(Slurp(bait), "bait");
  EXPECT_TRUE(IsSymbolicLink(journal));
}

// Where no copy can be made beside the file, or its owner could not be kept,
// the new content is written over it.
TEST_F(FilesTest, RewriteByAnotherUserGoesInPlaceWhereItMust) {
  fs::create_directory(Path("closed"));  // root's, 0755: nobody cannot add to it
  const std::string in_closed = Put("closed/theirs", "old");
  ASSERT_EQ(chown(in_closed.c_str(), 65534, 65534), 0);
  fs::create_directory(Path("open"));
  chmod(Path("open").c_str(), 0777);
  const std::string roots = Put("open/roots", "old", 0666);
  const ino_t closed_inode = StatOf(in_closed).st_ino, roots_inode = StatOf(roots).st_ino;
  testing_support::Child rewriter([&] {
    if (!BecomeNobody()) return 10;
    // The user may write this file but cannot create a copy beside it.
    if (!RewriteFile(in_closed, Writes("new one"))) return 1;
    // Here a copy could be made, but it would belong to nobody, and only a privileged process
    // could give it back to root.
    return RewriteFile(roots, Writes("new two")) ? 0 : 2;
  });
  EXPECT_EQ(rewriter.Wait(), 0);
  EXPECT_EQ(Slurp(in_closed), "new one");
  EXPECT_EQ(Slurp(roots), "new two");
  EXPECT_EQ(StatOf(in_closed).st_ino, closed_inode);
  EXPECT_EQ(StatOf(roots).st_ino, roots_inode);
  EXPECT_EQ(StatOf(roots).st_uid, 0u);
  EXPECT_EQ(Listing(Path("closed")), (std::set<std::string>{"theirs"}));
  EXPECT_EQ(Listing(Path("open")), (std::set<std::string>{"roots"}));
  // Leases are the owner's: on root's file another program's open goes
  // unseen, a package handle never does.
  const int outside = open(roots.c_str(), O_RDONLY);
  const HANDLE held = CreateFile(Path("open/held"), RW, kShareAll, CREATE_NEW);
  testing_support::Child looker([&] {
    if (!BecomeNobody()) return 10;
    // Bit 1 is set if the outside open was seen, bit 2 if the package handle was missed, so 0
    // means that both went as expected.
    return (FileInUseElsewhere(roots) ? 1 : 0) | (FileInUseElsewhere(Path("open/held")) ? 0 : 2);
  });
  EXPECT_EQ(looker.Wait(), 0);
  CloseHandle(held);
  close(outside);
}

TEST_F(FilesTest, WriteFileAtomicallyCreatesMissingFilesWithTheUmasksMode) {
  // 0666 less this umask is the 0644 expected below.
  const mode_t old_mask = umask(022);
  ASSERT_TRUE(WriteFileAtomically(Path("made"), "made"));
  umask(old_mask);
  EXPECT_EQ(Slurp(Path("made")), "made");
  EXPECT_EQ(StatOf(Path("made")).st_mode & 07777, 0644u);
  EXPECT_FALSE(WriteFileAtomically(Path("missing-dir/x"), "new"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"made"}));
}

TEST_F(FilesTest, AFullDiskLeavesEveryFileAsItWas) {
  // 64 KiB hold the 8192 old bytes but not 200000 new ones, so a write fails partway with some
  // bytes already stored.
  Mount small(Path("small"), "size=64k");
  const std::string target = small.dir + "/t";
  std::ofstream(target) << std::string(8192, 'o');
  const std::string big = Put("big", std::string(200000, 'b'));
  // Without mount rights, a file size limit makes the writes fail instead.
  testing_support::Child child([&] {
    if (!small.mounted) {
      const rlimit limit{65536, 65536};
      // The default action of SIGXFSZ would end the child. Ignored, it lets the write past the
      // limit fail with an error that the layer can handle.
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    }
    if (RewriteFile(target, Writes(std::string(200000, 'n')))) return 1;
    // The size limit fails with another error than a full disk, so the code is checked only on the
    // real mount.
    if (small.mounted && GetLastError() != ERROR_DISK_FULL) return 2;
    if (CopyFile(big, target, false)) return 3;
    if (WriteFileAtomically(small.dir + "/new", std::string(200000, 'n'))) return 4;
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Slurp(target), std::string(8192, 'o'));
  // The new file that could not be completed must not exist at all, not even in part.
  EXPECT_EQ(Listing(small.dir), (std::set<std::string>{"t"}));
}

// --- A rewrite killed at any step -------------------------------------------------

std::string SelfExecutable() { return fs::read_symlink("/proc/self/exe"); }

// How many times the helper makes each call of interest, from a run
// traced but left alone.
std::map<std::string, int> CallCounts(const std::string& target, const std::string& log) {
  // Only the calls named here become kill points, so a new kind of file call in the layer has to
  // be added to this list to be tested.
  const std::string command = std::string(kHelperVariable) + "='" + target + "' strace -f -qq -o " +
                              log + " -e trace=openat,fcntl,pwrite64,fchown,fchmod,fsetxattr," +
                              "fsync,ftruncate,linkat,rename,renameat,renameat2,unlink,close " +
                              SelfExecutable();
  // strace passes on the helper's exit status, so 0 also means that the undisturbed rewrite
  // succeeded.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::map<std::string, int> counts;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string pid, call;
    // With -f and -o each line starts with the process number, so the second word holds the call:
    // "openat(AT_FDCWD," is cut at the bracket to openat.
    words >> pid >> call;
    call = call.substr(0, call.find('('));
    // Leaves out lines that are no calls, such as the notes on exits and signals, whose second
    // word starts with other characters.
    if (!call.empty() && call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") ==
                             std::string::npos) {
      ++counts[call];
    }
  }
  return counts;
}

// Renamed, or, with a second hard link, written in place under a journal
// that the next open of the file puts back.
TEST_F(FilesTest, ARewriteKilledAtAnyStepLeavesTheOldOrTheNewFile) {
  const std::string target = Path("victim");
  const std::string old_content = OldContent(), new_content = NewContent();
  for (const bool in_place : {false, true}) {
    const std::string row = in_place ? "in place, " : "renamed, ";
    const std::set<std::string> names =
        in_place ? std::set<std::string>{"victim", "other-name"} : std::set<std::string>{"victim"};
    // Another owner and an attribute, so that their copying is among the steps.
    const auto reset = [&] {
      // link fails on a name that exists, so the one from the run before has to go first.
      unlink(Path("other-name").c_str());
      Put("victim", old_content, 0640);
      EXPECT_EQ(chown(target.c_str(), 1234, 2345), 0);
      EXPECT_EQ(setxattr(target.c_str(), "user.korvan.attributes", "0x20", 4, 0), 0);
      if (in_place) {
        EXPECT_EQ(link(target.c_str(), Path("other-name").c_str()), 0);
      }
    };
    reset();
    // The log lies beside the directory and not in it, so that it does not show up in Listing.
    const std::map<std::string, int> counts = CallCounts(target, dir_ + "-trace.log");
    unlink((dir_ + "-trace.log").c_str());
    ASSERT_EQ(Slurp(target), new_content) << row << "the helper did not rewrite the file";
    // Without this check an empty or changed trace would leave the loops below with little to do,
    // and the test would pass for nothing.
    ASSERT_GE(counts.count("pwrite64"), 1u);
    std::map<std::string, int> outcomes;
    for (const auto& [call, count] : counts) {
      // A call made three times gives three runs, killed at #1, #2 and #3. The counts include
      // calls made while the program starts, where the old content simply remains.
      for (int n = 1; n <= count; ++n) {
        const std::string label = row + call + " #" + std::to_string(n);
        reset();
        const ino_t inode = StatOf(target).st_ino;
        const std::string command = std::string(kHelperVariable) + "='" + target +
                                    "' exec strace -f -qq -o /dev/null -e inject=" + call +
                                    ":signal=SIGKILL:when=" + std::to_string(n) + " " +
                                    SelfExecutable();
        // The status is ignored, since the helper is meant to be killed. What counts is the state
        // of the file afterwards.
        std::system(command.c_str());
        // Has to come before the content is read: a file torn in place is whole again only after
        // an open has applied its journal.
        CloseHandle(CreateFile(target, R, kShareAll, OPEN_EXISTING));  // puts back a torn file
        const std::string content = Slurp(target);
        EXPECT_TRUE(content == old_content || content == new_content) << label;
        ++outcomes[content == new_content ? "new" : "old"];
        const struct stat st = StatOf(target);
        if (in_place) {
          EXPECT_EQ(st.st_ino, inode) << label;
        }
        EXPECT_EQ(st.st_mode & 07777, 0640u) << label;
        EXPECT_EQ(st.st_uid, 1234u) << label;
        EXPECT_EQ(Attribute(target, "user.korvan.attributes"), "0x20") << label;
        std::set<std::string> left = Listing(dir_);
        // Nothing left over is the usual case. In place no other name is accepted at all, so a
        // journal still lying there fails the check below.
        if (left == names) continue;
        // Killed between naming its copy and the rename: the next edit clears it.
        EXPECT_TRUE(!in_place && call.rfind("rename", 0) == 0 && left.size() == 2) << label;
        ASSERT_TRUE(WriteFileAtomically(target, old_content)) << label;
        EXPECT_EQ(Listing(dir_), names) << label;
      }
    }
    // Both outcomes must occur. If one were missing, the kills would all have fallen on one side
    // of the switch and its other side would be untested.
    EXPECT_GT(outcomes["old"], 0) << row;
    EXPECT_GT(outcomes["new"], 0) << row;
    std::cout << row << "kill points: " << outcomes["old"] + outcomes["new"] << "\n";
  }
}

}  // namespace
