#!/usr/bin/env bash
# Runs the fuzzing harnesses of nuvok's readers (libFuzzer, clang, ASan and
# UBSan), built in build/fuzz (configured and built first unless --no-build).
#
#   scripts/fuzz.sh [options] [harness ...]     every harness when none is named
#
# A campaign (the default) runs each harness for --seconds (default 300) on
# one core, --jobs of them at a time (default 1). It keeps what it learns in
# build/fuzz/campaign/<harness>/ (the next campaign starts from there) and
# writes every input that finds a fault to build/fuzz/findings/<harness>/.
# At the end it prints the executions per harness and exits non-zero when a
# harness found a fault (crash, sanitizer report, leak, timeout, or an
# allocation above the harness's limit).
#
# Options:
#   --seconds N    time per harness (campaign)
#   --jobs N       harnesses run at once, each on one core
#   --seed N       libFuzzer's random seed (default: a new one each run)
#   --short        the test suite's run: seed 1, the harness's fixed number
#                  of executions (at most 10 s), from an empty scratch corpus
#   --build DIR    the fuzz build (default build/fuzz)
#   --no-build     neither configure nor build
#   --list         print the harnesses and exit
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/fuzz
seconds=300
jobs=1
seed=
short=0
do_build=1
list=0
names=()
while (($#)); do
    case $1 in
        --seconds) seconds=$2; shift ;;
        --jobs) jobs=$2; shift ;;
        --seed) seed=$2; shift ;;
        --short) short=1 ;;
        --build) build=$2; shift ;;
        --no-build) do_build=0 ;;
        --list) list=1 ;;
        -h | --help) sed -n '2,25p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
        *) names+=("$1") ;;
    esac
    shift
done

# Absolute: a harness's host makes its program folder the current one.
build=$(realpath -m "$build")
if ((do_build)); then
    launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE=Debug -DNUVOK_FUZZ=ON >/dev/null
    cmake --build "$build" --target fuzzers -j "${NUVOK_JOBS:-$(nproc)}"
fi

if ((${#names[@]} == 0)); then
    for env in "$build"/fuzzers/*.env; do
        [[ -f $env ]] || { echo "fuzz.sh: no harnesses in $build/fuzzers" >&2; exit 1; }
        names+=("$(basename "$env" .env)")
    done
fi
if ((list)); then
    printf '%s\n' "${names[@]}"
    exit 0
fi

# The harnesses' program folders go to memory where it can be had: the
# readers replace files safely, which waits for a disk but not for memory.
if [[ -z ${NUVOK_FUZZ_KEEP_TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
    export TMPDIR=/dev/shm
fi

# Runs one harness; its output goes to $log.
run_one() {
    local name=$1 log=$2
    local HARNESS MAX_LEN MALLOC_LIMIT_MB RUNS CORPUS REGRESSIONS DICT
    # shellcheck disable=SC1090 # written by nuvok_add_fuzzer
    source "$build/fuzzers/$name.env"
    local dirs=() options=() work findings d
    if ((short)); then
        work=$build/fuzz-tmp/$name
        findings=$build/fuzz-tmp/$name-findings
        rm -rf "$work" "$findings"
        options=(-seed=1 -runs="$RUNS" -max_total_time=10 -timeout=60)
    else
        work=$build/campaign/$name
        findings=$build/findings/$name
        options=(-max_total_time="$seconds" -timeout=10)
        if [[ -n $seed ]]; then options+=(-seed="$seed"); fi
    fi
    mkdir -p "$work" "$findings"
    dirs=("$work")
    for d in "${CORPUS[@]}" "$REGRESSIONS"; do
        if [[ -n $d && -d $d ]]; then dirs+=("$d"); fi
    done
    if [[ -n $DICT ]]; then options+=(-dict="$DICT"); fi
    # One allocation above the harness's limit is a finding; the process as
    # a whole (with the sanitizers' own memory) may take 2 GB.
    "$HARNESS" "${options[@]}" -max_len="$MAX_LEN" -malloc_limit_mb="$MALLOC_LIMIT_MB" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "${dirs[@]}" >"$log" 2>&1
}

summary() {
    local name=$1 log=$2 rc=$3
    local runs time found
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    found=$(grep -E -c '^(==[0-9]+==ERROR|.*runtime error:|==[0-9]+== ERROR: libFuzzer)|check failed' "$log" || true)
    printf '%-12s %12s executions %6s s  %s\n' "$name" "${runs:-?}" "${time:-?}" \
        "$( ((rc == 0)) && echo ok || echo "FAULT (exit $rc, $found reports; see $log)")"
}

logs=$build/fuzz-logs
mkdir -p "$logs"
failed=0
declare -A pids=()
results=()
for name in "${names[@]}"; do
    [[ -f $build/fuzzers/$name.env ]] || { echo "fuzz.sh: no harness $name" >&2; exit 2; }
    log=$logs/$name.log
    if ((short)); then log=$logs/$name-short.log; fi
    if ((jobs <= 1 || short)); then
        rc=0
        run_one "$name" "$log" || rc=$?
        if ((short)); then cat "$log"; fi
        results+=("$(summary "$name" "$log" "$rc")")
        ((rc == 0)) || failed=1
    else
        while :; do
            running=0
            for pid in "${pids[@]}"; do
                if kill -0 "$pid" 2>/dev/null; then running=$((running + 1)); fi
            done
            if ((running < jobs)); then break; fi
            sleep 1
        done
        run_one "$name" "$log" &
        pids[$name]=$!
    fi
done
for name in "${!pids[@]}"; do
    rc=0
    wait "${pids[$name]}" || rc=$?
    results+=("$(summary "$name" "$logs/$name.log" "$rc")")
    ((rc == 0)) || failed=1
done

echo
printf '%s\n' "${results[@]}" | sort
exit "$failed"
