# Runs a Windows program under Wine, quietly and with a Wine prefix of the build's own.
# Used as CMAKE_CROSSCOMPILING_EMULATOR: sh wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# The prefix is made on first use; a lock keeps parallel test runs from racing to make it.
set -eu

prefix=$1
shift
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

ready="$prefix/.prefix-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  # Holds the lock on descriptor 9 while the prefix is made.
  (
    flock 9
    if [ ! -f "$ready" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 || true
      mkdir -p "$prefix"
      : >"$ready"
    fi
  ) 9>"$prefix.lock"
fi

exec "$wine" "$@"
