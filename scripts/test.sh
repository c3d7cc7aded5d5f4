#!/usr/bin/env bash
# Builds nuvok five ways and runs its tests:
#   build/native      g++, -O1 -g, AddressSanitizer + UBSan: every test not labelled long
#   build/native-opt  g++, -O2: the tests labelled long and a short run of each benchmark
#   build/fuzz        clang, libFuzzer + ASan + UBSan: a short run of each fuzzing harness
#   build/tsan        g++, -O1 -g, ThreadSanitizer: every test not labelled long
#   build/windows     MinGW-w64, -O2 with asserts: every test not labelled long, under Wine
#
# Options:
#   --native-only    only the four native builds
#   --windows-only   only the Windows build
#   --no-tsan        leave out the ThreadSanitizer build
#   --no-install     install no Debian packages and change no apt sources
# Environment: NUVOK_JOBS sets the number of parallel jobs (default: every core).
# Exits non-zero when any step fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

usage() {
    sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

want_native=1
want_windows=1
want_tsan=1
want_install=1
for arg in "$@"; do
    case $arg in
        --native-only) want_windows=0 ;;
        --windows-only) want_native=0 ;;
        --no-tsan) want_tsan=0 ;;
        --no-install) want_install=0 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "test.sh: unknown option $arg" >&2; usage >&2; exit 2 ;;
    esac
done
if ((!want_native && !want_windows)); then
    echo "test.sh: --native-only and --windows-only exclude each other" >&2
    exit 2
fi

# NUVOK_JOBS caps the parallel jobs (several checkouts building on one machine).
jobs=${NUVOK_JOBS:-$(nproc)}
build=$root/build
logs=$build/logs
mkdir -p "$logs"
rm -f "$logs"/ctest-*.log
# Each GoogleTest program writes its results (XML, one file a run) into
# gtest-<build>-<tests>/: the summary lists the tests that skipped
# themselves inside a program, with their reasons, from them.
rm -rf "$logs"/gtest-*

# The packages and the zlib sources, shared with run.sh.
# shellcheck source=scripts/deps.sh
source "$root/scripts/deps.sh"

# Steps ----------------------------------------------------------------------

summary=()
failures=0

# Runs one step in a subshell with errexit in force and records its time.
step() {
    local name=$1
    shift
    local start=$SECONDS rc
    echo
    echo "==> $name"
    set +e
    (set -e; "$@")
    rc=$?
    set -e
    local status=ok
    if ((rc != 0)); then
        status="FAILED ($rc)"
        failures=$((failures + 1))
    fi
    summary+=("$(printf '%-40s %-12s %5ds' "$name" "$status" $((SECONDS - start)))")
    return $rc
}

install_packages() {
    nuvok_install_packages
}

fetch_zlib_source() {
    nuvok_fetch_zlib_source "$build" "$want_install"
}

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$build/$dir" -G Ninja "${launcher[@]}" "$@"
    cmake --build "$build/$dir" -j "$jobs"
}

configure_fuzz() {
    CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" -G Ninja "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE=Debug -DNUVOK_FUZZ=ON
    cmake --build "$build/fuzz" --target fuzzers -j "$jobs"
}

# ctest's own summary lines are kept for the totals at the end.
run_ctest() {
    local dir=$1 log=$logs/ctest-$1-$2.log results=$logs/gtest-$1-$2
    shift 2
    mkdir -p "$results"
    # A step's status must show its failures: the callers run it under
    # "|| true", where errexit does not reach into the function.
    local rc
    GTEST_OUTPUT="xml:$results/" ctest --test-dir "$build/$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    if ! grep -q 'tests passed' "$log"; then
        echo "(no tests to run here yet: ctest $*)"
    fi
    return "$rc"
}

windows_tests() {
    local wine_run=$root/scripts/wine-run.sh log=$logs/ctest-windows-tests.log results=$logs/gtest-windows-tests
    mkdir -p "$results"
    # The test programs are Windows programs: the folder as Wine names it.
    export GTEST_OUTPUT="xml:Z:$results/"
    # One X display for the whole run; the Wine server ends before it does
    # (it also ends a server left from an earlier run, whose display is gone).
    # shellcheck disable=SC2016 # expanded by the inner shell
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        wine_run=$1 log=$2
        shift 2
        "$wine_run" --stop-server
        "$@" 2>&1 | tee "$log"
        rc=${PIPESTATUS[0]}
        "$wine_run" --stop-server
        exit "$rc"' _ "$wine_run" "$log" \
        ctest --test-dir "$build/windows" --output-on-failure -j "$jobs" -LE long --no-tests=error
}

# Main -----------------------------------------------------------------------

total_start=$SECONDS
if ((want_install)); then
    step "install Debian packages" install_packages || true
fi

if ((want_native)); then
    if step "native-opt: configure and build" configure_and_build native-opt \
            -DCMAKE_BUILD_TYPE=Release -DNUVOK_TEST_SET=long -DNUVOK_BENCHMARKS=ON; then
        step "native-opt: long tests" run_ctest native-opt long -L long --no-tests=ignore || true
        step "native-opt: benchmark smoke run" run_ctest native-opt bench -L bench --no-tests=ignore || true
    fi
    if step "native (sanitizers): configure and build" configure_and_build native \
            -DCMAKE_BUILD_TYPE=Debug -DNUVOK_SANITIZE=ON; then
        step "native (sanitizers): tests" run_ctest native tests -LE long --no-tests=error || true
    fi
    # The fuzzing harnesses: built alone (target fuzzers), each run for a few
    # seconds with a fixed seed from its seeds and regression inputs.
    if step "fuzz: configure and build" configure_fuzz; then
        step "fuzz: short runs" run_ctest fuzz short -L fuzz --no-tests=error || true
    fi
    # Races between the machine thread and the threads around it.
    if ((want_tsan)) && step "tsan: configure and build" configure_and_build tsan \
            -DCMAKE_BUILD_TYPE=Debug -DNUVOK_TSAN=ON; then
        step "tsan: tests" run_ctest tsan tests -LE long --no-tests=error || true
    fi
fi

if ((want_windows)); then
    mapfile -t windows_options < <(nuvok_windows_cmake_options "$root" "$build")
    if step "windows: fetch zlib sources (minizip)" fetch_zlib_source &&
       step "windows: configure and build" configure_and_build windows "${windows_options[@]}"; then
        step "windows: tests under Wine + Xvfb" windows_tests || true
    fi
fi

# Summary --------------------------------------------------------------------

# The tests that GoogleTest programs skipped themselves, from their XML
# result files under the given folder: one line each, "build, program: Suite.Test:
# reason", the reason being the message given to GTEST_SKIP.
gtest_skips() {
    python3 - "$1" <<'PYTHON'
import glob, os, re, sys
import xml.etree.ElementTree as ElementTree

for path in sorted(glob.glob(os.path.join(sys.argv[1], "gtest-*", "*.xml"))):
    build = os.path.basename(os.path.dirname(path))[len("gtest-"):]
    build = build.rsplit("-", 1)[0]
    program = re.sub(r"(_\d+)?\.xml$", "", os.path.basename(path))
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError:
        continue
    for case in root.iter("testcase"):
        skipped = case.find("skipped")
        if skipped is None:
            continue
        # The message is "file:line", "Skipped" and then the reason, each on
        # lines of its own.
        lines = [line.strip() for line in (skipped.get("message") or "").splitlines()][1:]
        if lines and lines[0] == "Skipped":
            lines = lines[1:]
        reason = " ".join(line for line in lines if line) or "(no reason given)"
        print("%s, %s: %s.%s: %s" % (build, program, case.get("classname"), case.get("name"), reason))
PYTHON
}

passed=0
failed=0
skipped=0
skip_lines=()
for log in "$logs"/ctest-*.log; do
    [[ -f $log ]] || continue
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    fi
    # ctest counts a skipped test among those that passed; its list of
    # tests that did not run names them. The build's skipped-tests.txt
    # gives the folders of the outside test files each one lacks.
    name=$(basename "$log" .log)
    name=${name#ctest-}
    dir=${name%-*}
    mapfile -t names < <(sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\) (Skipped)$/\1/p' "$log")
    ((${#names[@]})) || continue
    skipped=$((skipped + ${#names[@]}))
    passed=$((passed - ${#names[@]}))
    declare -A by_reason=()
    reasons=()
    for test_name in "${names[@]}"; do
        # One line per folder of missing files.
        reason=$(awk -F '\t' -v t="$test_name" '$1 == t { print $2 }' "$build/$dir/skipped-tests.txt" 2>/dev/null)
        [[ -n $reason ]] || reason="(no reason recorded)"
        [[ -v by_reason[$reason] ]] || reasons+=("$reason")
        by_reason[$reason]+=" $test_name"
    done
    for reason in "${reasons[@]}"; do
        skip_lines+=("  $dir, no outside test data $reason:${by_reason[$reason]}")
    done
    unset by_reason
done

echo
echo "==> summary ($jobs jobs)"
printf '%s\n' "${summary[@]}"
printf '%-40s %-12s %5ds\n' "total" "" $((SECONDS - total_start))
if ((failures)); then
    echo "$failures step(s) failed"
fi
# Tests a program skipped itself (GTEST_SKIP) count as passed for ctest:
# their programs' result files name them with the reason each gave.
mapfile -t inner_lines < <(gtest_skips "$logs")
inner=${#inner_lines[@]}
passed=$((passed - inner))
echo "tests: $passed passed, $failed failed, $skipped skipped, $inner skipped inside their test programs"
if ((skipped)); then
    echo "skipped tests (ctest's \"Skipped\"; the configure log says where the outside test data was looked for):"
    printf '%s\n' "${skip_lines[@]}" | fold -s -w 120 | sed '2,$s/^\([^ ]\)/      \1/'
fi
if ((inner)); then
    echo "tests skipped inside their test programs (build, program: test: the reason it gave):"
    # Each entry at two spaces, the lines fold wraps it onto further in.
    printf '  %s\n' "${inner_lines[@]}" | fold -s -w 120 | sed '2,$s/^\([^ ]\)/      \1/'
fi
((failures == 0 && failed == 0))
