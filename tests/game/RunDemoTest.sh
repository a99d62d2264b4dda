#!/usr/bin/env bash
# tools/run-demo with two games from one folder, as the README's LAN steps start
# them: the second, given a player name, has a user folder and a sound file of
# its own, so that neither game writes into the other's files. A stand-in game
# writes its mark into its sound output and its user folder's log, and waits
# until both games run.
set -euo pipefail
runDemo="$(readlink -f "${1:?usage: RunDemoTest.sh RUN_DEMO}")"
command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/demo" "$work/documents"
cat >"$work/demo/wyrmharbour" <<'GAME'
#!/usr/bin/env bash
mark="game of $XDG_DOCUMENTS_DIR"
printf '%s\n' "$mark" >"$SDL_DISKAUDIOFILE"
mkdir -p "$XDG_DOCUMENTS_DIR/Zimbrel Games/Wyrm Harbour"
printf '%s\n' "$mark" >>"$XDG_DOCUMENTS_DIR/Zimbrel Games/Wyrm Harbour/PythonLogFile"
touch "started.$$"
for _ in $(seq 600); do [ "$(ls started.* | wc -l)" -ge 2 ] && exit 0; sleep 0.1; done
exit 1
GAME
chmod +x "$work/demo/wyrmharbour"
unset DISPLAY SDL_DISKAUDIOFILE
export XDG_DOCUMENTS_DIR="$work/documents"
"$runDemo" "$work/demo" 2>"$work/first.txt" &
first=$!
"$runDemo" "$work/demo" second 2>"$work/second.txt" || fail "the second game: $(cat "$work/second.txt")"
wait "$first" || fail "the first game: $(cat "$work/first.txt")"

log="Zimbrel Games/Wyrm Harbour/PythonLogFile"
[ "$(cat "$work/demo/sound-out.raw")" = "game of $work/documents" ] || fail "sound-out.raw: $(cat "$work/demo/sound-out.raw")"
[ "$(cat "$work/demo/sound-out-second.raw")" = "game of $work/demo/players/second" ] ||
  fail "sound-out-second.raw: $(cat "$work/demo/sound-out-second.raw")"
[ "$(cat "$work/documents/$log")" = "game of $work/documents" ] || fail "the first log: $(cat "$work/documents/$log")"
[ "$(cat "$work/demo/players/second/$log")" = "game of $work/demo/players/second" ] || fail "the second log"
grep -q "player second" "$work/second.txt" || fail "the second game does not say where its files are"
if "$runDemo" "$work/demo" "../x" 2>/dev/null; then fail "a player name that leaves the folder was taken"; fi
echo "run-demo: 2 games, 2 sound files, 2 user folders"
