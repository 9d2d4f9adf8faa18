#!/usr/bin/env bash
# Runs end-to-end archive tests on 2014-07-22, fixed for real: the test
# executable, a Wine server started for it and everything they start run with
# Debian's libfaketime preloaded, so tvstart.exe reads that day from the
# system as well. ctest runs it in place of the Wine loader (the executable's
# emulator), so it takes what the loader would:
#   fixed_day.sh TEST_EXE GTEST_ARGUMENTS...
# A listing of the tests (--gtest_list_tests) needs no fixed day and runs as
# it is.
# The library is preloaded directly rather than through the faketime wrapper:
# the wrapper names its shared-memory objects after process ids, and a stale
# entry of a reused id made it fail ("sem_open: File exists"). The clock is a
# fixed offset from the real one, so every process reads the same time
# whatever the library shares between them, and what it leaves in /dev/shm
# for our processes is removed at the end. The Wine server has to be a fresh
# one with the faked clock; the prefix the other tests share may have one
# running, so this runs in a private copy of it, removed afterwards.
# A fault of the test environment (no library, no prefix, a faked day that
# Wine does not show) is told in one line beginning "test environment:" and
# ends the run with exit code 1 before any test runs.
set -uo pipefail
exe=$1
shift
wine=${TV_WINE:-/usr/lib/wine/wine64}
wineserver=${TV_WINESERVER:-/usr/lib/wine/wineserver}
case " $* " in *" --gtest_list_tests "*) exec "$wine" "$exe" "$@" ;; esac
base=${WINEPREFIX:-$HOME/.wine}
libfaketime=${TV_LIBFAKETIME:-/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1}
day='2014-07-22 08:15:03'

environment() { echo "test environment: $*" >&2; exit 1; }

[ -r "$libfaketime" ] || environment "no libfaketime at $libfaketime (Debian package libfaketime)"
[ -f "$base/system.reg" ] || environment "no Wine prefix at $base"

work=$(mktemp -d /tmp/tvfixedday.XXXXXX) || environment "no temporary directory"
ours=()
cleanup() {
  WINEPREFIX=$work/prefix "$wineserver" -k >/dev/null 2>&1 || true
  WINEPREFIX=$work/prefix "$wineserver" -w >/dev/null 2>&1 || true
  # The library keeps a semaphore and a shared-memory object in /dev/shm,
  # named after the first process that loaded it (the children use that
  # one), and never removes them; a later process with the same id would
  # meet the stale pair. Ours go once every process of the run has ended.
  for pid in "${ours[@]}"; do rm -f "/dev/shm/faketime_shm_$pid" "/dev/shm/sem.faketime_sem_$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$base" "$work/prefix" || environment "cannot copy the Wine prefix $base"
export WINEPREFIX=$work/prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="

# A fixed offset, not a start time: a start time begins again in every
# process, an offset gives them all the same clock.
offset=$(( $(date -d "$day" +%s) - $(date +%s) ))
# Runs one program with the faked clock and keeps its process id.
# NO_FAKE_STAT: file times stay real (Wine would otherwise take the prefix for
# outdated and rebuild it, and the tests compare real last-write times).
# FAKETIME_DONT_FAKE_MONOTONIC: timers and time-outs run on the real clock.
faked() {
  env LD_PRELOAD="$libfaketime" FAKETIME="$(printf '%+d' "$offset")" NO_FAKE_STAT=1 \
      FAKETIME_DONT_FAKE_MONOTONIC=1 "$@" &
  local pid=$!
  ours+=("$pid")
  wait "$pid"
}

faked "$wineserver" -p 60 || environment "the Wine server did not start under libfaketime"
# The server runs in a directory named after the prefix's device and inode.
server_dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
# The server may take a moment after its start command has returned before
# it sits in that directory (a loaded machine): look for up to 10 s.
server_pid=""
for _ in $(seq 100); do
  for pid in $(pgrep -x 'wineserver(64)?'); do
    [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$server_dir" ] && server_pid=$pid
  done
  [ -n "$server_pid" ] && break
  sleep 0.1
done
[ -n "$server_pid" ] && tr '\0' '\n' <"/proc/$server_pid/environ" | grep -q '^FAKETIME=' ||
  environment "the Wine server of $WINEPREFIX runs without the faked clock"
faked "$wine" cmd /c echo %DATE% >"$work/date" 2>/dev/null
shown=$(tr -d '\r' <"$work/date")
case "$shown" in
  *2014*) ;;
  *) environment "Wine does not show the faked day 2014-07-22 (it shows '${shown}')" ;;
esac

faked "$wine" "$exe" "$@" >"$work/out" 2>&1
rc=$?
cat "$work/out"
# A filter that matches nothing would pass without testing anything.
grep -q '^\[  PASSED  \] [1-9]\|^\[  SKIPPED \] [1-9]' "$work/out" ||
  { [ "$rc" != 0 ] || { echo "fixed_day: no test ran for $*" >&2; rc=1; }; }
exit "$rc"
