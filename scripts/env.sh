# Shared set-up of the README's commands: packages, Wine prefix, display, build.
# Sourced by scripts/test, scripts/demo and scripts/bench.

TV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TV_BUILD=${TV_BUILD:-$TV_ROOT/build}
TV_CACHE=${TV_CACHE:-$TV_ROOT/.cache}
export WINEPREFIX=${TV_WINEPREFIX:-$TV_CACHE/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
TV_WINE=/usr/lib/wine/wine64
TV_WINESERVER=/usr/lib/wine/wineserver

tv_log() { printf '[tvstart] %s\n' "$*" >&2; }

tv_install_packages() {
  local wanted=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
                wine64 xvfb x11-apps imagemagick libfaketime googletest python3 "$@")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    tv_log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

tv_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    tv_log "creating Wine prefix $WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    "$TV_WINE" wineboot -i >/dev/null 2>&1 || true
    "$TV_WINESERVER" -w
  fi
}

TV_XVFB_PID=""
tv_display() {
  if [ -n "${DISPLAY:-}" ]; then return; fi
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  TV_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  tv_log "Xvfb on $DISPLAY"
}

tv_cleanup() {
  "$TV_WINESERVER" -k >/dev/null 2>&1 || true
  if [ -n "$TV_XVFB_PID" ]; then kill "$TV_XVFB_PID" 2>/dev/null || true; fi
}

tv_build() {
  cmake -S "$TV_ROOT" -B "$TV_BUILD" -DCMAKE_TOOLCHAIN_FILE="$TV_ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$TV_BUILD" -j "$(nproc)" "$@"
}

# A small volume for the free-space and disk-full tests: as root, a 100 MB
# tmpfs becomes drive E: of the Wine prefix and TV_SMALL_DRIVE names it. When
# the machine refuses the mount the tests fall back to their seam and say so.
TV_SMALL_MOUNT=""
tv_small_drive_release() {
  rm -f "$WINEPREFIX/dosdevices/e:"
  if [ -n "$TV_SMALL_MOUNT" ]; then
    umount -l "$TV_SMALL_MOUNT" 2>/dev/null || true
    rmdir "$TV_SMALL_MOUNT" 2>/dev/null || true
  fi
}
tv_small_drive() {
  [ "$(id -u)" = 0 ] || { tv_log "not root: no small volume, tests use their seam"; return; }
  local old
  old=$(readlink "$WINEPREFIX/dosdevices/e:" 2>/dev/null || true)
  case "$old" in  # left behind by a run that was killed
    /tmp/tvsmall.*) mountpoint -q "$old" || rm -f "$WINEPREFIX/dosdevices/e:" ;;
  esac
  [ -e "$WINEPREFIX/dosdevices/e:" ] || [ -L "$WINEPREFIX/dosdevices/e:" ] && { tv_log "drive e: already taken: no small volume"; return; }
  TV_SMALL_MOUNT=$(mktemp -d /tmp/tvsmall.XXXXXX)
  if mount -t tmpfs -o size=100m tmpfs "$TV_SMALL_MOUNT" 2>/dev/null; then
    ln -sfn "$TV_SMALL_MOUNT" "$WINEPREFIX/dosdevices/e:"
    export TV_SMALL_DRIVE=E:
    # The wineserver must be gone before the volume can be let go.
    trap 'tv_cleanup; tv_small_drive_release' EXIT
    tv_log "small volume (100 MB) on E: at $TV_SMALL_MOUNT"
  else
    rmdir "$TV_SMALL_MOUNT"
    TV_SMALL_MOUNT=""
    tv_log "mount refused: no small volume, tests use their seam"
  fi
}

# Brings the Wine server and the desktop up once, before the tests start in
# parallel: without it the first test processes all race to create the
# desktop, and one of them can hang at its exit until its time-out.
tv_wine_warm() {
  "$TV_WINESERVER" -p 600
  "$TV_WINE" "$TV_BUILD/tests/app_tests.exe" --gtest_list_tests >/dev/null 2>&1 || true
}
