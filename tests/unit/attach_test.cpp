// What a process finds once the package is loaded in it: its shared objects
// and its own file name; and the load's reset of the coordinate window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "frame/attach.h"
#include "frame/load_resets.h"
#include "platform/shm.h"

namespace {

TEST(Attach, SharedObjectsAreOpenWithTheirSizesAndPrivateToTheUser) {
  const frame::SharedObjects& shared = frame::Shared();
  EXPECT_NE(shared.hook_block, nullptr);
  EXPECT_NE(shared.list_table, nullptr);
  EXPECT_NE(shared.list_mutex, nullptr);
  EXPECT_NE(shared.watcher_mutex, nullptr);
  EXPECT_NE(shared.list_event, nullptr);
  struct Case {
    const char* name;
    off_t size;
  } cases[] = {{frame::kHookBlockName, 2094}, {frame::kListTableName, 23042}};
  for (const Case& c : cases) {
    const std::string path = "/dev/shm" + platform::SharedObjectName(c.name);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_size, c.size) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    EXPECT_EQ(st.st_uid, geteuid()) << path;
  }
}

TEST(Attach, TheLibraryFileNameIsAbsolute) {
  const std::string& name = frame::LibraryFileName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.front(), '/');
}

TEST(LoadResets, ClearingTheCoordinateWindowTouchesOnlyItsFields) {
  char* block = static_cast<char*>(frame::Shared().hook_block);
  ASSERT_NE(block, nullptr);
  char saved[frame::kHookBlockSize];
  std::memcpy(saved, block, sizeof saved);
  std::memset(block, 'q', frame::kHookBlockSize);
  frame::ClearCoordinateWindow();
  for (std::size_t i = 0; i < frame::kHookBlockSize; ++i) {
    // The title (1066, 1024 bytes) and the handle (2090, 4 bytes) end the block.
    const bool field = i >= 1066;
    ASSERT_EQ(block[i], field ? '\0' : 'q') << "byte " << i;
  }
  std::memcpy(block, saved, sizeof saved);
}

}  // namespace
