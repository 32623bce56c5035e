#!/bin/bash
# Stands in for /bin/login behind telnetd (telnetd -E): asks "login:" and "Password:" on
# the pty, reads the password with echo off, and on success runs an interactive shell
# with prompt "~ # " and the stand-in firmware app on its PATH. Three tries.
#   login.sh USER PASSWORD_FILE APP_DIR STATE_DIR SHELL...
# SHELL... is the shell's command (/bin/sh, /bin/busybox ash); it is run with -i.
# STATE_DIR receives login-PID.pid (so the test can end this session) and, in the file
# events, one line per attempt: "ok NAME" or "refused NAME".
user=$1 password_file=$2 app_dir=$3 state_dir=$4
shift 4
echo $$ >"$state_dir/login-$$.pid"
expected=$(cat "$password_file") || exit 1
tty_settings=$(stty -g)
restore_tty() { stty "$tty_settings" 2>/dev/null; }
trap restore_tty EXIT
for attempt in 1 2 3; do
  printf 'login: '
  IFS= read -r name || exit 1
  stty -echo
  printf 'Password: '
  IFS= read -r password || exit 1
  restore_tty
  printf '\n'
  if [ "$name" = "$user" ] && [ "$password" = "$expected" ]; then
    echo "ok $name" >>"$state_dir/events"
    printf 'Welcome to the interop camera\n'
    trap - EXIT
    unset ENV BASH_ENV
    export PATH="$app_dir:/usr/bin:/bin" PS1='~ # ' HOME=/ APP_STATE_DIR="$state_dir"
    exec "$@" -i
  fi
  echo "refused $name" >>"$state_dir/events"
  sleep 0.2
  printf '\nLogin incorrect\n'
done
exit 1
