#!/bin/bash
# A real telnet service on ADDRESS:23 for the interop tests: socat accepts each connection
# and hands it to the telnetd of STACK (inetd style), whose login program is login.sh of this
# folder; after the login an interactive shell with prompt "~ # " offers the stand-in
# app_main.
#   serve.sh STACK ADDRESS DIR LOGIN
# STACK is inetutils (Debian's inetutils telnetd, /bin/sh) or busybox (busybox telnetd and
# busybox ash, whose line editor asks the terminal for the cursor position after each prompt).
# DIR holds the file "password" (the login's password on its first line); serve.sh adds
# bin/app_main, state/ (see login.sh) and the programs telnetd runs, then becomes socat,
# whose "listening on" line on the error output says that the service is ready. A missing
# tool is reported on the error output with its Debian package, and the exit code is 2.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ne 4 ]; then
  echo "usage: serve.sh inetutils|busybox ADDRESS DIR LOGIN" >&2
  exit 2
fi
stack=$1 address=$2 dir=$3 login=$4

missing() {
  echo "serve.sh: $1 is missing (Debian package $2)" >&2
  exit 2
}
socat=$(command -v socat) || missing socat socat
case $stack in
  inetutils)
    [ -x /usr/sbin/telnetd ] || missing /usr/sbin/telnetd inetutils-telnetd
    shell=/bin/sh
    ;;
  busybox)
    [ -x /bin/busybox ] || missing /bin/busybox busybox-static
    for applet in telnetd ash; do
      /bin/busybox --list | grep -qx "$applet" || missing "busybox $applet" busybox-static
    done
    shell="/bin/busybox ash"
    ;;
  *)
    echo "serve.sh: unknown stack $stack (inetutils or busybox)" >&2
    exit 2
    ;;
esac

mkdir -p "$dir/bin" "$dir/state"
# A copy, so that its mode does not depend on how the tree was checked out.
cp "$here/bin/app_main" "$dir/bin/app_main"
chmod 0755 "$dir/bin/app_main"
login_command="/bin/bash $here/login.sh $login $dir/password $dir/bin $dir/state $shell"

# socat runs telnetd.sh per connection with the socket as its standard input and output.
case $stack in
  inetutils)
    printf '#!/bin/sh\nexec /usr/sbin/telnetd -E "%s"\n' "$login_command" >"$dir/telnetd.sh"
    ;;
  busybox)
    # busybox telnetd runs its login program without arguments, so they live in a script.
    printf '#!/bin/sh\nexec %s\n' "$login_command" >"$dir/login"
    # Before the login dialogue busybox prints this file; \l is the pty's name.
    printf 'interop camera on \\l\n' >"$dir/issue"
    printf '#!/bin/sh\nexec /bin/busybox telnetd -i -l %s -f %s\n' "$dir/login" "$dir/issue" \
      >"$dir/telnetd.sh"
    chmod 0700 "$dir/login"
    ;;
esac
chmod 0700 "$dir/telnetd.sh"

exec "$socat" -d -d "TCP-LISTEN:23,bind=$address,reuseaddr,fork" "EXEC:$dir/telnetd.sh,nofork"
