#!/bin/sh
# Runs one REXX test program with the real interpreter against a private copy
# of the package, so that tests running side by side never share its INI file.
# usage: run_rexx_test.sh REGINA LIBRARY TEST.rex
set -eu
regina=$1 library=$2 test=$3
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-test.XXXXXX")
# Shared objects of its own too, removed with the scratch directory.
export KORVAN_INSTANCE="rexxtest-$$"
# A test never waits on a dialog, whatever display it may see.
export KORVAN_MESSAGEBOX=none
trap 'rm -rf "$scratch"; rm -f /dev/shm/korvan-$(id -u)-$KORVAN_INSTANCE-*' EXIT INT TERM
mkdir "$scratch/lib" "$scratch/work"
cp "$library" "$scratch/lib/libkorvan.so"
export LD_LIBRARY_PATH="$scratch/lib"
export REGINA_MACROS="$here/rexx/lib"
export KORVAN_TEST_REGINA="$regina"
export KORVAN_TEST_LIB="$scratch/lib/libkorvan.so"
export KORVAN_TEST_DIR="$scratch/work"
export KORVAN_TEST_PASSED=0 KORVAN_TEST_FAILED=0
cd "$scratch/work"
"$regina" "$test"
