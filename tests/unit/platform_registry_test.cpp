// The registry over SQLite: Win32 answers, case rules, order, types, the
// database file, and several processes at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "env_guard.h"
#include "platform/registry.h"
#include "platform/registry_internal.h"

namespace {

using namespace platform;
using testing_support::Child;
using testing_support::EnvGuard;

// These tests call the registry functions against a database file of their own, named through the
// environment, and check return codes, enumeration results and the bytes and modes on disk. The
// fixture's helpers create, open, fill and list keys, so that a test can compare whole lists at
// once. Later tests fork off writers as Child processes, whose exit codes tell which step failed,
// and kill some of them just before a commit. The sqlite3 shell serves as an independent reader of
// the file, so it must be installed where the tests run.
std::string ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The environment guards must be in place before the first registry call of a test, because the
// file name is taken from the environment. HOME and XDG_CONFIG_HOME point into the temporary
// directory as well, so the fallback locations stay inside it.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/korvan-registry-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // Neither deep nor deep/er exists yet, so the first use of the registry has to make both
    // directories along with the file.
    file_ = dir_ + "/deep/er/registry.db";
    registry_.emplace("KORVAN_REGISTRY", file_);
    home_.emplace("HOME", dir_);
    config_.emplace("XDG_CONFIG_HOME", dir_ + "/config");
  }
  void TearDown() override {
    // The guard is dropped before the directory is removed, so the override does not go on naming
    // a path that is gone.
    registry_.reset();
    std::system(("rm -rf " + dir_).c_str());
  }

  // The caller owns the returned handle and closes it with RegCloseKey. A failure is recorded with
  // EXPECT, so the test runs on with whatever the handle then holds, 0 at the start.
  HKEY Create(const char* path, HKEY root = HKEY_CURRENT_USER) {
    HKEY key = 0;
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              NO_ERROR)
        << path;
    return key;
  }
  APIRET Open(const char* path, HKEY* key, HKEY root = HKEY_CURRENT_USER) {
    return RegOpenKeyEx(root, path, 0, KEY_ALL_ACCESS, key);
  }
  // The size passed includes the terminating zero, as is usual for REG_SZ data: "one" is stored as
  // 4 bytes. Comparisons against Values must therefore carry that zero too.
  void SetString(HKEY key, const char* name, const std::string& data) {
    EXPECT_EQ(RegSetValueEx(key, name, 0, REG_SZ,
                            reinterpret_cast<const unsigned char*>(data.c_str()),
                            static_cast<std::uint32_t>(data.size() + 1)),
              NO_ERROR);
  }
  // The walk ends at the first code that is not NO_ERROR, and only ERROR_NO_MORE_ITEMS is accepted
  // as that end. Any other error would otherwise pass for a short list.
  std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    char name[1024];
    APIRET rc = NO_ERROR;
    for (std::uint32_t i = 0; (rc = RegEnumKey(key, i, name, sizeof name)) == NO_ERROR; ++i)
      names.emplace_back(name);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    return names;
  }
  // The defaulted comparison covers name, type and data together, which lets a test compare a
  // whole vector of values with one EXPECT_EQ.
  struct Value {
    std::string name;
    std::uint32_t type;
    std::string data;
    bool operator==(const Value&) const = default;
  };
  // Collects name, type and raw data by index until the enumeration reports its end.
  std::vector<Value> Values(HKEY key) {
    std::vector<Value> values;
    for (std::uint32_t i = 0;; ++i) {
      char name[2048];
      unsigned char data[4096];
      // Both sizes go in as the room available and come back as the length used, so they are set
      // anew in each round. The type starts at 99 so that a call which leaves it untouched is
      // noticed.
      std::uint32_t name_size = sizeof name, data_size = sizeof data, type = 99;
      const APIRET rc = RegEnumValue(key, i, name, &name_size, nullptr, &type, data, &data_size);
      if (rc != NO_ERROR) {
        EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
        return values;
      }
      // The name's length comes back without its zero, while the data's length counts every stored
      // byte. Building both strings from lengths keeps zeros inside the data.
      values.push_back({std::string(name, name_size), type,
                        std::string(reinterpret_cast<char*>(data), data_size)});
    }
  }

  std::string dir_, file_;
  std::optional<EnvGuard> registry_, home_, config_;
};

TEST_F(Registry, FileLocationFollowsTheEnvironment) {
  EXPECT_EQ(RegistryFileName(), file_);
  // An empty variable counts as unset, so the name falls back to XDG_CONFIG_HOME. Calling emplace
  // destroys the guard held before and only then builds the next one, so two guards for one
  // variable never overlap here.
  registry_.emplace("KORVAN_REGISTRY", "");
  EXPECT_EQ(RegistryFileName(), dir_ + "/config/korvan/registry.db");
  // A relative XDG_CONFIG_HOME is ignored, and the location falls back to .config under HOME, just
  // as it does when the variable is absent.
  config_.emplace("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(RegistryFileName(), dir_ + "/.config/korvan/registry.db");
  config_.emplace("XDG_CONFIG_HOME", std::nullopt);
  registry_.emplace("KORVAN_REGISTRY", std::nullopt);
  EXPECT_EQ(RegistryFileName(), dir_ + "/.config/korvan/registry.db");
  // A relative name is taken where the program was when it first used it.
  char* start = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  registry_.emplace("KORVAN_REGISTRY", "rel.db");
  EXPECT_EQ(RegistryFileName(), dir_ + "/rel.db");
  ASSERT_EQ(chdir("/"), 0);
  // The working directory is now the root, yet the answer is unchanged: the relative name was
  // resolved by the call before and that result is kept.
  EXPECT_EQ(RegistryFileName(), dir_ + "/rel.db");
  ASSERT_EQ(chdir(start), 0);
  // With a null buffer getcwd allocates the string itself, so it is released here, after the way
  // back has been taken.
  std::free(start);
}

TEST_F(Registry, FirstUseCreatesThePrivateDatabaseWithShellFolders) {
  // Of the four folders named in the file below, only Music is made on disk. Desktop and Personal
  // are expected all the same, so a missing directory drops the videos entry but not those two.
  mkdir((dir_ + "/config").c_str(), 0700);
  mkdir((dir_ + "/Music").c_str(), 0700);
  std::ofstream(dir_ + "/config/user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
         "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/NoVideos\"\n";
  HKEY key = 0;
  ASSERT_EQ(Open("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", &key),
            NO_ERROR);
  // Opening a key was enough to create the file. It must be readable and writable by its owner
  // alone, and the directory made for it must be closed to others as well.
  struct stat info {};
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir_ + "/deep/er").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::vector<Value> expected{
      {"Desktop", REG_SZ, dir_ + "/Desk top" + std::string(1, '\0')},
      {"Personal", REG_SZ, dir_ + "/Docs" + std::string(1, '\0')},
      {"My Music", REG_SZ, dir_ + "/Music" + std::string(1, '\0')},
  };
  EXPECT_EQ(Values(key), expected) << "a missing video directory is left out";
  EXPECT_EQ(RegCloseKey(key), NO_ERROR);
  // The shell folders are put under HKEY_CURRENT_USER only, so the other roots start with no
  // subkeys. The predefined handles can be enumerated without being opened first.
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_USERS})
    EXPECT_TRUE(Subkeys(root).empty());
  EXPECT_EQ(CheckRegistry(), RegistryState::kUsable);
}

TEST_F(Registry, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
  const HKEY mixed = Create("Software\\MixedCase");
  std::uint32_t disposition = 0;
  HKEY again = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\mixedCASE", 0, "", 0, KEY_ALL_ACCESS,
                           nullptr, &again, &disposition),
            NO_ERROR);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  HKEY software = 0;
  ASSERT_EQ(Open("software", &software), NO_ERROR);
  EXPECT_EQ(Subkeys(software), (std::vector<std::string>{"Microsoft", "MixedCase"}));
  SetString(mixed, "Name", "one");
  SetString(again, "NAME", "two");
  // The write through NAME replaced the data but not the spelling, and the two handles reach the
  // same key. The explicit length 4 keeps the zero, which a plain literal would lose.
  EXPECT_EQ(Values(mixed), (std::vector<Value>{{"Name", REG_SZ, std::string("two\0", 4)}}));
  Create("Software\\\xc3\x84rger");  // non-ASCII letters are not folded
  Create("Software\\\xc3\xa4rger");
  // The four are Microsoft, MixedCase and the two spellings that differ in a non-ASCII letter.
  // Folding that letter would have left three.
  EXPECT_EQ(Subkeys(software).size(), 4u);
  for (HKEY key : {mixed, again, software}) EXPECT_EQ(RegCloseKey(key), NO_ERROR);
}

TEST_F(Registry, SubkeysInNameOrderValuesInCreationOrder) {
  const HKEY key = Create("Order");
  for (const char* name : {"b", "C", "a", "B2"}) RegCloseKey(Create(name, key));
  // The order ignores case: plain byte order would put B2 and C before a and b.
  EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"a", "b", "B2", "C"}));
  for (const char* name : {"zeta", "alpha", "mid"}) SetString(key, name, name);
  // This overwrites zeta under another spelling and must not move it, while alpha is deleted and
  // then written again, which gives it a new place at the end.
  SetString(key, "ZETA", "again");
  EXPECT_EQ(RegDeleteValue(key, "alpha"), NO_ERROR);
  SetString(key, "alpha", "back");
  std::vector<std::string> names;
  for (const Value& value : Values(key)) names.push_back(value.name);
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "mid", "alpha"}))
      << "an overwritten value keeps its place, a re-created one goes last";
  RegCloseKey(key);
}

TEST_F(Registry, TypesAndBytesComeBackExactly) {
  const HKEY key = Create("Types");
  // The 8 bytes include a zero, a byte that is not valid UTF-8, both kinds of quote and an SQL
  // comment mark. Any step that treated data as text would cut or change them.
  const std::string binary("\0\xff'\"\n;--", 8);
  const unsigned char dword[] = {1, 0, 0, 0};
  ASSERT_EQ(RegSetValueEx(key, "bin", 0, REG_BINARY,
                          reinterpret_cast<const unsigned char*>(binary.data()), 8),
            NO_ERROR);
  ASSERT_EQ(RegSetValueEx(key, "num", 0, REG_DWORD, dword, 4), NO_ERROR);
  // The empty string is a value name of its own, and null data of size 0 is stored as an empty
  // value rather than refused.
  ASSERT_EQ(RegSetValueEx(key, "", 0, REG_EXPAND_SZ, nullptr, 0), NO_ERROR);
  // Type 42 is none of the named types and has to come back as the same number. Name and data
  // contain SQL fragments, which must be kept as plain bytes and never run as part of a statement.
  ASSERT_EQ(RegSetValueEx(key, "x'); DROP TABLE keys; --", 0, 42,
                          reinterpret_cast<const unsigned char*>("%' OR 1=1"), 9),
            NO_ERROR);
  const std::vector<Value> expected{
      {"bin", REG_BINARY, binary},
      {"num", REG_DWORD, std::string("\1\0\0\0", 4)},
      {"", REG_EXPAND_SZ, ""},
      {"x'); DROP TABLE keys; --", 42, "%' OR 1=1"},
  };
  EXPECT_EQ(Values(key), expected);
  // The same check for a key name: its quotes and semicolon must come back unchanged, with the
  // values stored before still in place.
  HKEY quoted = Create("it's \"quoted\"; DELETE FROM keys", key);
  EXPECT_EQ(Subkeys(key), std::vector<std::string>{"it's \"quoted\"; DELETE FROM keys"});
  EXPECT_EQ(Values(key), expected) << "nothing else affected";
  RegCloseKey(quoted);
  RegCloseKey(key);
}

TEST_F(Registry, SmallBuffersAndInfo) {
  const HKEY key = Create("Info");
  RegCloseKey(Create("abcdef", key));
  SetString(key, "longname", "0123456789");
  // The results start at 9, which differs from each expected number, so an output that was not
  // filled in fails the comparison.
  std::uint32_t subkeys = 9, max_subkey = 9, values = 9, max_name = 9, max_data = 9;
  ASSERT_EQ(RegQueryInfoKey(key, &subkeys, &max_subkey, &values, &max_name, &max_data), NO_ERROR);
  // One subkey of 6 characters, abcdef, and one value whose name has 8. Name lengths leave out the
  // zero, but the data length is that of the stored bytes: ten digits and their zero make 11.
  EXPECT_EQ(std::vector<std::uint32_t>({subkeys, max_subkey, values, max_name, max_data}),
            std::vector<std::uint32_t>({1, 6, 1, 8, 11}));
  char name[16] = "sentinel";
  // Six characters and a zero need 7 bytes. A buffer of 6 is refused as a whole and left as it
  // was, without a partial name.
  EXPECT_EQ(RegEnumKey(key, 0, name, 6), ERROR_MORE_DATA);
  EXPECT_STREQ(name, "sentinel");
  EXPECT_EQ(RegEnumKey(key, 0, name, 7), NO_ERROR);
  EXPECT_STREQ(name, "abcdef");
  EXPECT_EQ(RegEnumKey(key, 1, name, 7), ERROR_NO_MORE_ITEMS);
  unsigned char data[16] = "sentinel";
  // The name fits in 16 bytes, but the data needs 11 and is offered 10. The call reports the
  // needed size and writes no data.
  std::uint32_t name_size = 16, data_size = 10, type = 0;
  EXPECT_EQ(RegEnumValue(key, 0, name, &name_size, nullptr, &type, data, &data_size),
            ERROR_MORE_DATA);
  EXPECT_EQ(data_size, 11u) << "the size needed";
  EXPECT_STREQ(reinterpret_cast<char*>(data), "sentinel");
  // Now the data fits and the name does not: longname has 8 characters and needs 9 bytes with its
  // zero.
  name_size = 8, data_size = 16;
  EXPECT_EQ(RegEnumValue(key, 0, name, &name_size, nullptr, &type, data, &data_size),
            ERROR_MORE_DATA)
      << "no room for the name's zero";
  RegCloseKey(key);
}

TEST_F(Registry, SubKeyPaths) {
  RegCloseKey(Create("A\\B"));
  HKEY key = 0;
  struct Case {
    const char* path;
    APIRET rc;
  };
  // Doubled and trailing backslashes are skipped, a leading one is an error, and the empty path
  // opens the key it starts from. A dot is an ordinary name that nobody created, not a way to say
  // the same key.
  const Case cases[] = {
      {"A\\B", NO_ERROR},      {"A\\\\B", NO_ERROR},        {"A\\B\\\\", NO_ERROR},
      {"a\\b", NO_ERROR},      {"\\A", ERROR_BAD_PATHNAME}, {"A\\C", ERROR_FILE_NOT_FOUND},
      {"", NO_ERROR},          {"A\\B\\.", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.path, &key), c.rc) << c.path;
    if (c.rc == NO_ERROR) RegCloseKey(key);
  }
  // The limit applies to the characters of one name: a name of exactly kKeyNameLimit is accepted,
  // and one more is an invalid parameter.
  const std::string longest(kKeyNameLimit, 'n');
  RegCloseKey(Create(longest.c_str()));
  ASSERT_EQ(Open(longest.c_str(), &key), NO_ERROR);
  RegCloseKey(key);
  const std::string too_long(kKeyNameLimit + 1, 'n');
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, too_long.c_str(), 0, "", 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "\\X", 0, "", 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(Open("X", &key), ERROR_FILE_NOT_FOUND) << "nothing was created";
}

TEST_F(Registry, HandlesAndDeletion) {
  const HKEY parent = Create("Parent");
  const HKEY child = Create("Parent\\Child");
  SetString(child, "v", "x");
  RegCloseKey(Create("Parent\\Child\\Grand"));
  // Deletion goes from the leaf upwards: Child is refused while Grand exists and goes once Grand
  // is gone. Values do not stand in the way, since Child still holds one then.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Parent\\Child"), ERROR_ACCESS_DENIED)
      << "a key with subkeys stays";
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Parent\\Child\\Grand"), NO_ERROR);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Parent\\Child\\Grand"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED) << "never a root";
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Parent\\Child"), NO_ERROR);
  char name[64];
  // The handle stays open after its key is deleted. Calls through it report ERROR_KEY_DELETED,
  // which tells this state from a handle that was never valid.
  EXPECT_EQ(RegEnumKey(child, 0, name, sizeof name), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueEx(child, "v", 0, REG_SZ, nullptr, 0), ERROR_KEY_DELETED);
  const HKEY recreated = Create("Parent\\Child");
  EXPECT_TRUE(Values(recreated).empty()) << "the values went with the key";
  EXPECT_EQ(RegEnumKey(child, 0, name, sizeof name), ERROR_KEY_DELETED)
      << "an old handle never reaches a new key";
  // Creating the path makes the missing keys x and y on the way to z. RegDeleteTree then takes
  // Child with everything below it, where RegDeleteKey would refuse, and leaves the parent's value
  // alone.
  RegCloseKey(Create("Parent\\Child\\x\\y\\z"));
  SetString(parent, "kept", "1");
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Parent\\Child"), NO_ERROR);
  EXPECT_TRUE(Subkeys(parent).empty());
  EXPECT_EQ(Values(parent).size(), 1u);
  EXPECT_EQ(RegDeleteValue(parent, "missing"), ERROR_FILE_NOT_FOUND);
  // The handle of a deleted key must still be closed and closes without error. Closing it a second
  // time, as with parent below, gives ERROR_INVALID_HANDLE.
  for (HKEY key : {parent, child, recreated}) EXPECT_EQ(RegCloseKey(key), NO_ERROR);
  EXPECT_EQ(RegCloseKey(parent), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegEnumKey(12345, 0, name, sizeof name), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds, so callers need not tell roots from handles they opened.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), NO_ERROR);
}

TEST_F(Registry, FileThatIsNotARegistryIsLeftAlone) {
  // The directories are made by hand because the test has to place its own file before the
  // registry is first used.
  mkdir((dir_ + "/deep").c_str(), 0700);
  mkdir((dir_ + "/deep/er").c_str(), 0700);
  const std::string garbage = "this is not a database, only text\n" + std::string(600, 'x');
  std::ofstream(file_) << garbage;
  HKEY key = 0;
  EXPECT_EQ(Open("Software", &key), ERROR_BADDB);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "X", 0, "", 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_BADDB);
  EXPECT_EQ(CheckRegistry(), RegistryState::kNotDatabase);
  EXPECT_EQ(ReadFile(file_), garbage);

  std::remove(file_.c_str());
  // This file is a valid SQLite database but holds only a foreign table. Opening it must fail
  // without adding tables to it, which the byte comparison below confirms.
  ASSERT_EQ(std::system(("sqlite3 '" + file_ + "' 'CREATE TABLE other(x); INSERT INTO other VALUES(1)'").c_str()), 0);
  const std::string other = ReadFile(file_);
  EXPECT_EQ(Open("", &key), ERROR_BADDB) << "another program's database";
  EXPECT_EQ(CheckRegistry(), RegistryState::kNotDatabase);
  EXPECT_EQ(ReadFile(file_), other);
}

// A FIFO would block SQLite's first read; a device would be taken for an
// empty database, with its journal made beside the device.
TEST_F(Registry, DatabaseThatIsNotARegularFileIsUnusableAndMakesNothing) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A journal beside /dev/zero may already be there from elsewhere, so its absence is checked at
  // the end only if it was absent at the start.
  const bool zero_journal_before = access("/dev/zero-journal", F_OK) == 0;
  for (const std::string& target : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(target);
    const std::string link = dir_ + "/registry.db";
    std::remove(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // This guard overrides the fixture's setting for the current round alone, because it is
    // destroyed at the end of the loop body.
    const EnvGuard registry("KORVAN_REGISTRY", link);
    HKEY key = 0;
    EXPECT_EQ(Open("Software", &key), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "X", 0, "", 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(CheckRegistry(), RegistryState::kUnavailable);
    // SQLite names its side files after the database path. Both the link's name and the FIFO's own
    // name are tried, since either could have been used as that path.
    for (const char* side : {"-journal", "-wal", "-shm"}) {
      EXPECT_NE(access((link + side).c_str(), F_OK), 0) << side;
      EXPECT_NE(access((fifo + side).c_str(), F_OK), 0) << side;
    }
  }
  if (!zero_journal_before) {
    EXPECT_NE(access("/dev/zero-journal", F_OK), 0);
  }
  // The FIFO must still be a FIFO: neither call may have replaced it with a regular file.
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Registry, ReadOnlyFileIsReadNeverWritten) {
  const HKEY key = Create("Kept");
  SetString(key, "v", "x");
  RegCloseKey(key);
  // The process has already used this database for writing when the mode changes, so the refusals
  // below also have to hold for a file that was writable at the first use.
  ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
  const std::string before = ReadFile(file_);
  HKEY opened = 0;
  ASSERT_EQ(Open("Kept", &opened), NO_ERROR);
  EXPECT_EQ(Values(opened).size(), 1u);
  EXPECT_EQ(RegSetValueEx(opened, "w", 0, REG_SZ, nullptr, 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(opened, "v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Kept"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CheckRegistry(), RegistryState::kReadOnly);
  EXPECT_EQ(Values(opened).size(), 1u);
  // Comparing the bytes also catches a write that was refused to the caller but still changed the
  // file.
  EXPECT_EQ(ReadFile(file_), before);
  RegCloseKey(opened);
  // Writable again: the side files a read left with the read-only mode get
  // their write bit back, or no user but root could ever write again.
  for (const char* suffix : {"-shm", "-wal"}) {
    // The side files are planted by hand as empty files with mode 0400, so the helper can be
    // checked whether or not the reads above left any.
    std::ofstream(file_ + suffix) << "";
    ASSERT_EQ(chmod((file_ + suffix).c_str(), 0400), 0);
  }
  registry_testing::MakeSideFilesWritable(file_);
  for (const char* suffix : {"-shm", "-wal"}) {
    struct stat st {};
    ASSERT_EQ(stat((file_ + suffix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    std::remove((file_ + suffix).c_str());
  }
}

// Each child writes its own values under one key and creates shared keys,
// all at the same time.
TEST_F(Registry, TwoProcessesWriteAtOnce) {
  RegCloseKey(Create("Shared"));
  constexpr int kWrites = 60;
  // The outer lambda turns a letter into the body of one child. The inner one copies id, since the
  // outer call has returned by the time the body runs.
  auto writer = [this](char id) {
    return [this, id] {
      HKEY key = 0;
      if (Open("Shared", &key) != NO_ERROR) return 1;
      for (int i = 0; i < kWrites; ++i) {
        // The letter keeps the names apart, a0 to a59 and b0 to b59, so a lost write shows as a
        // missing value instead of being covered by the other process.
        const std::string name = std::string(1, id) + std::to_string(i);
        if (RegSetValueEx(key, name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const unsigned char*>(name.c_str()),
                          static_cast<std::uint32_t>(name.size() + 1)) != NO_ERROR)
          return 2;
        HKEY sub = 0;
        // Both children create k0 to k6 again and again, so they race to make the same parent key,
        // while the last part of the path is their own letter.
        const std::string path = "Shared\\k" + std::to_string(i % 7) + "\\" + id;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, "", 0, KEY_ALL_ACCESS, nullptr,
                           &sub, nullptr) != NO_ERROR)
          return 3;
        RegCloseKey(sub);
      }
      return 0;
    };
  };
  Child first(writer('a')), second(writer('b'));
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  HKEY key = 0;
  ASSERT_EQ(Open("Shared", &key), NO_ERROR);
  // Two writers with 60 values each make 120. The remainder by 7 gives exactly seven subkeys,
  // however the two creations interleaved, and k3 holds one key from each child.
  EXPECT_EQ(Values(key).size(), 2u * kWrites);
  EXPECT_EQ(Subkeys(key).size(), 7u);
  HKEY sub = 0;
  ASSERT_EQ(Open("k3", &sub, key), NO_ERROR);
  EXPECT_EQ(Subkeys(sub), (std::vector<std::string>{"a", "b"}));
  RegCloseKey(sub);
  RegCloseKey(key);
}

// The threads of one process take turns on its one connection, calls and
// RegistryCalls alike.
TEST_F(Registry, ThreadsShareTheConnection) {
  RegCloseKey(Create("Threads"));
  constexpr int kThreads = 4, kWrites = 40;
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the vector needs no lock. The main thread reads it
  // only after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      HKEY key = 0;
      if (RegOpenKeyEx(HKEY_CURRENT_USER, "Threads", 0, KEY_ALL_ACCESS, &key) != NO_ERROR) {
        ++failures[t];
        return;
      }
      for (int i = 0; i < kWrites; ++i) {
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        // The call object covers both functions in the round. Odd rounds announce reads and still
        // write inside the call, which has to succeed too.
        const RegistryCall call(i % 2 == 0 ? RegistryCall::kWrites : RegistryCall::kReads);
        if (RegSetValueEx(key, name.c_str(), 0, REG_BINARY, nullptr, 0) != NO_ERROR) ++failures[t];
        char found[32];
        std::uint32_t size = sizeof found;
        // Index 0 exists because this thread has just stored a value, though the name found may
        // belong to another thread. The outputs that are not wanted are passed as null.
        if (RegEnumValue(key, 0, found, &size, nullptr, nullptr, nullptr, nullptr) != NO_ERROR)
          ++failures[t];
      }
      RegCloseKey(key);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  HKEY key = 0;
  ASSERT_EQ(Open("Threads", &key), NO_ERROR);
  EXPECT_EQ(Values(key).size(), std::size_t{kThreads * kWrites});
  RegCloseKey(key);
}

// The process keeps its connection and a key's row ids between calls;
// another process's commits still show at the next call, in the middle of a
// walk too.
TEST_F(Registry, AnotherProcessesCommitsShowAtTheNextCall) {
  const HKEY key = Create("Seen");
  for (const char* name : {"a", "b", "c"}) SetString(key, name, name);
  RegCloseKey(Create("x", key));
  // Both lists are read before the child starts, so that whatever the process keeps between calls
  // is filled with the old state first.
  EXPECT_EQ(Values(key).size(), 3u);
  EXPECT_EQ(Subkeys(key), std::vector<std::string>{"x"});
  char name[16];
  std::uint32_t name_size = sizeof name;
  ASSERT_EQ(RegEnumValue(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), NO_ERROR);
  EXPECT_STREQ(name, "a");
  // The child opens the key for itself and changes values and subkeys. Its result, 1 to 4, names
  // the step that failed.
  Child writer([] {
    HKEY seen = 0, made = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Seen", 0, KEY_ALL_ACCESS, &seen) != NO_ERROR) return 1;
    if (RegDeleteValue(seen, "a") != NO_ERROR) return 2;
    if (RegSetValueEx(seen, "d", 0, REG_SZ, reinterpret_cast<const unsigned char*>("d"), 2) !=
        NO_ERROR)
      return 3;
    return RegCreateKeyEx(seen, "w", 0, "", 0, KEY_ALL_ACCESS, nullptr, &made, nullptr) ==
                   NO_ERROR
               ? 0
               : 4;
  });
  ASSERT_EQ(writer.Wait(), 0);
  name_size = sizeof name;
  // The walk read index 0 as a. The child then removed a, so the values are b, c, d and index 1 is
  // c; a stale list would give b. The walk therefore skips b, as the index counts in the current
  // state.
  ASSERT_EQ(RegEnumValue(key, 1, name, &name_size, nullptr, nullptr, nullptr, nullptr), NO_ERROR);
  EXPECT_STREQ(name, "c") << "the walk goes on in the new state";
  std::vector<std::string> names;
  for (const Value& value : Values(key)) names.push_back(value.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"w", "x"}));
  RegCloseKey(key);
}

// Another database renamed over the file: the next call reads the new one.
// The old connection's log goes with the old file; left beside the new
// one, it would be replayed into it.
TEST_F(Registry, ReplacedDatabaseFileIsOpenedAfresh) {
  const HKEY old_key = Create("Old");
  SetString(old_key, "v", "old");
  const std::string other = dir_ + "/other.db";
  Child maker([&other] {
    // The variable is changed in the child alone, so the parent goes on using its own file while
    // the second database is built.
    setenv("KORVAN_REGISTRY", other.c_str(), 1);
    HKEY made = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "New", 0, "", 0, KEY_ALL_ACCESS, nullptr, &made,
                       nullptr) != NO_ERROR)
      return 1;
    // Exit handlers and static destructors run here, inside the child. The lambda's int result
    // comes from the return above.
    std::exit(0);
  });
  ASSERT_EQ(maker.Wait(), 0);
  // The package leaves its log at exit; the last connection to close, the
  // shell's, folds it into the file, as a careful replacement would.
  ASSERT_EQ(std::system(("sqlite3 '" + other + "' 'PRAGMA user_version;' >/dev/null").c_str()), 0);
  EXPECT_NE(access((other + "-wal").c_str(), F_OK), 0);
  // The rename puts another file under the same path while this process still has the old one
  // open, so the path alone cannot tell that the database has changed.
  ASSERT_EQ(rename(other.c_str(), file_.c_str()), 0);
  HKEY key = 0;
  EXPECT_EQ(Open("Old", &key), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Open("New", &key), NO_ERROR);
  RegCloseKey(key);
  RegCloseKey(old_key);
  // The shell reads the file in its own process, independent of the connection under test. A
  // replayed log would bring the key Old back and make the count 1.
  const std::string check = "sqlite3 '" + file_ + "' 'SELECT count(*) FROM keys WHERE name = \"Old\"'";
  FILE* pipe = popen(check.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[16] = "";
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  EXPECT_STREQ(line, "0\n") << "nothing of the old file's log in the new one";
}

// A RegistryCall is one transaction: its reads see one state, its writes
// are made together or not at all.
TEST_F(Registry, RegistryCallIsOneTransaction) {
  const HKEY key = Create("Call");
  SetString(key, "v", "before");
  // The writer starts before the call, and writes once the call has read.
  const std::string go = dir_ + "/go";
  Child writer([&go] {
    while (access(go.c_str(), F_OK) != 0) usleep(1000);
    HKEY call = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Call", 0, KEY_ALL_ACCESS, &call) != NO_ERROR) return 1;
    return RegSetValueEx(call, "v", 0, REG_SZ, reinterpret_cast<const unsigned char*>("after"),
                         6) == NO_ERROR ? 0 : 2;
  });
  {
    // The first read inside the call fixes the state it sees. The writer is let go only afterwards
    // and must be able to commit while the call is still open, or waiting for it here would never
    // end.
    const RegistryCall call(RegistryCall::kReads);
    EXPECT_EQ(Values(key)[0].data, std::string("before", 7));
    std::ofstream(go) << "";
    ASSERT_EQ(writer.Wait(), 0);
    const RegistryCall inner(RegistryCall::kReads);
    EXPECT_EQ(Values(key)[0].data, std::string("before", 7)) << "one state within the call";
  }
  // The call object has gone out of scope, so this read starts afresh and finds what the writer
  // committed.
  EXPECT_EQ(Values(key)[0].data, std::string("after", 6));
  RegCloseKey(key);
  // Killed at a second commit: making a key and setting its value commit
  // twice on their own, once inside a call.
  for (const bool in_one_call : {false, true}) {
    // The hook is set inside the child, so the parent's commits are not counted, and the counter
    // starts at 0 in both rounds.
    Child killed([in_one_call] {
      registry_testing::SetBeforeCommit([] {
        static int commits = 0;
        if (++commits == 2) kill(getpid(), SIGKILL);
      });
      std::optional<RegistryCall> call;
      if (in_one_call) call.emplace(RegistryCall::kWrites);
      HKEY made = 0;
      RegCreateKeyEx(HKEY_CURRENT_USER, "Call\\Made", 0, "", 0, KEY_ALL_ACCESS, nullptr, &made,
                     nullptr);
      RegSetValueEx(made, "w", 0, REG_SZ, nullptr, 0);
      // Ending the call is what commits, so the reset must come before the return. Without a call
      // the optional is empty and the reset does nothing.
      call.reset();
      return 0;
    });
    SCOPED_TRACE(in_one_call);
    // A result of -1 stands for a child that was killed. Separate commits reach the second one and
    // die there; with one call there is a single commit and the child ends with 0.
    EXPECT_EQ(killed.Wait(), in_one_call ? 0 : -1) << "a second commit";
    HKEY made = 0;
    ASSERT_EQ(Open("Call\\Made", &made), NO_ERROR) << "the first commit";
    // Without the call, the key was committed and the value was lost with the second commit.
    // Inside the call, both arrived together.
    EXPECT_EQ(Values(made).size(), in_one_call ? 1u : 0u);
    RegCloseKey(made);
    // The key is removed so that the next round creates it anew.
    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Call\\Made"), NO_ERROR);
  }
}

// The writer dies with its transaction written but not committed: a value
// large enough to spill into the write-ahead log, and a subtree deletion.
TEST_F(Registry, WriterKilledMidWriteLeavesTheDatabaseAsBefore) {
  RegCloseKey(Create("Tree\\a\\b\\c"));
  const HKEY tree = Create("Tree");
  SetString(tree, "small", "before");
  RegCloseKey(tree);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Child writer([attempt] {
      // The kill comes at the last moment before the commit, when the changes have been made
      // within the transaction but must not count yet. Attempt 0 overwrites a value, attempt 1
      // deletes the tree.
      registry_testing::SetBeforeCommit([] { kill(getpid(), SIGKILL); });
      if (attempt == 1) return static_cast<int>(RegDeleteTree(HKEY_CURRENT_USER, "Tree"));
      HKEY key = 0;
      RegOpenKeyEx(HKEY_CURRENT_USER, "Tree", 0, KEY_ALL_ACCESS, &key);
      // 8 << 20 is 8388608 bytes.
      const std::string big(8 << 20, 'z');
      return static_cast<int>(RegSetValueEx(key, "small", 0, REG_BINARY,
                                            reinterpret_cast<const unsigned char*>(big.data()),
                                            static_cast<std::uint32_t>(big.size())));
    });
    EXPECT_EQ(writer.Wait(), -1) << "the writer was killed";
  }
  // The integrity check prints the single line ok for a sound database. It runs in a separate
  // process, after both killed writers.
  const std::string check = "sqlite3 '" + file_ + "' 'PRAGMA integrity_check'";
  FILE* pipe = popen(check.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[64] = "";
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  EXPECT_STREQ(line, "ok\n");
  HKEY key = 0;
  ASSERT_EQ(Open("Tree\\a\\b\\c", &key), NO_ERROR);
  RegCloseKey(key);
  ASSERT_EQ(Open("Tree", &key), NO_ERROR);
  // The type is compared too: the killed write would have changed it from REG_SZ to REG_BINARY.
  EXPECT_EQ(Values(key), (std::vector<Value>{{"small", REG_SZ, std::string("before\0", 7)}}));
  // A last write shows that the dead writers left no lock behind that would keep others out.
  SetString(key, "after", "works");
  RegCloseKey(key);
}

}  // namespace
