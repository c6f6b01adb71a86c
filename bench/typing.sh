#!/bin/bash
# Times sendwindowtext against xdotool type on a private Xvfb, without a
# window manager and under openbox (see bench/typing.py).
# usage: bench/typing.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR holds libkorvan.so and tests/korvan_testwin (default: build
#   next to this folder); RUNS the runs of each command (default 7).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
for tool in regina Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/packages.sh installs it" >&2; exit 1; }
done
exec /usr/bin/python3 "$here/typing.py" "$build" "${2:-7}"
