// REXX entries of the whole-file functions. Names keep their case: the
// results are names as given or as formed, never upper-cased.
#include <string>

#include "files/wholefile.h"
#include "frame/entry.h"

namespace {

const char* Flag(bool failed) { return failed ? "1" : "0"; }

}  // namespace

// A name cut at the argument limit names another file: nothing is made or
// written under it (args.cut below).

KORVAN_FUNCTION(newfile, {.min_args = 1, .max_args = 1}) {
  if (!args.cut(0)) files::NewFile(args[0]);
  return "0";
}

KORVAN_FUNCTION(removefile, {.min_args = 1, .max_args = 1}) {
  return Flag(!files::RemoveFile(args[0]));
}

// "1" also when the copy itself fails: a failure is never reported as done.
KORVAN_FUNCTION(copyfile, {.min_args = 2, .max_args = 2}) {
  return Flag(args.cut(1) || !files::CopyWholeFile(args[0], args[1]));
}

KORVAN_FUNCTION(appendfile, {.min_args = 2, .max_args = 2}) {
  return Flag(args.cut(1) || !files::AppendWholeFile(args[0], args[1]));
}

KORVAN_FUNCTION(copycontentsfile, {.min_args = 2, .max_args = 2}) {
  return Flag(!files::CopyContents(args[0], args[1]));
}

// A cut argument names another file or directory: nothing is made of it.
KORVAN_FUNCTION(copytempfile, {.min_args = 1, .max_args = 2, .limit = files::kTempCopyLimit}) {
  if (args.cut(0) || args.cut(1)) return "";
  return files::CopyToTempFile(args[0], args[1]);
}

KORVAN_FUNCTION(movefile, {.min_args = 2, .max_args = 2}) {
  return Flag(args.cut(1) || !files::MoveWholeFile(args[0], args[1]));
}

KORVAN_FUNCTION(reversefile, {.min_args = 1, .max_args = 1}) {
  files::ReverseFile(args[0]);
  return "0";
}

KORVAN_FUNCTION(getfilesize, {.min_args = 1, .max_args = 1}) {
  return std::to_string(files::FileSize(args[0]));
}

KORVAN_FUNCTION(setfilesize, {.min_args = 2, .max_args = 2}) {
  if (const auto size = files::ParseFileSize(args[1])) files::SetFileSize(args[0], *size);
  return "0";
}

KORVAN_FUNCTION(getshortname, {.min_args = 1, .max_args = 1}) {
  return files::ResolvedName(args[0]);
}

KORVAN_FUNCTION(getfullpathname, {.min_args = 1, .max_args = 1}) {
  return files::FullPathName(args[0]);
}

KORVAN_FUNCTION(getfilepart, {.min_args = 1, .max_args = 1}) {
  return files::FilePart(args[0]);
}

KORVAN_FUNCTION(getdirpart, {.min_args = 1, .max_args = 1}) {
  return files::DirectoryPart(args[0]);
}

KORVAN_FUNCTION(findfile, {.min_args = 1, .max_args = 1}) {
  return files::FindFile(args[0]);
}

KORVAN_FUNCTION(newtempfile, {.max_args = 0}) {
  const std::string name = files::NewTempFile();
  return name.empty() ? std::string("0") : name;
}

KORVAN_FUNCTION(existfile, {.min_args = 1, .max_args = 1}) {
  return files::IsExistingFile(args[0]) ? args[0] : std::string();
}

KORVAN_FUNCTION(renamefile, {.min_args = 2, .max_args = 2}) {
  return args.cut(1) ? std::string() : files::RenameFile(args[0], args[1]);
}

KORVAN_FUNCTION(inusefile, {.min_args = 1, .max_args = 1}) {
  switch (files::FileInUse(args[0])) {
    case files::InUse::kInUse: return "1";
    case files::InUse::kFree: return "0";
    case files::InUse::kNotAFile: break;
  }
  return "";
}
