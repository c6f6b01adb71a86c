#!/bin/sh
# Builds the unit tests with ThreadSanitizer (in build-tsan) and runs the
# tests of the state that several threads of one process share.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKORVAN_TSAN=ON >/dev/null
cmake --build build-tsan -j "${JOBS:-4}" --target unit_tests
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  build-tsan/tests/unit_tests --gtest_filter='GuardedState.*:StartPackageThread.*:ReapChildInBackground.*'
