// The library loaded, unloaded while its watchers wait, and loaded again:
// it stays in memory (the watchers' code must), the first load's watchers
// neither crash nor fire twice, and the second load's fire too.
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Entry = APIRET APIENTRY (*)(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING);

// Looks up one entry point by name and calls it as the interpreter would call an external
// function. A missing symbol gives "no entry" and a nonzero return gives "error". Neither equals
// "0", so main's check of the first answer fails on both.
std::string Call(void* library, const char* name, std::vector<std::string> args) {
  auto entry = reinterpret_cast<Entry>(dlsym(library, name));
  if (entry == nullptr) return "no entry";
  std::vector<RXSTRING> strings(args.size());
  // The RXSTRINGs only point into args, which is taken by value so that its bytes are writable and
  // outlive the call.
  for (std::size_t i = 0; i < args.size(); ++i) MAKERXSTRING(strings[i], args[i].data(), args[i].size());
  char buffer[256];
  RXSTRING result;
  MAKERXSTRING(result, buffer, sizeof buffer);
  if (entry(name, static_cast<ULONG>(strings.size()), strings.data(), "SESSION", &result) != 0)
    return "error";
  return std::string(result.strptr, result.strlength);
}

// Sorted, because the two scripts may finish in either order. While the output file does not exist
// yet the result is empty, so main can poll with this.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main() {
  // The interpreter in the process, as regina would have it; the package
  // finds its entry points there.
  volatile auto keep_interpreter = &RexxStart;
  (void)keep_interpreter;
  char name[] = "/tmp/korvan-reload-XXXXXX";
  const std::string dir = mkdtemp(name);
  // Set before the first dlopen, so both loads see the same value. The process id keeps two test
  // processes running at once from sharing it.
  setenv("KORVAN_INSTANCE", ("reload-" + std::to_string(getpid())).c_str(), 1);
  // Each run appends its tag as one line, and the last lineout, which has no text, closes the
  // file. The number of lines is therefore the number of runs.
  std::ofstream(dir + "/s.rex") << "parse arg out, tag; call lineout out, tag; call lineout out\n";
  for (const char* file : {"/a", "/b"}) std::ofstream(dir + file) << "x\n";
  const std::string out = dir + "/out";

  void* first = dlopen(KORVAN_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (first == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 1;
  const std::string armed = Call(first, "whenfilerunscript", {dir + "/a", "CHANGED", dir + "/s.rex", out, "first"});
  // Gives the first watcher time to start waiting, so that the dlclose happens under a waiting
  // watcher.
  Pause(400);
  dlclose(first);
  void* second = dlopen(KORVAN_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (second == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 1;
  Call(second, "whenfilerunscript", {dir + "/b", "CHANGED", dir + "/s.rex", out, "second"});
  Pause(400);
  // Each file is changed once, after both watchers are armed, so exactly one run per watcher is
  // expected.
  for (const char* file : {"/a", "/b"}) std::ofstream(dir + file, std::ios::app) << "more\n";
  // Waits at most 100 times 50 ms, about five seconds, for two lines. The further half second
  // gives a watcher that fires twice the time to add a third line, which would break the
  // comparison below.
  for (int i = 0; i < 100 && Lines(out).size() < 2; ++i) Pause(50);
  Pause(500);
  const std::vector<std::string> lines = Lines(out);
  std::system(("rm -rf '" + dir + "'").c_str());
  // The second call's answer is not kept: if it fails, that shows as a missing "second" line.
  const bool ok = armed == "0" && lines == std::vector<std::string>{"first", "second"};
  std::ostringstream seen;
  for (const std::string& line : lines) seen << "[" << line << "]";
  std::fprintf(stderr, "%s: answer %s, runs %s\n", ok ? "ok" : "FAIL", armed.c_str(), seen.str().c_str());
  return ok ? 0 : 1;
}
