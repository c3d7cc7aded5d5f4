# Helpers for module files, test programs and benchmarks. Directories below
# modules/ use these and need nothing else from the top level.
#
#   nuvok_add_module(<name> SOURCES ... [LIBS ...] [OUTPUT_DIRECTORY dir])
#   nuvok_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ARGS ...]
#                  [TIMEOUT seconds] [NO_MAIN] [TESTDATA files ...])
#   nuvok_add_test_run(<test name> TARGET <executable target> [ARGS ...]
#                      [LABELS ...] [TIMEOUT seconds] [TESTDATA files ...])
#   nuvok_add_bench(<name> SOURCES ... [LIBS ...] [TESTDATA files ...])
#   nuvok_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir ...] [MAX_LEN bytes]
#                    [MALLOC_LIMIT_MB mb] [RUNS n] [DICT file])
#   nuvok_add_machine_test(<name> SYSTEM <description> [ARGS ...] [LABELS ...]
#                          [TIMEOUT seconds] [PASS_REGULAR_EXPRESSION regex]
#                          [TESTDATA files ...])
#   nuvok_test_path(<out var> <absolute path>)
#   nuvok_testdata_path(<out var> <file>)
#   nuvok_sort_sources(<prefix> [DIRECTORY dir] [EXCLUDE file names ...])
#
# TESTDATA names the outside test programs a test reads, relative to the
# outside test data folder (below): a test whose files are not all there is
# registered as skipped, with the missing files as its reason.
#
# With NUVOK_LIBRARIES_ONLY set (the native build-time tools of a cross
# build) the module, test, benchmark and fuzzer helpers add nothing.

set(NUVOK_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

set(NUVOK_TEST_SET "all" CACHE STRING
    "Tests to build and register: all, or long (only those labelled long)")
set_property(CACHE NUVOK_TEST_SET PROPERTY STRINGS all long)

# The same path as a program of this build sees it: under Wine the Unix root
# is drive Z:, and forward slashes are accepted by the Win32 file calls.
function(nuvok_test_path out path)
  if(NUVOK_WINE)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# Outside test data: public test programs by other authors, which the tests
# run but the project never holds. The folder is NUVOK_TESTDATA (this cache
# variable, else the environment variable of that name), else
# ../shared/testdata beside the source folder. What is found there is known
# at configure time: a test that needs a missing file is registered all the
# same, as skipped with the reason, so that a clone without the data runs
# every other test and says what it left out.
set(NUVOK_TESTDATA "" CACHE PATH
    "Folder of the outside test programs (empty: the environment variable NUVOK_TESTDATA, else ../shared/testdata)")
if(NOT NUVOK_TESTDATA STREQUAL "")
  set(_nuvok_testdata_from "the CMake variable NUVOK_TESTDATA")
  set(_nuvok_testdata "${NUVOK_TESTDATA}")
elseif(NOT "$ENV{NUVOK_TESTDATA}" STREQUAL "")
  set(_nuvok_testdata_from "the environment variable NUVOK_TESTDATA")
  set(_nuvok_testdata "$ENV{NUVOK_TESTDATA}")
else()
  set(_nuvok_testdata_from "../shared/testdata beside the source folder; NUVOK_TESTDATA is not set")
  set(_nuvok_testdata "${CMAKE_SOURCE_DIR}/../shared/testdata")
endif()
get_filename_component(NUVOK_TESTDATA_DIR "${_nuvok_testdata}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
if(NOT NUVOK_LIBRARIES_ONLY)
  message(STATUS "Outside test data: looked for in ${NUVOK_TESTDATA_DIR} (${_nuvok_testdata_from})")
endif()
set_property(GLOBAL PROPERTY NUVOK_TESTDATA_FOUND "")
set_property(GLOBAL PROPERTY NUVOK_TESTDATA_MISSING "")
set_property(GLOBAL PROPERTY NUVOK_TESTDATA_SKIPPED "")

# The path of an outside test file as the build's programs see it.
function(nuvok_testdata_path out file)
  nuvok_test_path(path "${NUVOK_TESTDATA_DIR}/${file}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The reason test cannot run (empty when every file of TESTDATA is there);
# the test is counted under the folder of each file, as found or missing,
# for the summary at the end.
function(_nuvok_testdata_missing out test)
  set(missing)
  set(found_groups)
  set(missing_groups)
  foreach(file IN LISTS ARGN)
    get_filename_component(group "${file}" DIRECTORY)
    if(group STREQUAL "")
      set(group "${file}")
    endif()
    if(EXISTS "${NUVOK_TESTDATA_DIR}/${file}" AND NOT IS_DIRECTORY "${NUVOK_TESTDATA_DIR}/${file}")
      list(APPEND found_groups "${group}")
    else()
      list(APPEND missing_groups "${group}")
      list(APPEND missing "${file}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found_groups)
  list(REMOVE_DUPLICATES missing_groups)
  set_property(GLOBAL APPEND PROPERTY NUVOK_TESTDATA_FOUND ${found_groups})
  set_property(GLOBAL APPEND PROPERTY NUVOK_TESTDATA_MISSING ${missing_groups})
  if(missing)
    list(JOIN missing ", " files)
    list(JOIN missing_groups ", " groups)
    set(${out} "needs the outside test data ${files}, not found in ${NUVOK_TESTDATA_DIR}" PARENT_SCOPE)
    set_property(GLOBAL APPEND PROPERTY NUVOK_TESTDATA_SKIPPED "${test}\t${groups}\t${files}")
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# A test that cannot run: ctest shows it as skipped, and its output (ctest
# -V, Testing/Temporary/LastTest.log) says why.
function(_nuvok_register_skipped test labels reason)
  add_test(NAME ${test} COMMAND "${CMAKE_COMMAND}" -E echo "skipped: ${reason}")
  set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: " LABELS "${labels};testdata")
endfunction()

# What the configure found of the outside test data, by folder, and the tests
# it registered as skipped; these go to skipped-tests.txt of the build folder
# (one "test<TAB>folders<TAB>missing files" a line), which scripts/test.sh
# reads for its summary. Called once, after every test is registered.
function(nuvok_report_testdata)
  if(NUVOK_LIBRARIES_ONLY)
    return()
  endif()
  foreach(kind FOUND MISSING)
    get_property(groups GLOBAL PROPERTY NUVOK_TESTDATA_${kind})
    set(text)
    set(seen)
    foreach(group IN LISTS groups)
      if(group IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${group}")
      set(count 0)
      foreach(other IN LISTS groups)
        if(other STREQUAL group)
          math(EXPR count "${count} + 1")
        endif()
      endforeach()
      list(APPEND text "${group} (${count})")
    endforeach()
    if(NOT text)
      set(text "none")
    endif()
    list(JOIN text ", " text)
    set(${kind} "${text}")
  endforeach()
  get_property(skipped GLOBAL PROPERTY NUVOK_TESTDATA_SKIPPED)
  list(LENGTH skipped skipped_count)
  message(STATUS "Outside test data found (tests that use it): ${FOUND}")
  if(skipped_count GREATER 0)
    message(STATUS "Outside test data missing (tests that need it): ${MISSING}")
    message(STATUS "Outside test data: ${skipped_count} tests registered as skipped; put the data in "
                   "${NUVOK_TESTDATA_DIR} or set NUVOK_TESTDATA, then configure again")
  endif()
  set(lines "")
  foreach(line IN LISTS skipped)
    string(APPEND lines "${line}\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/skipped-tests.txt" "${lines}")
endfunction()

# Sorts the *.cpp of a folder (default: the current source folder; DIRECTORY
# may name several, whose files form one set) for a library and its tests, so that every folder follows the same naming rules:
#   <prefix>_LIB        everything that is not a test or a benchmark
#   <prefix>_TESTS      *_test.cpp, except the *_win32_test.cpp
#   <prefix>_WIN_TESTS  *_win32_test.cpp
#   <prefix>_BENCHES    *_bench.cpp
# A file whose name without _test/_bench ends in _win32.cpp is left out of
# the native builds, one ending in _posix.cpp out of the Windows build; the
# files named after EXCLUDE are left out of every list.
function(nuvok_sort_sources prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DIRECTORY;EXCLUDE")
  if(NOT arg_DIRECTORY)
    set(arg_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(sources)
  foreach(dir IN LISTS arg_DIRECTORY)
    file(GLOB dir_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${dir_sources})
  endforeach()
  set(lib)
  set(tests)
  set(win_tests)
  set(benches)
  foreach(file IN LISTS sources)
    get_filename_component(name "${file}" NAME)
    if(name IN_LIST arg_EXCLUDE)
      continue()
    endif()
    string(REGEX REPLACE "_(test|bench)\\.cpp$" ".cpp" base "${name}")
    if(base MATCHES "_win32\\.cpp$" AND NOT WIN32)
      continue()
    endif()
    if(base MATCHES "_posix\\.cpp$" AND WIN32)
      continue()
    endif()
    if(name MATCHES "_win32_test\\.cpp$")
      list(APPEND win_tests "${file}")
    elseif(name MATCHES "_test\\.cpp$")
      list(APPEND tests "${file}")
    elseif(name MATCHES "_bench\\.cpp$")
      list(APPEND benches "${file}")
    else()
      list(APPEND lib "${file}")
    endif()
  endforeach()
  set(${prefix}_LIB "${lib}" PARENT_SCOPE)
  set(${prefix}_TESTS "${tests}" PARENT_SCOPE)
  set(${prefix}_WIN_TESTS "${win_tests}" PARENT_SCOPE)
  set(${prefix}_BENCHES "${benches}" PARENT_SCOPE)
endfunction()

function(nuvok_add_module name)
  if(NUVOK_LIBRARIES_ONLY)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY" "SOURCES;LIBS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "nuvok_add_module(${name}): no SOURCES")
  endif()
  if("nkcore" IN_LIST arg_LIBS)
    message(FATAL_ERROR "nuvok_add_module(${name}): module files never link the host")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${NUVOK_PROGRAM_DIR}/module/x64")
  endif()
  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE nkmod_abi ${arg_LIBS})
  # The machine runner's tests need every module file in the program folder.
  set_property(GLOBAL APPEND PROPERTY NUVOK_MODULES ${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".nkmod"
    LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    # Only what is marked dllexport leaves the DLL; without this MinGW would
    # export every symbol of a DLL that marks none.
    target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols)
  else()
    # Everything must resolve inside the module file itself.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

function(_nuvok_long_only_skip out labels)
  if(NUVOK_TEST_SET STREQUAL "long" AND NOT "long" IN_LIST labels)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(_nuvok_register_test test target labels timeout workdir)
  add_test(NAME ${test} COMMAND ${target} ${ARGN})
  if(NOT timeout)
    if("long" IN_LIST labels)
      set(timeout 1800)
    else()
      set(timeout 300)
    endif()
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout} WORKING_DIRECTORY "${workdir}")
  if(labels)
    set_tests_properties(${test} PROPERTIES LABELS "${labels}")
  endif()
  if(WIN32 AND test MATCHES "_win_tests$")
    # Tests of windows share one display: another test's window on top
    # takes their clicks and covers the pictures they read back.
    set_tests_properties(${test} PROPERTIES RUN_SERIAL ON)
  endif()
  if(NUVOK_SANITIZE)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1")
  endif()
  if(NUVOK_TSAN)
    # A report fails the test (exit code 66) instead of scrolling past.
    set_tests_properties(${test} PROPERTIES ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
  endif()
endfunction()

# Registers the test, or, when a file of testdata is missing, a skipped test
# of the same name; tests that read outside data get the label testdata.
function(_nuvok_register_test_with_data test target labels timeout workdir testdata)
  if(testdata)
    list(APPEND labels testdata)
  endif()
  _nuvok_testdata_missing(missing ${test} ${testdata})
  if(missing)
    _nuvok_register_skipped(${test} "${labels}" "${missing}")
  else()
    _nuvok_register_test(${test} ${target} "${labels}" "${timeout}" "${workdir}" ${ARGN})
  endif()
endfunction()

function(nuvok_add_test name)
  if(NUVOK_LIBRARIES_ONLY)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS;TESTDATA")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "nuvok_add_test(${name}): no SOURCES")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest)
  # Test programs of the sanitizer and Windows builds spend far longer being
  # compiled (GoogleTest's macros under optimisation) than running: -O0 builds
  # them in a third of the time, and the code they test stays optimised in
  # its own libraries. The long tests of the optimised build keep -O2.
  if(NUVOK_SANITIZE OR NUVOK_TSAN OR WIN32)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(NOT arg_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()

  # Scratch space of this test program; it exists before the program runs.
  set(tmp "${CMAKE_BINARY_DIR}/test-tmp/${name}")
  file(MAKE_DIRECTORY "${tmp}")
  add_custom_command(TARGET ${name} POST_BUILD
                     COMMAND "${CMAKE_COMMAND}" -E make_directory "${tmp}" VERBATIM)
  nuvok_test_path(src_for_test "${CMAKE_SOURCE_DIR}")
  nuvok_test_path(tmp_for_test "${tmp}")
  target_compile_definitions(${name} PRIVATE
    NUVOK_SOURCE_DIR="${src_for_test}"
    NUVOK_TEST_TMP="${tmp_for_test}")
  set_property(TARGET ${name} PROPERTY NUVOK_TEST_TMP "${tmp}")

  _nuvok_long_only_skip(skip "${arg_LABELS}")
  if(skip)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  _nuvok_register_test_with_data(${name} ${name} "${arg_LABELS}" "${arg_TIMEOUT}" "${tmp}" "${arg_TESTDATA}"
                                 ${arg_ARGS})
endfunction()

function(nuvok_add_test_run test)
  if(NUVOK_LIBRARIES_ONLY)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET;TIMEOUT" "ARGS;LABELS;TESTDATA")
  if(NOT arg_TARGET OR NOT TARGET ${arg_TARGET})
    message(FATAL_ERROR "nuvok_add_test_run(${test}): TARGET must name an executable target")
  endif()
  _nuvok_long_only_skip(skip "${arg_LABELS}")
  if(skip)
    return()
  endif()
  set_target_properties(${arg_TARGET} PROPERTIES EXCLUDE_FROM_ALL OFF)
  get_target_property(tmp ${arg_TARGET} NUVOK_TEST_TMP)
  if(NOT tmp)
    set(tmp "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  _nuvok_register_test_with_data(${test} ${arg_TARGET} "${arg_LABELS}" "${arg_TIMEOUT}" "${tmp}" "${arg_TESTDATA}"
                                 ${arg_ARGS})
endfunction()

function(nuvok_add_bench name)
  if(NUVOK_LIBRARIES_ONLY)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS;TESTDATA")
  if(NOT NUVOK_BENCHMARKS)
    return()
  endif()
  # The main of every benchmark program fails when a benchmark reported an
  # error (a missing input, a machine that does not build): Google
  # Benchmark's own main would exit with 0.
  add_executable(${name} ${arg_SOURCES} "${NUVOK_CMAKE_DIR}/benchmark_main.cpp")
  target_link_libraries(${name} PRIVATE ${arg_LIBS} benchmark::benchmark)
  # A short run only shows that the benchmark still works; test.sh runs the
  # label "bench" in the optimised build.
  _nuvok_register_test_with_data(${name}_smoke ${name} bench 120 "${CMAKE_CURRENT_BINARY_DIR}" "${arg_TESTDATA}"
                                 --benchmark_min_time=0.01)
endfunction()

# A fuzzing harness of one reader of outside input: a source that defines
# LLVMFuzzerTestOneInput (and optionally LLVMFuzzerInitialize). Its inputs
# live beside the calling CMakeLists.txt: corpus/<name>/ holds the seeds (small
# files the project makes) and regressions/<name>/ every input that once
# found a fault; CORPUS adds further folders of seeds (read, never written).
#   - fuzz build (NUVOK_FUZZ): <name>_fuzz is a libFuzzer program, built by the
#     target "fuzzers"; the test fuzz_<name> (label fuzz) runs it briefly with
#     a fixed seed (scripts/fuzz.sh --short), scripts/fuzz.sh runs campaigns.
#   - native sanitizer build: <name>_fuzz replays the seeds and regressions
#     once (test fuzz_<name>_replay), so a fixed fault stays fixed there too.
#   - Windows and long-only builds: nothing.
# MAX_LEN bounds an input (default 4096 bytes); MALLOC_LIMIT_MB is the most
# one allocation of the reader may take for such an input (default 64; the
# whole process may hold 2 GB); RUNS is the executions of the short run
# (default 20000, cut at 10 s): a few seconds' worth.
function(nuvok_add_fuzzer name)
  if(NUVOK_LIBRARIES_ONLY)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAX_LEN;MALLOC_LIMIT_MB;RUNS;DICT" "SOURCES;LIBS;CORPUS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "nuvok_add_fuzzer(${name}): no SOURCES")
  endif()
  if(WIN32 OR (NUVOK_TEST_SET STREQUAL "long" AND NOT NUVOK_FUZZ))
    return()
  endif()
  foreach(opt MAX_LEN:4096 MALLOC_LIMIT_MB:64 RUNS:20000)
    string(REPLACE ":" ";" pair "${opt}")
    list(GET pair 0 key)
    list(GET pair 1 default)
    if(NOT arg_${key})
      set(arg_${key} ${default})
    endif()
  endforeach()
  # Folders are looked for when the harness runs, so one added later counts.
  set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}" ${arg_CORPUS})
  set(regressions "${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name}")
  # The replay entry; what a harness asks of the host comes from its LIBS
  # (nkfuzzhost, abi/testhost/nkfuzzhost.h).
  set(support "${CMAKE_SOURCE_DIR}/host/core/fuzz")

  set(target ${name}_fuzz)
  if(NUVOK_FUZZ)
    add_executable(${target} EXCLUDE_FROM_ALL ${arg_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${arg_SOURCES} "${support}/replay_main.cpp")
  endif()
  target_link_libraries(${target} PRIVATE ${arg_LIBS})
  # The limit also holds for the whole heap where a harness checks it
  # (nk::fuzz::checkHeap), in the replay runs as in libFuzzer's.
  target_compile_definitions(${target} PRIVATE NUVOK_FUZZ_MALLOC_LIMIT_MB=${arg_MALLOC_LIMIT_MB})

  if(NOT NUVOK_FUZZ)
    set(tmp "${CMAKE_BINARY_DIR}/test-tmp/${target}")
    file(MAKE_DIRECTORY "${tmp}")
    _nuvok_register_test(fuzz_${name}_replay ${target} "fuzz-replay" 300 "${tmp}" ${corpus} "${regressions}")
    return()
  endif()

  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${target})
  # What scripts/fuzz.sh needs to run this harness, as shell assignments.
  string(REPLACE ";" "\" \"" corpus_words "${corpus}")
  set(dict "")
  if(arg_DICT)
    set(dict "${arg_DICT}")
  endif()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzzers/${name}.env" CONTENT
"HARNESS=\"$<TARGET_FILE:${target}>\"
MAX_LEN=${arg_MAX_LEN}
MALLOC_LIMIT_MB=${arg_MALLOC_LIMIT_MB}
RUNS=${arg_RUNS}
CORPUS=(\"${corpus_words}\")
REGRESSIONS=\"${regressions}\"
DICT=\"${dict}\"
")
  add_test(NAME fuzz_${name}
           COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/fuzz.sh" --short --no-build --build "${CMAKE_BINARY_DIR}" ${name})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# A whole machine run by the headless runner (tools/runner): nkrun builds the
# machine of SYSTEM (a description's path, converted here for the build's
# programs, or the name of one in config/) and runs it with ARGS; paths among
# ARGS go through nuvok_test_path. The test passes when nkrun exits with 0,
# or, with PASS_REGULAR_EXPRESSION, when its output matches. Labels: machine,
# and those given (long for slow ones, which run only in native-opt).
function(nuvok_add_machine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SYSTEM;TIMEOUT;PASS_REGULAR_EXPRESSION" "ARGS;LABELS;TESTDATA")
  if(NOT arg_SYSTEM)
    message(FATAL_ERROR "nuvok_add_machine_test(${name}): no SYSTEM")
  endif()
  set(labels machine ${arg_LABELS})
  _nuvok_long_only_skip(skip "${labels}")
  if(skip)
    return()
  endif()
  set(system "${arg_SYSTEM}")
  if(IS_ABSOLUTE "${system}")
    nuvok_test_path(system "${system}")
  endif()
  # Scratch space of the machine tests, their working directory.
  set(tmp "${CMAKE_BINARY_DIR}/test-tmp/machine-tests/${name}")
  file(MAKE_DIRECTORY "${tmp}")
  _nuvok_register_test_with_data(${name} nkrun "${labels}" "${arg_TIMEOUT}" "${tmp}" "${arg_TESTDATA}" "${system}"
                                 ${arg_ARGS})
  if(arg_PASS_REGULAR_EXPRESSION)
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${arg_PASS_REGULAR_EXPRESSION}")
  endif()
endfunction()
