# Runs a Windows program under Wine, quietly and with a Wine prefix of the build's own.
# Used as CMAKE_CROSSCOMPILING_EMULATOR:
#   sh wine-run.sh PREFIX [--dll-dir=DIR]... PROGRAM [ARGUMENTS...]
# Each DIR (a Unix path) is searched for DLLs the program loads, as PATH is on Windows.
# The prefix is made on first use; a lock keeps parallel test runs from racing to make it.
set -eu

prefix=$1
shift
dll_path=
while [ $# -gt 0 ]; do
  case $1 in
    --dll-dir=*)
      # Wine maps the Unix root to drive Z:.
      dir=Z:$(printf '%s' "${1#--dll-dir=}" | tr / '\\')
      dll_path=${dll_path:+$dll_path;}$dir
      shift
      ;;
    *) break ;;
  esac
done
if [ -n "$dll_path" ]; then
  export WINEPATH="$dll_path${WINEPATH:+;$WINEPATH}"
fi
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

wine=
for candidate in "${WINE64:-}" /usr/bin/wine64 /usr/lib/wine/wine64 "$(command -v wine64 || true)" \
                 "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine=$candidate
    break
  fi
done
if [ -z "$wine" ]; then
  echo "wine-run.sh: wine64 not found (Debian: apt-get install wine64)" >&2
  exit 127
fi

wineserver=
for candidate in "${WINESERVER:-}" /usr/bin/wineserver /usr/lib/wine/wineserver64 \
                 "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wineserver=$candidate
    break
  fi
done

mkdir -p "$(dirname "$prefix")"
# Holds the lock on descriptor 9 while the prefix is made and while a Wine session is
# started. The wineserver and the system processes Wine starts with its first program
# (services.exe, explorer.exe, ...) outlive that program by a few seconds; started from a
# test they would keep its output open, and ctest waits for that output to close. So they
# are started here, detached from every descriptor of the caller and from the lock's.
(
  flock 9
  ready="$prefix/.prefix-ready"
  if [ ! -f "$ready" ]; then
    "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    mkdir -p "$prefix"
    : >"$ready"
  fi
  # Exits with 0 only when no server was running for this prefix and it started one; that
  # one stays 10 s after its last program ends, so that a test run keeps one session.
  if [ -n "$wineserver" ] && "$wineserver" -p10 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$prefix.lock"

exec "$wine" "$@"
