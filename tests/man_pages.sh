#!/bin/sh
# The tools' manual pages: installed into share/man/man1, rendered by man
# without a warning, and naming every command the tool's --help names.
# usage: man_pages.sh BUILD_DIR
set -eu
build=$1
dest=$(mktemp -d "${TMPDIR:-/tmp}/korvan-man.XXXXXX")
trap 'rm -rf "$dest"' EXIT
# With DESTDIR the install only copies files (no ldconfig).
DESTDIR=$dest cmake --install "$build" > /dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
status=0
for tool in korvan-reg korvan-lists; do
  page=$dest$prefix/share/man/man1/$tool.1
  if [ ! -f "$page" ]; then
    echo "not installed: share/man/man1/$tool.1"; status=1; continue
  fi
  warnings=$(MANWIDTH=200 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then echo "$tool.1: $warnings"; status=1; fi
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
    printf '%s\n' "$text" | grep -q "^$section" || { echo "$tool.1: no $section"; status=1; }
  done
  for command in $("$build/$tool" --help | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p'); do
    printf '%s\n' "$text" | grep -q "^       $command\b" || { echo "$tool.1: no command $command"; status=1; }
  done
done
exit $status
