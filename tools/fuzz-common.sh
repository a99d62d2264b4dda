# Shared by tools/run-fuzz, tools/fuzz-explore and tools/fuzz-merge (sourced, not run).
# Needs ROOT (the source tree) and BUILD (the sanitizer build) set by the caller.

# The environment every fuzz target runs in: batch message boxes, leak checks
# with the interpreter's own allocations suppressed.
fuzz_env() {
  env ASAN_OPTIONS=detect_leaks=1 WH_BATCH=1 \
      LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0" "$@"
}

# Options common to every run: a hang or a runaway allocation is a fault too.
# The hang limit is a safety net for an input that never ends, not a speed
# test: far above the slowest input's time in the sanitizer build on a busy
# machine, so that the machine's load never decides a verdict (speed is the
# benchmarks' concern).
FUZZ_LIMITS=(-timeout=300 -rss_limit_mb=2048 -malloc_limit_mb=2048)

# Prints the fuzz targets' paths, one a line, in name order: all of them, or
# those named (with or without the fuzz_ prefix). Fails on an unknown name.
fuzz_targets() {
  local names=("$@")
  if [ ${#names[@]} -eq 0 ]; then
    local t
    for t in "$BUILD"/fuzz/fuzz_*; do
      [ -f "$t" ] && [ -x "$t" ] && echo "$t"
    done | LC_ALL=C sort
    return 0
  fi
  local n
  for n in "${names[@]}"; do
    n="fuzz_${n#fuzz_}"
    if [ ! -x "$BUILD/fuzz/$n" ]; then
      echo "no fuzz target $n in $BUILD/fuzz" >&2
      return 1
    fi
    echo "$BUILD/fuzz/$n"
  done
}

# Runs "$@" for each item read from standard input, at most $1 at once; the
# item is the command's last argument. Returns non-zero when any run failed.
fuzz_parallel() {
  local jobs="$1"; shift
  xargs -d '\n' -r -n 1 -P "$jobs" "$@"
}
