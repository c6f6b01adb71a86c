// Named shared memory: names, creation, opening, sharing between processes
// and refusal of objects planted under a name.
#include "platform/shm.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

namespace platform {
namespace {

// These tests create, open, free and remove named shared memory, and look at the objects behind
// the names directly in the shm directory. UniqueName builds a name from process id and test,
// PathOf turns it into a path, NameGuard removes it at the end, and Leftovers looks for extra
// objects beside it. An initialiser writes a known pattern and records what it saw through
// globals, which tests set before a call and read after it. Child processes then open the same
// names, and the last test puts unsuitable objects under a name first.
constexpr const char* kShmDir = "/dev/shm";
// With 4096-byte pages this is two full pages and part of a third, so a size rounded up to 12288
// would be noticed.
constexpr std::uint32_t kSize = 10000;  // deliberately not a page multiple

// A name no other test or concurrent test process uses.
std::string UniqueName(const char* suffix = "") {
  // The name contains the process id, so a child must be given its parent's name and not build one
  // itself. Slashes, as in the names of parameterised tests, are replaced because the functions
  // refuse them.
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : test) {
    if (c == '/') c = '_';
  }
  return "\\SHAREMEM\\T" + std::to_string(getpid()) + "." + test + suffix;
}

// The object name already begins with a slash, so joining the two parts gives a proper path.
std::string PathOf(const std::string& name) {
  return kShmDir + SharedObjectName(name);
}

// Removes the name at the end of the test, whatever happened.
struct NameGuard {
  std::string name;
  ~NameGuard() { RemoveSharedMem(name.c_str()); }
};

// Objects in the shm directory whose names start with the object name of
// `name`, other than that object itself.
std::vector<std::string> Leftovers(const std::string& name) {
  // Directory entries carry no leading slash, so it is cut off before comparing.
  const std::string object = SharedObjectName(name).substr(1);
  std::vector<std::string> found;
  DIR* dir = opendir(kShmDir);
  if (dir == nullptr) return {"<cannot read shm directory>"};
  while (const dirent* entry = readdir(dir)) {
    const std::string entry_name = entry->d_name;
    // A prefix match finds names made by adding to the object's own, such as the same name with
    // .target behind it. The object itself is legitimate and left out.
    if (entry_name != object && entry_name.rfind(object, 0) == 0) {
      found.push_back(entry_name);
    }
  }
  closedir(dir);
  return found;
}

using testing_support::Child;

// --- Names -----------------------------------------------------------------

TEST(SharedObjectNameTest, MapsOriginalNames) {
  // The effective user id is part of the object name, which keeps the same name used by two users
  // apart.
  const std::string prefix = "/korvan-" + std::to_string(geteuid()) + "-";
  const struct {
    const char* original;
    const char* mapped;
  } cases[] = {
      {"\\SHAREMEM\\KORVANP", "SHAREMEM.KORVANP"},
      {"\\SEM32\\KORVANE", "SEM32.KORVANE"},
      {"\\A\\B\\C", "A.B.C"},
      {"\\\\DOUBLE", ".DOUBLE"},  // only one leading backslash goes
      {"PLAIN", "PLAIN"},
      {"MixedCase\\x", "MixedCase.x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SharedObjectName(c.original), prefix + c.mapped) << c.original;
  }
}

TEST(SharedMemTest, RejectsBadArguments) {
  const std::string name = UniqueName();
  void* base = nullptr;
  // Each case spoils one argument and leaves the others good, so a refusal can be put down to that
  // argument. All three functions have to check before creating anything, as the access test below
  // confirms.
  const struct {
    const char* what;
    void** base;
    const char* name;
    std::uint32_t size;
  } cases[] = {
      {"no base", nullptr, name.c_str(), kSize},
      {"no name", &base, nullptr, kSize},
      {"size 0", &base, name.c_str(), 0},
      {"slash in name", &base, "\\SHAREMEM\\a/b", kSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DosAllocSharedMem(c.base, c.name, c.size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosGetNamedSharedMem(c.base, c.name, c.size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenOrCreateSharedMem(c.base, c.name, c.size), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(access(PathOf(name).c_str(), F_OK), -1);
}

// --- Create and open -------------------------------------------------------

bool g_init_saw_zeros = false;
std::size_t g_init_size = 0;
const char* g_init_name = nullptr;   // the block being created
bool g_init_name_visible = false;    // whether it could be opened during init

// Runs as the initialiser during creation. It first checks whether the name is visible yet, then
// tests each byte for zero before overwriting it with the pattern. Byte i becomes i * 7 + 1 modulo
// 256: 1, 8, 15, and at i = 37 the sum 260 wraps to 4.
void FillPattern(void* block, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(block);
  if (g_init_name != nullptr) {
    g_init_name_visible = access(PathOf(g_init_name).c_str(), F_OK) == 0;
  }
  g_init_saw_zeros = true;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) g_init_saw_zeros = false;
    bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  }
  g_init_size = size;
}

// Recomputes the pattern of FillPattern; the two formulas must be kept the same.
bool HasPattern(const void* block, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(i * 7 + 1)) return false;
  }
  return true;
}

TEST(SharedMemTest, OpenSeesTheInitialisedBlock) {
  const NameGuard guard{UniqueName()};
  const char* name = guard.name.c_str();
  g_init_saw_zeros = false;
  g_init_name = name;
  // The flags start at the value that would fail the test, so an initialiser that was never called
  // cannot pass.
  g_init_name_visible = true;
  void* created = nullptr;
  const APIRET rc = DosAllocSharedMem(&created, name, kSize, FillPattern);
  // Cleared before the first assertion that could leave the test, because it points into this
  // test's guard and other tests use FillPattern as well.
  g_init_name = nullptr;
  ASSERT_EQ(rc, NO_ERROR);
  EXPECT_TRUE(g_init_saw_zeros);
  EXPECT_EQ(g_init_size, kSize);
  EXPECT_FALSE(g_init_name_visible) << "no process may see the block before it is initialised";

  void* opened = nullptr;
  ASSERT_EQ(DosGetNamedSharedMem(&opened, name, kSize), NO_ERROR);
  // Opening maps the block a second time, so the addresses differ and each mapping is freed on its
  // own.
  EXPECT_NE(opened, created);
  EXPECT_TRUE(HasPattern(opened, kSize));
  static_cast<char*>(opened)[5] = 'x';  // one object behind both mappings
  EXPECT_EQ(static_cast<char*>(created)[5], 'x');

  EXPECT_EQ(DosFreeMem(opened), NO_ERROR);
  EXPECT_EQ(DosFreeMem(created), NO_ERROR);
  void* again = nullptr;
  ASSERT_EQ(DosGetNamedSharedMem(&again, name, kSize), NO_ERROR) << "freeing keeps the name";
  EXPECT_EQ(static_cast<char*>(again)[5], 'x');
  EXPECT_EQ(DosFreeMem(again), NO_ERROR);
}

TEST(SharedMemTest, CreateOfATakenNameFailsAndKeepsTheBlock) {
  const NameGuard guard{UniqueName()};
  const char* name = guard.name.c_str();
  void* first = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&first, name, kSize, FillPattern), NO_ERROR);
  // Overwriting the pattern makes a second initialisation visible: if the refused creations
  // touched the block, its last byte would no longer be 0x5a.
  std::memset(first, 0x5a, kSize);

  void* second = nullptr;
  EXPECT_EQ(DosAllocSharedMem(&second, name, kSize, FillPattern), ERROR_ALREADY_EXISTS);
  // A taken name is reported as such even when the size asked for differs from the block's.
  EXPECT_EQ(DosAllocSharedMem(&second, name, kSize * 2), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(first)[kSize - 1], 0x5a);
  EXPECT_EQ(Leftovers(name), std::vector<std::string>{});
  EXPECT_EQ(DosFreeMem(first), NO_ERROR);
}

TEST(SharedMemTest, MissingAndRemovedNamesAreNotFound) {
  const std::string name = UniqueName();
  void* base = nullptr;
  // Before anything has been created, opening and removing both report a missing name, which is
  // not the same error as a bad argument.
  EXPECT_EQ(DosGetNamedSharedMem(&base, name.c_str(), kSize), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RemoveSharedMem(name.c_str()), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(DosAllocSharedMem(&base, name.c_str(), kSize, FillPattern), NO_ERROR);
  EXPECT_EQ(RemoveSharedMem(name.c_str()), NO_ERROR);
  void* opened = nullptr;
  EXPECT_EQ(DosGetNamedSharedMem(&opened, name.c_str(), kSize), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(HasPattern(base, kSize)) << "a mapping outlives the name";
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

TEST(SharedMemTest, FreeTakesOnlyMappedBases) {
  const NameGuard guard{UniqueName()};
  void* base = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&base, guard.name.c_str(), kSize), NO_ERROR);
  // None of these is a base that was handed out: null, a stack address, an address inside the
  // mapping, and lastly the base itself once it has been freed.
  int local = 0;
  EXPECT_EQ(DosFreeMem(nullptr), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(&local), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(static_cast<char*>(base) + 1), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
  EXPECT_EQ(DosFreeMem(base), ERROR_INVALID_ADDRESS);
}

TEST(SharedMemTest, OpenOrCreateCreatesOnceThenOpens) {
  const NameGuard guard{UniqueName()};
  const char* name = guard.name.c_str();
  void* created = nullptr;
  ASSERT_EQ(OpenOrCreateSharedMem(&created, name, kSize, FillPattern), NO_ERROR);
  EXPECT_TRUE(HasPattern(created, kSize));
  std::memset(created, 0x33, 16);

  void* opened = nullptr;
  // Reset after the first call set it to kSize, so that a second run of the initialiser would
  // show.
  g_init_size = 0;
  ASSERT_EQ(OpenOrCreateSharedMem(&opened, name, kSize, FillPattern), NO_ERROR);
  EXPECT_EQ(g_init_size, 0u) << "an existing block is not initialised again";
  EXPECT_EQ(static_cast<unsigned char*>(opened)[0], 0x33);
  EXPECT_EQ(DosFreeMem(opened), NO_ERROR);
  EXPECT_EQ(DosFreeMem(created), NO_ERROR);
}

// --- Modes and temporaries -------------------------------------------------

TEST(SharedMemTest, CreatedObjectIsPrivateWhateverTheUmask) {
  // A mask of 0777 would strip every permission from a plainly created file, and 0000 would strip
  // none. The object must have mode 0600 in either case, so the mode cannot depend on the mask.
  for (const mode_t mask : {0000, 0022, 0077, 0777}) {
    SCOPED_TRACE(mask);
    const NameGuard guard{UniqueName(std::to_string(mask).c_str())};
    const mode_t saved = umask(mask);
    void* base = nullptr;
    const APIRET rc = DosAllocSharedMem(&base, guard.name.c_str(), kSize);
    // Restored before the assertion, which may leave the test and would otherwise let the mask
    // affect later ones.
    umask(saved);
    ASSERT_EQ(rc, NO_ERROR);
    struct stat st {};
    ASSERT_EQ(stat(PathOf(guard.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_size, static_cast<off_t>(kSize));
    EXPECT_EQ(Leftovers(guard.name), std::vector<std::string>{});
    void* opened = nullptr;
    EXPECT_EQ(DosGetNamedSharedMem(&opened, guard.name.c_str(), kSize), NO_ERROR);
    EXPECT_EQ(DosFreeMem(opened), NO_ERROR);
    EXPECT_EQ(DosFreeMem(base), NO_ERROR);
  }
}

// --- Between processes -----------------------------------------------------

TEST(SharedMemTest, ProcessesShareTheNamedBlock) {
  const NameGuard guard{UniqueName()};
  const char* name = guard.name.c_str();
  void* base = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&base, name, kSize, FillPattern), NO_ERROR);
  auto* bytes = static_cast<unsigned char*>(base);

  // The child reaches the block by name, checks the parent's pattern and overwrites it. The parent
  // then sees the new bytes through the mapping it already had.
  Child writer([name] {
    void* block = nullptr;
    if (DosGetNamedSharedMem(&block, name, kSize) != NO_ERROR) return 1;
    if (!HasPattern(block, kSize)) return 2;
    std::memset(block, 0xc1, kSize);
    return 0;
  });
  ASSERT_EQ(writer.Wait(), 0);
  EXPECT_EQ(bytes[0], 0xc1);
  EXPECT_EQ(bytes[kSize - 1], 0xc1);

  // The other direction: the parent writes, and a process started later reads it.
  std::memset(base, 0x7e, kSize);
  Child reader([name] {
    void* block = nullptr;
    if (DosGetNamedSharedMem(&block, name, kSize) != NO_ERROR) return 1;
    const auto* seen = static_cast<unsigned char*>(block);
    return seen[0] == 0x7e && seen[kSize - 1] == 0x7e ? 0 : 2;
  });
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

// The block as the racing processes see it: ready is set once by the initialiser, users is raised
// by each process that got the block.
struct Counter {
  std::uint32_t ready;
  std::uint32_t users;
};

void MarkReady(void* block, std::size_t) { static_cast<Counter*>(block)->ready = 1; }

// Racing creators must all end up in the one block that carries the name:
// a creator left with a block that lost the race would count in the wrong
// place.
TEST(SharedMemTest, RacingOpenOrCreateAllShareOneBlock) {
  constexpr int kProcesses = 8;
  for (int round = 0; round < 3; ++round) {
    const NameGuard guard{UniqueName(std::to_string(round).c_str())};
    const char* name = guard.name.c_str();
    // The pipe is the starting signal. Nothing is ever written to it; the children block in read
    // until the last writing end is closed.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kProcesses; ++i) {
      children.push_back(std::make_unique<Child>([&] {
        // A child has to close its own copy of the writing end, or its read would wait for ever on
        // itself.
        close(start[1]);
        char byte;
        // A result of 0 means end of file, which is the signal. Anything else is an error and
        // gives the code 3.
        if (read(start[0], &byte, 1) != 0) return 3;  // wait for the start
        void* block = nullptr;
        if (OpenOrCreateSharedMem(&block, name, sizeof(Counter), MarkReady) != NO_ERROR) {
          return 1;
        }
        auto* counter = static_cast<Counter*>(block);
        // A block obtained before its initialiser had finished would still show 0 here.
        if (counter->ready != 1) return 2;
        // Several processes raise this one word at the same time; a plain increment could lose
        // some of the counts.
        std::atomic_ref<std::uint32_t>(counter->users).fetch_add(1);
        return 0;
      }));
    }
    close(start[0]);
    close(start[1]);  // all children start together
    for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
    void* block = nullptr;
    ASSERT_EQ(DosGetNamedSharedMem(&block, name, sizeof(Counter)), NO_ERROR);
    // Eight processes must give a count of 8. A smaller number would mean that some counted in a
    // block that never got the name.
    EXPECT_EQ(static_cast<Counter*>(block)->users, static_cast<std::uint32_t>(kProcesses));
    EXPECT_EQ(Leftovers(name), std::vector<std::string>{});
    EXPECT_EQ(DosFreeMem(block), NO_ERROR);
  }
}

// --- Planted objects -------------------------------------------------------

bool MakeFile(const std::string& path, mode_t mode, off_t size) {
  // O_EXCL makes the call fail if the path exists, so a case cannot reuse an object left from
  // before. The wanted mode is set by fchmod afterwards, because the mode given to open is reduced
  // by the umask.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const bool made = fchmod(fd, mode) == 0 && ftruncate(fd, size) == 0;
  close(fd);
  return made;
}

TEST(SharedMemTest, PlantedObjectsAreRefused) {
  // Most cases break one condition on mode, size or file type. The wrong sizes are half of kSize
  // and one byte more, so the size has to match exactly.
  const struct {
    const char* what;
    bool (*plant)(const std::string& path);
  } cases[] = {
      {"readable by others", [](const std::string& p) { return MakeFile(p, 0644, kSize); }},
      {"group writable", [](const std::string& p) { return MakeFile(p, 0620, kSize); }},
      {"too short", [](const std::string& p) { return MakeFile(p, 0600, kSize / 2); }},
      {"too long", [](const std::string& p) { return MakeFile(p, 0600, kSize + 1); }},
      {"symlink to a fitting object",
       [](const std::string& p) {
         const std::string target = p + ".target";
         // The target has the right mode and size, so the link itself is the only ground for
         // refusal.
         return MakeFile(target, 0600, kSize) && symlink(target.c_str(), p.c_str()) == 0;
       }},
      {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
      {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The distance from the start of the array is the index of the case and gives each its own
    // name.
    const std::string name = UniqueName(std::to_string(&c - cases).c_str());
    const std::string path = PathOf(name);
    ASSERT_TRUE(c.plant(path));
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);

    void* base = nullptr;
    EXPECT_EQ(DosGetNamedSharedMem(&base, name.c_str(), kSize), ERROR_ACCESS_DENIED);
    // Finding an object that is not acceptable is an error here, not a reason to create a new one.
    // Plain creation only sees that the name is taken and says so.
    EXPECT_EQ(OpenOrCreateSharedMem(&base, name.c_str(), kSize, FillPattern),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosAllocSharedMem(&base, name.c_str(), kSize), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(base, nullptr);
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the planted object stays as it was";
    EXPECT_EQ(after.st_size, before.st_size);

    // The link's target has the object's name as its prefix, so it must go before Leftovers looks.
    // In the other cases there is no such file and the failure does not matter.
    unlink((path + ".target").c_str());
    // unlink does not remove a directory, so that case falls through to rmdir.
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
    EXPECT_EQ(Leftovers(name), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace platform
