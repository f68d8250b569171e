#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for the given number of seconds (default 60) on a scratch copy of its seed
# corpus. Prints the executions and the outcome per target; exits non-zero when any target
# found a crash (the input is kept in build-fuzz/artifacts/).
#
#   scripts/fuzz.sh [seconds]        KELVO_FUZZ_BUILD=<dir> overrides the build directory.
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: $0 [seconds per target, default 60]" >&2
    exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVO_FUZZ_BUILD:-$root/build-fuzz}"
targets=(fuzz_kwp_query fuzz_table_file fuzz_hexstring fuzz_stored_codes fuzz_records
         fuzz_recording fuzz_recording_header fuzz_elm_answer fuzz_recording_line
         fuzz_markers_file)

"$root/scripts/deps.sh"
missing=()
for p in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# Debug keeps Qt's own index checks on; fuzz/CMakeLists.txt optimises the fuzzed code anyway.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DKELVO_FUZZ=ON -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelvo_fuzz

artifacts="$build/artifacts"
scratch="$build/fuzz-runs"
mkdir -p "$artifacts"
rm -rf "$scratch"
mkdir -p "$scratch"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
summary=()
for t in "${targets[@]}"; do
    corpus="$scratch/$t"
    mkdir -p "$corpus"
    cp "$root/fuzz/corpus/$t/"* "$corpus/"
    log="$scratch/$t.log"
    echo "== $t: ${seconds} s"
    status=0
    "$build/fuzz/$t" "$corpus" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 \
        -artifact_prefix="$artifacts/$t-" >"$log" 2>&1 || status=$?
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    if [ "$status" -eq 0 ]; then
        result="no crash"
    else
        failed=1
        found="$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)"
        result="CRASH (exit $status)${found:+, input $found}"
        grep -m 4 -E 'ERROR|ASSERT|runtime error|SUMMARY' "$log" | sed 's/^/   /' || true
        echo "   full log: $log"
    fi
    summary+=("$(printf '%-22s %12s executions  %s' "$t" "${execs:-?}" "$result")")
done

echo
echo "Fuzzing, ${seconds} s per target:"
printf '  %s\n' "${summary[@]}"
exit "$failed"
