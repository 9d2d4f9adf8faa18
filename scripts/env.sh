# Shared set-up of the README's commands: packages, Wine, display, build,
# the small volume and the test slots. Sourced by scripts/test, scripts/demo,
# scripts/bench, scripts/reliability and scripts/package.
#
# The Wine programs are named here once (TV_WINE, TV_WINESERVER, exported for
# the bench and the test wrappers). A script registers what must be undone
# when it ends with tv_at_exit; this file owns the one EXIT trap.

TV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TV_BUILD=${TV_BUILD:-$TV_ROOT/build}
TV_CACHE=${TV_CACHE:-$TV_ROOT/.cache}
export TV_WINE=${TV_WINE:-/usr/lib/wine/wine64}
export TV_WINESERVER=${TV_WINESERVER:-/usr/lib/wine/wineserver}
export WINEPREFIX=${TV_WINEPREFIX:-$TV_CACHE/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

tv_log() { printf '[tvstart] %s\n' "$*" >&2; }

# ---- At exit ----
# Each entry is a command line; they run last registered first, and a failing
# one does not stop the others.
TV_AT_EXIT=()
tv_at_exit() { TV_AT_EXIT=("$*" "${TV_AT_EXIT[@]}"); }
tv_run_at_exit() {
  local command
  for command in "${TV_AT_EXIT[@]}"; do eval "$command" || true; done
}
trap tv_run_at_exit EXIT

# ---- Packages ----
# Installs through apt-get only what is missing; TV_NO_INSTALL=1 names what
# is missing and installs nothing (for a machine set up by hand).
tv_install_packages() {
  local wanted=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
                clang lld clang-tidy cppcheck wine64 xvfb x11-apps imagemagick libfaketime googletest python3 "$@")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "${TV_NO_INSTALL:-}" = 1 ]; then
    tv_log "TV_NO_INSTALL=1: not installing the missing ${missing[*]}"
    return 0
  fi
  tv_log "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# ---- Wine ----
tv_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    tv_log "creating Wine prefix $WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    "$TV_WINE" wineboot -i >/dev/null 2>&1 || true
    "$TV_WINESERVER" -w
  fi
}

# Ends every Wine process of a prefix (default: WINEPREFIX) and waits for its
# server. Only ever for a prefix of this run's own.
tv_wine_stop() {
  WINEPREFIX=${1:-$WINEPREFIX} "$TV_WINESERVER" -k >/dev/null 2>&1 || true
  WINEPREFIX=${1:-$WINEPREFIX} "$TV_WINESERVER" -w >/dev/null 2>&1 || true
}

# Brings a prefix's Wine server and desktop up (default: WINEPREFIX) before
# tests start on it: without it the first test processes race to create the
# desktop, and one of them can hang at its exit until its time-out.
tv_wine_warm() {
  WINEPREFIX=${1:-$WINEPREFIX} "$TV_WINESERVER" -p 600
  WINEPREFIX=${1:-$WINEPREFIX} "$TV_WINE" "$TV_BUILD/tests/app_tests.exe" --gtest_list_tests >/dev/null 2>&1 || true
}

# ---- Displays ----
# Starts an Xvfb on a display no other server holds (Xvfb picks it, so runs
# side by side never race for one) and prints ":N PID".
tv_xvfb_start() {
  local numberFile number pid
  numberFile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do [ -s "$numberFile" ] && break; sleep 0.1; done
  number=$(tr -dc 0-9 <"$numberFile")
  rm -f "$numberFile"
  [ -n "$number" ] || { tv_log "Xvfb did not start"; return 1; }
  echo ":$number $pid"
}
# Ends an Xvfb this run started: the process id is checked to still be one.
tv_xvfb_stop() {
  [ "$(cat "/proc/$1/comm" 2>/dev/null)" = Xvfb ] && kill "$1" 2>/dev/null
  return 0
}

# A display for this run when DISPLAY is unset, ended at exit.
tv_display() {
  if [ -n "${DISPLAY:-}" ]; then return; fi
  local started display pid
  started=$(tv_xvfb_start) || exit 1
  read -r display pid <<<"$started"
  tv_at_exit tv_xvfb_stop "$pid"
  export DISPLAY=$display
  tv_log "Xvfb on $DISPLAY"
}

tv_build() {
  cmake -S "$TV_ROOT" -B "$TV_BUILD" -DCMAKE_TOOLCHAIN_FILE="$TV_ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$TV_BUILD" -j "$(nproc)" "$@"
}
# The second compiler: everything built again with clang and lld into
# $TV_BUILD-clang, every warning an error. The tests run from tv_build's.
# Its compile_commands.json is how scripts/analyse sees the cross build.
tv_configure_clang() {
  cmake -S "$TV_ROOT" -B "$TV_BUILD-clang" -DCMAKE_TOOLCHAIN_FILE="$TV_ROOT/cmake/clang-mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTV_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
}
tv_build_clang() {
  tv_configure_clang
  cmake --build "$TV_BUILD-clang" -j "$(nproc)" "$@" >/dev/null || {
    tv_log "the clang build failed:"
    cmake --build "$TV_BUILD-clang" -j 1 "$@" 2>&1 | grep -E 'error|warning' >&2
    return 1
  }
  tv_log "clang build (warnings as errors): $TV_BUILD-clang"
}

# ---- The small volume ----
# For the free-space and disk-full tests: as root, a 100 MB tmpfs becomes
# drive E: of a prefix. When the machine refuses the mount the tests fall
# back to their seam and say so.
# tv_small_drive_mount PREFIX: prints the mount point, or nothing.
tv_small_drive_mount() {
  local prefix=$1 old mount
  [ "$(id -u)" = 0 ] || return 0
  old=$(readlink "$prefix/dosdevices/e:" 2>/dev/null || true)
  case "$old" in  # left behind by a run that was killed
    /tmp/tvsmall.*) mountpoint -q "$old" || rm -f "$prefix/dosdevices/e:" ;;
  esac
  if [ -e "$prefix/dosdevices/e:" ] || [ -L "$prefix/dosdevices/e:" ]; then return 0; fi
  mount=$(mktemp -d /tmp/tvsmall.XXXXXX)
  if mount -t tmpfs -o size=100m tmpfs "$mount" 2>/dev/null; then
    ln -sfn "$mount" "$prefix/dosdevices/e:"
    echo "$mount"
  else
    rmdir "$mount"
  fi
}
# tv_small_drive_release PREFIX MOUNT: the prefix's Wine server must be gone
# before the volume can be let go.
tv_small_drive_release() {
  tv_wine_stop "$1"
  rm -f "$1/dosdevices/e:"
  umount -l "$2" 2>/dev/null || true
  rmdir "$2" 2>/dev/null || true
}
# The small volume of WINEPREFIX, named in TV_SMALL_DRIVE, released at exit.
tv_small_drive() {
  local mount
  mount=$(tv_small_drive_mount "$WINEPREFIX")
  if [ -z "$mount" ]; then
    tv_log "no small volume (not root, drive e: taken or mount refused): tests use their seam"
    return 0
  fi
  export TV_SMALL_DRIVE=E:
  tv_at_exit tv_small_drive_release "$WINEPREFIX" "$mount"
  tv_log "small volume (100 MB) on E: at $mount"
}

# ---- Test slots ----
# tv_slots COUNT: COUNT places for tests to run side by side, each a copy of
# the ready WINEPREFIX (its own Wine server, desktop, and Temp directory where
# the tests keep their scratch files) with its own Xvfb display and small
# volume E:, under $TV_CACHE/slots/N. Writes the resource spec for ctest to TV_SLOT_SPEC and
# exports TV_SLOTS, which tests/slot_run.sh reads; all of it goes at exit.
tv_slots() {
  local count=$1 dir=$TV_CACHE/slots i
  tv_slots_remove "$dir"
  mkdir -p "$dir"
  tv_at_exit tv_slots_remove "$dir"
  # The copies are taken from a prefix whose server has saved and ended.
  tv_wine_stop
  for ((i = 0; i < count; i++)); do
    mkdir -p "$dir/$i"
    cp -a "$WINEPREFIX" "$dir/$i/prefix" &
  done
  wait
  local drives=0 started display pid mount resources=""
  for ((i = 0; i < count; i++)); do
    started=$(tv_xvfb_start) || exit 1
    read -r display pid <<<"$started"
    echo "$pid" >"$dir/$i/xvfb.pid"
    {
      echo "export WINEPREFIX='$dir/$i/prefix' DISPLAY='$display'"
      mount=$(tv_small_drive_mount "$dir/$i/prefix")
      if [ -n "$mount" ]; then
        echo "$mount" >"$dir/$i/small.mount"
        echo "export TV_SMALL_DRIVE=E:"
        drives=$((drives + 1))
      else
        echo "unset TV_SMALL_DRIVE"
      fi
    } >"$dir/$i/env"
    resources+="${resources:+, }{\"id\": \"$i\", \"slots\": 1}"
  done
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"slot": [%s]}]}\n' "$resources" >"$dir/resources.json"
  for ((i = 0; i < count; i++)); do
    (source "$dir/$i/env" && tv_wine_warm "$dir/$i/prefix") &
  done
  wait
  export TV_SLOTS=$dir
  TV_SLOT_SPEC=$dir/resources.json
  tv_log "$count test slots in $dir (prefix copies, Xvfb displays; small volume E: in $drives)"
}
# Ends what the slots under DIR run and removes them.
tv_slots_remove() {
  local dir=$1 slot
  [ -d "$dir" ] || return 0
  for slot in "$dir"/*/; do
    [ -d "$slot/prefix" ] && tv_wine_stop "$slot/prefix"
    [ -f "$slot/small.mount" ] && tv_small_drive_release "$slot/prefix" "$(cat "$slot/small.mount")"
    [ -f "$slot/xvfb.pid" ] && tv_xvfb_stop "$(cat "$slot/xvfb.pid")"
  done
  rm -rf "$dir"
}
