#!/usr/bin/env bash
# The power-cut file system's own model, checked natively on a mount of its
# own: what a cut keeps (names, metadata, flushed data) and what it drops
# (every write not flushed, with the size and time it made).
#   model_test.sh BUILD_DIR
# Exit 77 (skipped, one line) where the machine cannot build or mount it.
set -uo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
export TV_ROOT=$(cd "$here/../.." && pwd)
source "$TV_ROOT/scripts/powercut.sh"

skip() { echo "SKIPPED: $*"; exit 77; }
bin=$build/powercut/powercutfs
tv_powercut_build "$bin" 2>/dev/null || skip "the power-cut file system cannot be built here (host cc, libfuse3-dev)"
[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"

work=$(mktemp -d /tmp/tvpcmodel.XXXXXX)
mkdir "$work/b" "$work/m"
pid=$(tv_powercut_mount "$bin" "$work/b" "$work/m" "$work/fs.log") ||
  { rm -rf "$work"; skip "FUSE mount refused: $(tail -n 1 "$work/fs.log" 2>/dev/null)"; }
trap 'tv_powercut_unmount "$work/m" "$pid"; rm -rf "$work"' EXIT
m=$work/m
b=$work/b

failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
expect_bytes() {  # file expected what
  local got
  got=$(cat "$1" 2>/dev/null; printf x)
  got=${got%x}
  [ "$got" = "$2" ] || fail "$3: $1 holds '$got', expected '$2'"
}
expect_size() { local s; s=$(stat -c %s "$1" 2>/dev/null); [ "$s" = "$2" ] || fail "$3: size of $1 is '$s', expected $2"; }
counter() { sed -n "s/^$1 //p" "$m/.powercut"; }
cut() { echo cut >"$m/.powercut" || fail "the control file refused the cut"; }
# A file whose data is on the disk: written and flushed.
good() { printf '%s' "$2" >"$1" && sync "$1"; }

case=rename-over-without-flush
good "$m/final" "good copy"
printf 'new copy' >"$m/.tmp"
mv "$m/.tmp" "$m/final"
expect_bytes "$m/final" "new copy" "before the cut the view shows the written data"
expect_size "$m/final" 8 "before the cut the size is the written one"
cut
expect_bytes "$m/final" "" "after the cut the final name holds the unflushed (lost) data"
expect_bytes "$b/final" "" "the backing file is the one the name points at"
[ -e "$m/.tmp" ] && fail "the rename was undone by the cut"

case=rename-over-after-flush
good "$m/final" "good copy"
printf 'new copy' >"$m/.tmp"
sync "$m/.tmp"
mv "$m/.tmp" "$m/final"
cut
expect_bytes "$m/final" "new copy" "data flushed before the rename survives"

case=fdatasync-flushes
printf 'data only' >"$m/d"
sync --data "$m/d"
cut
expect_bytes "$m/d" "data only" "fdatasync is a flush"

case=overwrite-in-place
good "$m/f" "AAAA"
printf 'BB' | dd of="$m/f" conv=notrunc status=none
expect_bytes "$m/f" "BBAA" "the view overlays the writes on the disk's data"
cut
expect_bytes "$m/f" "AAAA" "an unflushed overwrite goes, the flushed data stays"

case=growth-and-time
good "$m/g" "AAAA"
touch -d @1400000000 "$m/g"
before=$(stat -c %Y "$m/g")
printf 'CC' >>"$m/g"
expect_size "$m/g" 6 "appended bytes grow the view"
after=$(stat -c %Y "$m/g")
[ "$after" -gt "$before" ] || fail "a write gives the view the write's time ($after, was $before)"
[ "$(stat -c %Y "$b/g")" = 1400000000 ] || fail "the write's time reached the disk before a flush"
cut
expect_size "$m/g" 4 "the cut takes the grown size back"
[ "$(stat -c %Y "$m/g")" = 1400000000 ] || fail "the cut takes the write's time back"

case=flush-writes-size-and-time
printf 'sized' >"$m/s"
view=$(stat -c %Y.%y "$m/s")
sync "$m/s"
[ "$(stat -c %Y.%y "$b/s")" = "$view" ] || fail "the flush gives the disk the view's last-write time"
expect_size "$b/s" 5 "the flush gives the disk the view's size"

case=explicit-truncation
good "$m/t" "AAAA"
: >"$m/t"
cut
expect_bytes "$m/t" "" "a truncation is on the disk at once"
good "$m/t2" "AAAAAAAA"
truncate -s 3 "$m/t2"
cut
expect_bytes "$m/t2" "AAA" "an explicit truncation is on the disk at once"

case=explicit-time
printf 'timed' >"$m/u"
touch -d @1300000000 "$m/u"
cut
[ "$(stat -c %Y "$m/u")" = 1300000000 ] || fail "an explicit time is on the disk at once"
expect_size "$m/u" 0 "the data of a timed but unflushed file is lost"

case=names-and-metadata
mkdir "$m/dir"
mkdir "$m/gone"
printf 'x' >"$m/dir/a"
chmod 0600 "$m/dir/a"
rmdir "$m/gone"
printf 'y' >"$m/del"
rm "$m/del"
cut
[ -d "$m/dir" ] || fail "mkdir is on the disk at once"
[ -e "$m/gone" ] && fail "rmdir is on the disk at once"
[ -e "$m/del" ] && fail "a deletion is on the disk at once"
[ "$(stat -c %a "$m/dir/a" 2>/dev/null)" = 600 ] || fail "chmod is on the disk at once"
expect_size "$m/dir/a" 0 "a created file is there, empty"

case=new-file-on-a-reused-inode
for i in $(seq 20); do
  printf 'unflushed %s' "$i" >"$m/r$i"
  rm "$m/r$i"
  : >"$m/n$i"
  expect_size "$m/n$i" 0 "a new file shows none of a deleted file's unflushed data"
done

case=control-file
cuts=$(counter cuts)
flushes=$(counter flushes)
printf '123456789' >"$m/c"
sync "$m/c"
[ "$(counter flushes)" = $((flushes + 1)) ] || fail "a flush is counted"
printf 'abcde' >>"$m/c"
[ "$(counter pending_bytes)" = 5 ] || fail "pending bytes: $(counter pending_bytes), expected 5"
dropped=$(counter dropped_bytes)
cut
[ "$(counter cuts)" = $((cuts + 1)) ] || fail "a cut is counted"
[ "$(counter renames)" -gt 0 ] && [ "$(counter writes)" -gt 0 ] || fail "writes and renames are counted"
[ "$(counter dropped_bytes)" = $((dropped + 5)) ] || fail "dropped bytes: $(counter dropped_bytes), expected $((dropped + 5))"
[ "$(counter pending_bytes)" = 0 ] || fail "nothing is pending after a cut"
[ -e "$b/.powercut" ] && fail "the control file is stored in the backing directory"
ls -a "$m" | grep -qx .powercut && fail "the control file is listed"
echo nonsense >"$m/.powercut" 2>/dev/null && fail "the control file takes an unknown command"

case=write-back
printf 'written back' >"$m/w"
printf 'over' >"$m/w2"
echo sync >"$m/.powercut"
cut
expect_bytes "$m/w" "written back" "the write-back puts every file's data on the disk"
expect_bytes "$m/w2" "over" "the write-back puts every file's data on the disk"

case=large-file
head -c 3000000 /dev/urandom >"$work/big"
good "$m/big" "old"
cp "$work/big" "$m/big"
cmp -s "$work/big" "$m/big" || fail "a large write reads back whole before the cut"
cut
expect_bytes "$m/big" "" "a large unflushed rewrite is lost (the truncation stood)"

if [ "$failures" -gt 0 ]; then
  echo "powercut model: $failures failures"
  exit 1
fi
echo "powercut model: every case held"
