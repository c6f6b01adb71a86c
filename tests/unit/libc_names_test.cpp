// Several entry names of the package are also C library functions. With the
// package loaded, even into the global scope, the C library's own functions
// must still be the ones a program reaches.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/registration.h"

namespace {

void* Package() {
  static void* handle = dlopen(KORVAN_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  return handle;
}

TEST(CLibraryNames, SharedNamesStillReachTheCLibrary) {
  ASSERT_NE(Package(), nullptr) << dlerror();
  void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  int shared = 0;
  for (std::string_view registered : frame::kRegistrationTable) {
    const std::string name = frame::EntryName(registered);
    void* from_libc = dlsym(libc, name.c_str());
    if (from_libc == nullptr) continue;
    ++shared;
    // Under the sanitizers the reached function is an interceptor, which
    // calls the C library's in turn; it is never the package's entry.
    EXPECT_NE(dlsym(RTLD_DEFAULT, name.c_str()), dlsym(Package(), name.c_str())) << name;
  }
  EXPECT_GE(shared, 2) << "getline and pause at least";
}

TEST(CLibraryNames, GetlineReadsALine) {
  ASSERT_NE(Package(), nullptr);
  char text[] = "first line\nsecond\n";
  FILE* in = fmemopen(text, std::strlen(text), "r");
  ASSERT_NE(in, nullptr);
  char* line = nullptr;
  size_t size = 0;
  EXPECT_EQ(getline(&line, &size, in), 11);
  EXPECT_STREQ(line, "first line\n");
  free(line);
  fclose(in);
}

TEST(CLibraryNames, PauseWaitsForASignal) {
  ASSERT_NE(Package(), nullptr);
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigaction(SIGALRM, &action, nullptr);
  itimerval timer{};
  timer.it_value.tv_usec = 20000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  errno = 0;
  EXPECT_EQ(pause(), -1);
  EXPECT_EQ(errno, EINTR);
}

}  // namespace
