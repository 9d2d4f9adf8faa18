#!/usr/bin/env bash
# The package as an administrator takes it: unpacked into a fresh directory
# of a fresh Wine prefix (a copy of the ready one), it holds tvstart.exe, the
# README and the sample vuduroda.ini, and the program started there shows its
# panel and ends with 0 when its close cross is pressed.
#   unpacked_package.sh ZIP TVDRIVE_EXE
set -uo pipefail
zip=$1
drive=$2
wine=${TV_WINE:-/usr/lib/wine/wine64}
wineserver=${TV_WINESERVER:-/usr/lib/wine/wineserver}
fail() { echo "FAILED: $*"; exit 1; }

[ -f "$zip" ] || fail "no package at $zip (scripts/package makes it; scripts/test runs that first)"
[ -f "${WINEPREFIX:-}/system.reg" ] || fail "no ready Wine prefix at '${WINEPREFIX:-}'"
work=$(mktemp -d /tmp/tvpackage.XXXXXX) || fail "no temporary directory"
cleanup() {
  WINEPREFIX=$work/prefix "$wineserver" -k >/dev/null 2>&1
  WINEPREFIX=$work/prefix "$wineserver" -w >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$WINEPREFIX" "$work/prefix" || fail "cannot copy the Wine prefix $WINEPREFIX"
export WINEPREFIX=$work/prefix

install=$WINEPREFIX/drive_c/TAVRO
mkdir "$install" && (cd "$install" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
top=$install/$(basename "$zip" .zip)
for file in tvstart.exe README.md vuduroda.ini; do
  [ -s "$top/$file" ] || fail "$file is not in the package's $(basename "$top")/"
done
echo "unpacked: $(cd "$install" && find . -type f | sort | tr '\n' ' ')"
grep -q $'^Dir=.*\r$' "$top/vuduroda.ini" || fail "the sample vuduroda.ini has no [Directory] Dir line in CRLF"

cd "$top" || fail "no $top"
"$wine" tvstart.exe >"$work/tvstart.out" 2>&1 &
program=$!
# The panel with its clock: the first Wine process of a fresh prefix brings
# its desktop up first, and the clock comes with the panel's first tick.
# Wine's output goes to files, never into a pipe: the services a first Wine
# process starts keep its output open, and a reader of a pipe would wait for
# them.
shown=""
for _ in $(seq 40); do
  "$wine" "$drive" panel >"$work/panel.txt" 2>&1
  shown=$(tr -d '\r' <"$work/panel.txt")
  grep -Eq '^time: [0-9]{2}:[0-9]{2}:[0-9]{2}$' <<<"$shown" && break
  kill -0 "$program" 2>/dev/null || fail "tvstart.exe ended before its panel showed ($(tr -d '\r' <"$work/tvstart.out"))"
  sleep 0.5
done
echo "$shown"
grep -q '^panel [1-9][0-9]*x[1-9][0-9]*$' <<<"$shown" || fail "no panel shown by the unpacked tvstart.exe"
grep -Eq '^date: [0-9]{4}\.[0-9]{2}\.[0-9]{2}$' <<<"$shown" || fail "the panel's date line shows no date"
grep -Eq '^time: [0-9]{2}:[0-9]{2}:[0-9]{2}$' <<<"$shown" || fail "the panel's time line shows no clock"

"$wine" "$drive" close-panel >"$work/close.txt" 2>&1 ||
  fail "the panel's close cross did not end the program: $(tr -d '\r' <"$work/close.txt")"
wait "$program"
code=$?
[ "$code" = 0 ] || fail "tvstart.exe ended with $code"
echo "the unpacked program showed its panel and ended with 0"
