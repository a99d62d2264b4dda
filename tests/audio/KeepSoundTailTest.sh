#!/usr/bin/env bash
# The demo's sound keeper (tools/keep-sound-tail) between a writer and its files:
# what it keeps is bounded and is the input's tail in order, and neither the
# terminal's nor the session's signals end it before its input ends (the game
# writing into the pipe would die with it).
set -euo pipefail
keeper="$(readlink -f "${1:?usage: KeepSoundTailTest.sh KEEPER}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
# what FILE.1 and FILE hold for an input of that many bytes, with a bound of 1,000
check() {
  local bytes=$1 want1=$2 want=$3
  head -c "$bytes" /dev/urandom >in
  "$keeper" out 1000 <in
  [ "$(stat -c %s out)" = "$want" ] || fail "$bytes bytes: out holds $(stat -c %s out), not $want"
  if [ "$want1" = none ]; then
    [ ! -e out.1 ] || fail "$bytes bytes: out.1 is there"
  else
    [ "$(stat -c %s out.1)" = "$want1" ] || fail "$bytes bytes: out.1 holds $(stat -c %s out.1), not $want1"
  fi
  local kept=(out)
  [ -e out.1 ] && kept=(out.1 out)
  cat "${kept[@]}" | cmp -s - <(tail -c $(( ${want1/none/0} + want )) in) || fail "$bytes bytes: not the input's tail"
}
echo stale >out.1 # an earlier session's file goes
check 600 none 600
check 2000 1000 0
check 3500 1000 500

# A writer goes on after the keeper's group got the signals a terminal and a
# session send: every byte still reaches the files, and no write meets a
# closed pipe (that would end this script).
exec {pipe}> >(exec setsid "$keeper" sig 1000)
pid=$!
until kill -0 -- "-$pid" 2>/dev/null; do sleep 0.01; done # its own group exists
head -c 1500 /dev/urandom >in
head -c 1500 in >&"$pipe"
for signal in INT TERM HUP QUIT; do kill -"$signal" -- "-$pid"; done
head -c 1500 /dev/urandom >>in
tail -c 1500 in >&"$pipe" || fail "the keeper went away"
exec {pipe}>&-
wait "$pid" || fail "the keeper ended with $?"
cat sig.1 sig | cmp -s - <(tail -c 1000 in) || fail "the writes after the signals were not kept"
echo "keep-sound-tail: ok"
