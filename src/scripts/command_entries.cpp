// REXX entries that start programs, run commands, wait and sound tones.
// A command is run whole or not at all: the argument string of execute and
// the command of syscommand are taken whole, and a program or directory
// name longer than the argument limit starts nothing (a cut name names
// another file).
#include <cstdint>
#include <string>

#include "files/names.h"
#include "frame/entry.h"
#include "frame/numbers.h"
#include "platform/beep.h"
#include "platform/spawn.h"
#include "platform/threads.h"
#include "scripts/command_line.h"

namespace {

// Without COMSPEC (or with it empty), commands go to the POSIX shell.
constexpr const char* kDefaultProcessor = "/bin/sh";

std::uint32_t NonNegative(const std::string& argument) {
  const std::int32_t value = frame::ParseLong(argument);
  return value < 0 ? 0u : static_cast<std::uint32_t>(value);
}

// The program's directory without its trailing "/" (the root stays "/").
std::string ProgramDirectory(const std::string& program) {
  std::string dir = files::ResolveFileName(program, files::ResolveMode::kDirectoryPart,
                                           files::Search::kAlsoPath);
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The child as execute starts it, or kNoProcess when nothing may start.
platform::ProcessId StartProgram(const frame::Args& args) {
  if (args.cut(0) || args.cut(2)) return platform::kNoProcess;
  const std::string program =
      files::ResolveFileName(args[0], files::ResolveMode::kExisting, files::Search::kAlsoPath);
  // Without a program the arguments' first word would be run instead.
  if (program.empty()) return platform::kNoProcess;
  const auto split = scripts::SplitCommandLine(args[1]);
  if (!split) return platform::kNoProcess;
  platform::SpawnRequest request;
  request.arguments.push_back(program);
  request.arguments.insert(request.arguments.end(), split->begin(), split->end());
  request.directory = args[2].empty() ? ProgramDirectory(args[0]) : args[2];
  return platform::SpawnProcess(request);
}

platform::ProcessId StartCommand(const std::string& command) {
  std::string processor = platform::EnvironmentValue("COMSPEC");
  if (processor.empty()) processor = kDefaultProcessor;
  return platform::SpawnProcess({{processor, "-c", command}, {}});
}

}  // namespace

KORVAN_FUNCTION(pause, {.min_args = 1, .max_args = 1}) {
  platform::SleepMilliseconds(NonNegative(args[0]));
  return "0";
}

// A negative frequency lies outside every tone's range: silence for the
// duration.
KORVAN_FUNCTION(beep, {.min_args = 2, .max_args = 2}) {
  const std::int32_t frequency = frame::ParseLong(args[0]);
  platform::Beep(frequency < 0 ? 0u : static_cast<std::uint32_t>(frequency), NonNegative(args[1]));
  return "0";
}

// The show state is worked out as the window words ask, though no Linux
// program takes one.
KORVAN_FUNCTION(execute, {.min_args = 1, .max_args = 4, .whole = frame::WholeArg(2)}) {
  [[maybe_unused]] const int show = scripts::ShowStateOf(args[3]);
  platform::ReapChildInBackground(StartProgram(args));
  return "0";
}

// The exit code once the command has ended (128 + N after signal N); "127"
// when no processor started. With a second argument, "0" as soon as it has
// started.
KORVAN_FUNCTION(syscommand, {.min_args = 1, .max_args = 2, .whole = frame::WholeArg(1)}) {
  const platform::ProcessId child = StartCommand(args[0]);
  if (child == platform::kNoProcess) return std::to_string(platform::kNotStartedStatus);
  if (args.count() < 2) return std::to_string(platform::WaitForChild(child));
  platform::ReapChildInBackground(child);
  return "0";
}
