#!/usr/bin/env bash
# Runs one test command in the slot ctest gave it: ctest's emulator for every
# test executable (before the Wine loader) and the first word of any other
# test command.
#
# scripts/test makes TV_JOBS slots under $TV_SLOTS, each a copy of the ready
# Wine prefix with its own Wine server, desktop and Temp directory, its own
# Xvfb display and (as root) small drive E:, and hands them to ctest as
# the resource "slot" (tests/CMakeLists.txt has every test ask for one). ctest
# tells a test which slot it holds in CTEST_RESOURCE_GROUP_0_SLOT
# ("id:3,slots:1"); the slot's env file sets WINEPREFIX, DISPLAY and
# TV_SMALL_DRIVE for it. So tests that run at the same time never share a
# desktop, a single-instance window, a Temp directory (the tests' scratch
# files) or the small drive.
#
# Without slots (a plain ctest, or the test discovery before the tests run)
# the command runs in the caller's environment, and one such command at a
# time: a plain "ctest -j" is then as safe as a serial one.
set -eu

if [ -n "${CTEST_RESOURCE_GROUP_0_SLOT:-}" ] && [ -n "${TV_SLOTS:-}" ]; then
  id=${CTEST_RESOURCE_GROUP_0_SLOT#id:}
  id=${id%%,*}
  if [ ! -r "$TV_SLOTS/$id/env" ]; then
    echo "test environment: slot $id has no $TV_SLOTS/$id/env" >&2
    exit 1
  fi
  . "$TV_SLOTS/$id/env"
  echo "[slot $id: $DISPLAY]" >&2
  # A test program that ends within a second without a byte of output never
  # ran at all: seen a few times in a full run on a loaded machine, the Wine
  # loader ending at once (the cause is not known yet). It is said with its
  # status and started once more; a test that really fails fails again, with
  # its output.
  out=$(mktemp)
  started=$(date +%s%N)
  set +e
  "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
  if [ "$rc" -ne 0 ] && [ ! -s "$out" ] && [ "$elapsed" -lt 1000 ]; then
    echo "[slot $id: $1 ended after $elapsed ms with status $rc and no output; started once more]" >&2
    "$@" 2>&1
    rc=$?
  fi
  set -e
  rm -f "$out"
  exit "$rc"
fi

lock=${WINEPREFIX:-$HOME/.wine}.unslotted.lock
exec flock "$lock" "$@"
