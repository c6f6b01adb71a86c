#!/bin/sh
# Runs a test command of a sanitized build whose programs are not built with
# the sanitizers (the interpreter, python): their runtimes preloaded into
# every process it starts, and a report from any of them fails the test.
#
# Reports from within those programs' own code go on (the package's own
# code still stops at its first), so that one known fault of the
# interpreter is let through: its memcpy of overlapping ranges (seen when
# its ADDRESS ... WITH OUTPUT collects a child's lines). It is named, but
# does not fail the test.
# usage: run_sanitized.sh RUNTIMES COMMAND [ARG...]   (RUNTIMES: a:b)
set -eu
runtimes=$1
shift
reports=$(mktemp -d "${TMPDIR:-/tmp}/korvan-sanitizer.XXXXXX")
trap 'rm -rf "$reports"' EXIT INT TERM
export LD_PRELOAD="$runtimes"
# The interpreter's own allocations are not the package's leaks; an
# allocation too large answers as it does without the sanitizers.
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:halt_on_error=0:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports/ubsan"
status=0
"$@" || status=$?
for report in "$reports"/*; do
  [ -f "$report" ] || continue
  # One report after another, each opened by a line of "=".
  faults=$(awk '
    function take() {
      if (text == "") return
      if (overlap && interpreter) tolerated++
      else printf "%s", text
      text = ""; overlap = 0; interpreter = 0
    }
    /^=+$/ { take(); next }
    { text = text $0 "\n" }
    /ERROR: AddressSanitizer: memcpy-param-overlap/ { overlap = 1 }
    /^ *#1 / && /libregina\.so/ { interpreter = 1 }
    END {
      take()
      if (tolerated) print "(the interpreter'\''s own overlapping memcpy: " tolerated ")" > "/dev/stderr"
    }' "$report")
  [ -n "$faults" ] || continue
  echo "sanitizer report $(basename "$report"):" >&2
  echo "$faults" >&2
  status=1
done
exit "$status"
