#!/usr/bin/env bash
# Runs one group of the end-to-end archive tests on 2014-07-22, fixed for real:
# the test executable and its Wine server start under faketime, so tvstart.exe
# and everything else it starts read that day from the system.
#   fixed_day.sh TEST_EXE GTEST_FILTER
# The Wine server has to be a fresh one started under faketime; the prefix the
# other tests share may have one running, so this runs in a private copy of it,
# removed afterwards.
set -uo pipefail
exe=$1
filter=$2
wine=${TV_WINE:-/usr/lib/wine/wine64}
wineserver=${TV_WINESERVER:-/usr/lib/wine/wineserver}
base=${WINEPREFIX:-$HOME/.wine}
[ -f "$base/system.reg" ] || { echo "fixed_day: no Wine prefix at $base" >&2; exit 1; }

work=$(mktemp -d /tmp/tvfixedday.XXXXXX)
cleanup() {
  WINEPREFIX=$work/prefix "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$base" "$work/prefix"
export WINEPREFIX=$work/prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
"$wineserver" -k >/dev/null 2>&1 || true

# NO_FAKE_STAT: file times stay real (Wine would otherwise take the prefix for
# outdated and rebuild it, and the tests compare real last-write times).
NO_FAKE_STAT=1 faketime '2014-07-22 08:15:03' "$wine" "$exe" --gtest_filter="$filter" 2>&1 | tee "$work/out"
rc=${PIPESTATUS[0]}
# A filter that matches nothing would pass without testing anything.
grep -q '^\[  PASSED  \] [1-9]' "$work/out" || { [ "$rc" != 0 ] || { echo "fixed_day: no test ran for $filter" >&2; rc=1; }; }
exit "$rc"
