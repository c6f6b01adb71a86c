#!/bin/sh
# Installs what the tests need, builds the package and runs every test: the
# unit tests, the REXX programs and the fuzz targets (30 seconds each), then
# the unit tests and the REXX programs again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (the interpreter gets their runtimes preloaded),
# and the tests of the state threads share with ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest -j "$jobs" --output-on-failure --timeout 300)
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVAN_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest -j "$jobs" -L 'unit|rexx|x11' --output-on-failure --timeout 300)
JOBS=$jobs ./scripts/tsan.sh
