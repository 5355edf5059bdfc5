#!/usr/bin/env bash
# Coverage-guided fuzzing of every parser of outside input: builds the "fuzz" preset (AFL++ in
# its GCC mode, AddressSanitizer and UBSan) and runs afl-fuzz on each target for its share of
# the time, starting from tests/fuzz/seeds/<target>/.
#
#   scripts/fuzz.sh [SECONDS]     total time, split evenly over the targets (default 60)
#   scripts/fuzz.sh --build       only build the targets (the test command does this while the
#                                 Linux tests run)
#
# First every input kept in tests/fuzz/crashes/<target>/ is replayed: each once made its target
# fail and must not any more. A crash found now is copied there (commit it with the fix) and the
# run fails. Findings of the last run stay in build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-60}
build_only=0
[ "$total" = "--build" ] && build_only=1

# One entry per fuzz target (tests/fuzz/fuzz_<name>.cpp); a new parser adds its target here and
# in tests/fuzz/CMakeLists.txt, with seeds in tests/fuzz/seeds/<name>/.
TARGETS=(read_tree value_text display_lines display_pairs openrgb_device http_request settings_files
         history_lines history_files jpeg_size zip firmware_image)

export AFL_QUIET=1
[ -f build/fuzz/CMakeCache.txt ] || cmake --preset fuzz >/dev/null
mkdir -p build/fuzz
cmake --build --preset fuzz -- -j"$(nproc)" >build/fuzz/build.log 2>&1 || {
  grep -E -A5 "error|FAILED" build/fuzz/build.log | head -60; echo "the fuzz build failed" >&2; exit 1; }
[ "$build_only" = 0 ] || exit 0

bin=build/fuzz/tests/fuzz
failed=0
for t in "${TARGETS[@]}"; do
  for f in tests/fuzz/crashes/"$t"/*; do
    [ -f "$f" ] || continue
    if ! "$bin/fuzz_$t" "$f" >/dev/null 2>build/fuzz/replay.log; then
      echo "fuzz_$t: a kept crash fails again: $f"; tail -20 build/fuzz/replay.log; failed=1
    fi
  done
done

# A shared machine: no CPU binding, no frequency check; crashes are found by their signal.
export AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
each=$(( total / ${#TARGETS[@]} ))
(( each >= 5 )) || each=5
for t in "${TARGETS[@]}"; do
  out=build/fuzz/findings/$t
  rm -rf "$out"; mkdir -p build/fuzz/findings
  afl-fuzz -i tests/fuzz/seeds/"$t" -o "$out" -V "$each" -t 2000 -- "$bin/fuzz_$t" @@ >"$out.log" 2>&1 || {
    echo "fuzz_$t: afl-fuzz did not run:"; tail -20 "$out.log"; failed=1; continue; }
  execs=$(sed -n 's/^execs_done *: //p' "$out/default/fuzzer_stats")
  found=("$out"/default/crashes/id:*)
  if [ -e "${found[0]}" ]; then
    mkdir -p tests/fuzz/crashes/"$t"
    cp "${found[@]}" tests/fuzz/crashes/"$t"/
    echo "fuzz_$t: ${#found[@]} crash(es) in $execs runs, kept in tests/fuzz/crashes/$t/"
    failed=1
  else
    echo "fuzz_$t: $execs runs in ${each}s, no crash"
  fi
done
exit $failed
