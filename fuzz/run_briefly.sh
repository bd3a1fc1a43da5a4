#!/usr/bin/env bash
# Runs every fuzzing target of build/fuzz for a bounded time on a copy of its seeds (the
# committed seeds are never changed). A finding (sanitizer report, signal, exception other
# than the stop of the job, an input running longer than the time limit) makes the script
# fail; the input that found it is left in the artifact folder printed at the end.
# The mutations follow a fixed seed (KESTOVAR_FUZZ_SEED, default 1), so that a check of one
# commit explores the same inputs each time; a longer search uses another seed or more seconds.
# Usage: fuzz/run_briefly.sh [SECONDS_PER_TARGET]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
seed="${KESTOVAR_FUZZ_SEED:-1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/kestovar-fuzz-run-XXXXXX")"
status=0
passed=0
failed=0
for target in control_file data_file operator_text symbol resolution reflection_file job; do
  mkdir -p "$work/corpus/$target" "$work/findings/$target"
  cp fuzz/corpus/"$target"/* "$work/corpus/$target/" 2>/dev/null || true
  echo "fuzz_$target: ${seconds} s"
  if ! build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -seed="$seed" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/$target/" \
      "$work/corpus/$target" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    echo "fuzz_$target: FINDING, input kept in $work/findings/$target/"
    status=1
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
    grep -E "^stat::number_of_executed_units" "$work/$target.log" || true
  fi
done
[ "$status" -eq 0 ] && rm -rf "$work"
echo "fuzzing: $passed passed, $failed failed"
exit "$status"
