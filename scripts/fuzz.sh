#!/usr/bin/env bash
# Fuzzes every parser: builds the targets of fuzz/ with clang, libFuzzer,
# AddressSanitizer and UBSan into build-fuzz/ (or $VELMORA_FUZZ_BUILD_DIR) and
# runs each for SECONDS (default 60), one after another.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 600 ini xlsx
#
# Seeds come from fuzz/corpus/<target> and stay as they are; what the fuzzer
# adds goes to build-fuzz/corpus/<target>, out of git. Inputs that fail are
# saved under build-fuzz/findings/<target>/ and the script then exits 1: mend
# the fault and add the input to fuzz/corpus/<target>, where the corpus
# regression test of scripts/test.sh keeps it mended.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
(($# > 0)) && shift
build=${VELMORA_FUZZ_BUILD_DIR:-$top/build-fuzz}

"$top/scripts/install-deps.sh"
"$top/scripts/install-deps.sh" "$top/scripts/fuzz-packages.txt"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
targets=("$@")
if ((${#targets[@]})); then
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
else
  cmake --build "$build" -j"$(nproc)" --target fuzz_targets
  mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -executable -name 'fuzz_*' -printf '%f\n' |
    sed 's/^fuzz_//' | sort)
fi

export VELMORA_XLS_READER="$build/app/velmora-xls-reader"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
mkdir -p "$build/logs"
failed=()
printf '%-16s %8s %12s %8s %8s %8s  %s\n' target seconds executions cov ft findings 
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$findings"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/")
  [[ -f "$top/fuzz/dict/$target.dict" ]] && options+=(-dict="$top/fuzz/dict/$target.dict")
  started=$SECONDS
  status=0
  "$build/fuzz/fuzz_$target" "${options[@]}" "$corpus" "$top/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 | awk '{print $2, $4}')
  count=$(find "$findings" -type f | wc -l)
  read -r cov ft <<<"${coverage:-? ?}"
  printf '%-16s %8s %12s %8s %8s %8s  %s\n' "$target" $((SECONDS - started)) "${executions:-?}" "$cov" "$ft" \
    "$count" "$( ((status)) && echo "exit $status, see $log" )"
  ((status == 0 && count == 0)) || failed+=("$target")
done
if ((${#failed[@]})); then
  echo "Findings in: ${failed[*]} (inputs under $build/findings/)" >&2
  exit 1
fi
