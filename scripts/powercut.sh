# The power-cut drive for the tests: tests/powercut/powercutfs.c built with
# the host compiler, mounted over a fresh backing directory and mapped as
# drive P: of the Wine prefix; TV_POWERCUT_DRIVE names it for the tests.
# Sourced by scripts/test and scripts/reliability after env.sh (and by the
# file system's own model test, which needs only tv_powercut_build).
#
# The file system keeps written data in its own cache until the file is
# flushed and drops it when "cut" is written to P:\.powercut. Where the
# machine has no /dev/fuse or refuses the mount, this says so in one line
# and the power-cut tests skip.

# What building and mounting the file system needs, for tv_install_packages.
TV_POWERCUT_PACKAGES="gcc pkg-config fuse3 libfuse3-dev"
TV_POWERCUT_MOUNT=""
TV_POWERCUT_PID=""
TV_POWERCUT_LETTER=${TV_POWERCUT_LETTER:-p}

tv_powercut_say() {
  if declare -F tv_log >/dev/null; then tv_log "$@"; else printf '[powercut] %s\n' "$*" >&2; fi
}

# Builds the file system into $1 (default $TV_BUILD/powercut/powercutfs)
# when its source is newer. Says why and fails when it cannot.
tv_powercut_build() {
  local root out
  root=${TV_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
  out=${1:-${TV_BUILD:-$root/build}/powercut/powercutfs}
  local source=$root/tests/powercut/powercutfs.c
  if [ -x "$out" ] && [ "$out" -nt "$source" ]; then return 0; fi
  command -v cc >/dev/null || { tv_powercut_say "no host C compiler: no power-cut drive"; return 1; }
  pkg-config --exists fuse3 2>/dev/null || { tv_powercut_say "no libfuse3-dev: no power-cut drive"; return 1; }
  mkdir -p "$(dirname "$out")"
  # shellcheck disable=SC2046
  cc -O2 -Wall -Wextra -o "$out.new" "$source" $(pkg-config --cflags --libs fuse3) &&
    mv "$out.new" "$out" || { tv_powercut_say "the power-cut file system did not build"; return 1; }
}

# Mounts powercutfs BIN over a fresh backing directory BACKING at MOUNT and
# waits for it; prints the file system's process id. Fails when refused.
tv_powercut_mount() {
  local bin=$1 backing=$2 mount=$3 log=$4
  [ -c /dev/fuse ] || { echo "no /dev/fuse" >"$log"; return 1; }
  "$bin" "$backing" "$mount" -f -o fsname=powercutfs >/dev/null 2>>"$log" &
  local pid=$!
  for _ in $(seq 100); do
    if mountpoint -q "$mount" && [ -e "$mount/.powercut" ]; then
      echo "$pid"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 1
}

# Unmounts, ends the file system and removes the backing directory.
tv_powercut_unmount() {
  local mount=$1 pid=$2
  fusermount3 -u -z "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
  if [ -n "$pid" ]; then
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}

tv_powercut_release() {
  rm -f "$WINEPREFIX/dosdevices/$TV_POWERCUT_LETTER:"
  if [ -n "$TV_POWERCUT_MOUNT" ]; then
    tv_powercut_unmount "$TV_POWERCUT_MOUNT/mnt" "$TV_POWERCUT_PID"
    rm -rf "$TV_POWERCUT_MOUNT"
    TV_POWERCUT_MOUNT=""
  fi
}

# The drive for a test run. Call before the test slots are made (each slot's
# prefix is a copy that keeps the drive's link); its release is left to
# scripts/env.sh's exit work, and the mount goes lazily if a Wine server
# still holds it.
tv_powercut_drive() {
  local drive=$WINEPREFIX/dosdevices/$TV_POWERCUT_LETTER:
  local old
  old=$(readlink "$drive" 2>/dev/null || true)
  case "$old" in  # left behind by a run that was killed
    /tmp/tvpowercut.*) mountpoint -q "$old" || rm -f "$drive" ;;
  esac
  if [ -e "$drive" ] || [ -L "$drive" ]; then
    tv_powercut_say "drive $TV_POWERCUT_LETTER: already taken: no power-cut drive, the power-cut tests skip"
    return 0
  fi
  [ -c /dev/fuse ] || { tv_powercut_say "no /dev/fuse: no power-cut drive, the power-cut tests skip"; return 0; }
  local bin=$TV_BUILD/powercut/powercutfs
  tv_powercut_build "$bin" || { tv_powercut_say "the power-cut tests skip"; return 0; }
  TV_POWERCUT_MOUNT=$(mktemp -d /tmp/tvpowercut.XXXXXX)
  mkdir "$TV_POWERCUT_MOUNT/backing" "$TV_POWERCUT_MOUNT/mnt"
  if ! TV_POWERCUT_PID=$(tv_powercut_mount "$bin" "$TV_POWERCUT_MOUNT/backing" "$TV_POWERCUT_MOUNT/mnt" \
                          "$TV_POWERCUT_MOUNT/fs.log"); then
    tv_powercut_say "power-cut mount refused ($(tail -n 1 "$TV_POWERCUT_MOUNT/fs.log" 2>/dev/null)): the power-cut tests skip"
    rm -rf "$TV_POWERCUT_MOUNT"
    TV_POWERCUT_MOUNT=""
    return 0
  fi
  ln -sfn "$TV_POWERCUT_MOUNT/mnt" "$drive"
  export TV_POWERCUT_DRIVE=${TV_POWERCUT_LETTER^^}:
  tv_at_exit tv_powercut_release
  tv_powercut_say "power-cut drive $TV_POWERCUT_DRIVE at $TV_POWERCUT_MOUNT/mnt (backing $TV_POWERCUT_MOUNT/backing)"
}
