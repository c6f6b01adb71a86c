// REXX entries of the directory listings: each runs the one listing engine.
#include "dirs/listing.h"
#include "frame/entry.h"

namespace {

// Reading both arguments relies on min_args = 2 in each entry below. "1" comes only from an output
// file that could not be opened, so the stem functions never answer it; a name that matches
// nothing still gives "0".
frame::Reply List(const frame::Args& args, dirs::OutputKind output, dirs::EntryKind entries) {
  return dirs::ListDirectory(args[0], args[1], output, entries) ? "0" : "1";
}

}  // namespace

KORVAN_FUNCTION(dirfile, {.min_args = 2, .max_args = 2}) {
  return List(args, dirs::OutputKind::kFile, dirs::EntryKind::kFiles);
}

KORVAN_FUNCTION(dirstem, {.min_args = 2, .max_args = 2}) {
  return List(args, dirs::OutputKind::kStem, dirs::EntryKind::kFiles);
}

KORVAN_FUNCTION(dirfiledir, {.min_args = 2, .max_args = 2}) {
  return List(args, dirs::OutputKind::kFile, dirs::EntryKind::kDirectories);
}

KORVAN_FUNCTION(dirstemdir, {.min_args = 2, .max_args = 2}) {
  return List(args, dirs::OutputKind::kStem, dirs::EntryKind::kDirectories);
}
