#!/bin/sh
# Installs what the package needs, builds build/libkorvan.so and runs the
# example program with it.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
LD_LIBRARY_PATH="$PWD/build" regina "$PWD/examples/hello.rex"
