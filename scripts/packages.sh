#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Sourced by setup.sh and test.sh.
packages="g++ cmake make binutils regina-rexx libregina3-dev libgtest-dev strace
  libsqlite3-dev sqlite3 libx11-dev libxtst-dev libxext-dev x11-utils xvfb xdotool
  python3-xlib python3-aiosmtpd clang libclang-rt-14-dev
  openbox wmctrl xterm x11-xkb-utils x11-xserver-utils libx11-xcb-dev libxcb1-dev libxfixes-dev
  libssl-dev openssl msmtp curl
  python3-psutil psmisc procps util-linux man-db groff-base
  inotify-tools"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi
