#!/bin/sh
# Installs what the tests need, builds the package and runs every test: the
# unit tests and the REXX programs, then the unit tests again built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest -j "$jobs" --output-on-failure --timeout 300)
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVAN_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest -j "$jobs" -L unit --output-on-failure --timeout 300)
