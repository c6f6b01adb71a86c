// REXX entries of the directory functions. cd, md and rd answer "0" whatever
// happened: only the missing effect shows a failure.
#include <string>

#include "dirs/directories.h"
#include "frame/entry.h"
#include "frame/stems.h"
#include "frame/variables.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/xdg.h"

namespace {

std::string WithTrailingSlash(std::string directory) {
  if (!directory.ends_with('/')) directory += '/';
  return directory;
}

}  // namespace

// A name like "D:" is an ordinary relative name here: there are no drives
// to change to.
KORVAN_FUNCTION(cd, {.min_args = 1, .max_args = 1}) {
  platform::SetCurrentDirectory(args[0]);
  return "0";
}

KORVAN_FUNCTION(md, {.min_args = 1, .max_args = 1}) {
  dirs::MakeDirectoryPath(args[0]);
  return "0";
}

KORVAN_FUNCTION(rd, {.min_args = 1, .max_args = 1}) {
  platform::RemoveDirectory(args[0]);
  return "0";
}

// "" when the current directory cannot be had (removed, or too long).
KORVAN_FUNCTION(getcurrentdir, {.max_args = 0}) {
  const std::string directory = platform::GetCurrentDirectory();
  return directory.empty() ? std::string() : WithTrailingSlash(directory);
}

KORVAN_FUNCTION(gettempdir, {.max_args = 0}) {
  return WithTrailingSlash(platform::GetTempPath());
}

KORVAN_FUNCTION(getdesktopdir, {.max_args = 0}) {
  const std::string desktop = platform::GetUserDirectory("DESKTOP");
  if (!dirs::IsDirectory(desktop)) return "0";
  return WithTrailingSlash(desktop);
}

// The count is set with each root, so a failure part-way leaves a stem that
// is consistent with what it holds.
KORVAN_FUNCTION(getdrives, {.min_args = 1, .max_args = 1}) {
  const std::string stem = platform::AsciiUpper(args[0]);
  frame::SetVar(frame::StemCountName(stem), "0");
  long count = 0;
  for (const std::string& root : platform::GetLogicalDriveStrings()) {
    ++count;
    frame::SetVar(frame::StemCountName(stem), std::to_string(count));
    frame::SetVar(frame::StemItemName(stem, count), root);
  }
  return "0";
}

// The name answered as given: names keep their case.
KORVAN_FUNCTION(existdir, {.min_args = 1, .max_args = 1}) {
  return dirs::IsDirectory(args[0]) ? args[0] : std::string();
}
