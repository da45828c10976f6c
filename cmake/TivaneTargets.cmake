# Helpers: one function per kind of target, so every target gets the same
# warnings, sanitizer flags and layout.

set(TIVANE_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(TIVANE_WERROR)
  list(APPEND TIVANE_WARNINGS -Werror)
endif()

# Sources are compiled in unity batches: several sources of one folder of one
# target in one generated translation unit, which parses the headers they
# share once (a batch of twelve separation test sources costs 2.5 to 3 times
# less compile time than the sources one by one). File-local names must
# therefore differ within a target: within a test executable, and within a
# whole library (so that adding a source, which moves later sources into other
# batches, never brings two of them together).
# Test batches are on by default. Library batches are on in the test command
# (scripts/run-tests.sh) and off by default: in the edit loop a batch of
# optimised library sources recompiles as a whole.
option(TIVANE_UNITY_TESTS "Compile the sources of each test executable in unity batches" ON)
set(TIVANE_UNITY_TESTS_BATCH 16 CACHE STRING "Test sources per unity batch")
option(TIVANE_UNITY_LIBRARIES "Compile the sources of each library in unity batches" OFF)
set(TIVANE_UNITY_LIBRARIES_BATCH 8 CACHE STRING "Library sources per unity batch")

# Headers that nearly every source parses (GoogleTest, Boost.Signals2 through
# the event headers, the common standard headers) can be precompiled twice per
# build: once for the libraries and once for the tests, each shared by every
# target of its kind (a precompiled header is some 170 MB). Off by default:
# on our build machines, mapping the header into every compile costs as much
# system time as it saves parsing.
option(TIVANE_PCH "Precompile the common headers shared by the test and library targets" OFF)
set(TIVANE_COMMON_PCH
  <algorithm> <array> <cstdint> <cstring> <functional> <map> <memory> <optional>
  <set> <string> <string_view> <unordered_map> <vector> <boost/signals2/signal.hpp>)
set(TIVANE_TEST_PCH ${TIVANE_COMMON_PCH} <filesystem> <fstream> <gtest/gtest.h>)

# Links go through LLVM's lld where the compiler driver can use it: it links
# the test executables and shared libraries in half the time of the GNU
# linker (Debian's lld package; the GNU linker when it is missing).
option(TIVANE_LLD "Link with lld when it is installed" ON)
if(TIVANE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TIVANE_HAVE_LLD)
  if(TIVANE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(TIVANE_BUILD_FUZZ)
  # Coverage for libFuzzer in every library, with the sanitizers fuzzing needs.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TIVANE_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 instrumented with the sanitizers reports uninitialised values
    # inside Boost.Signals2 and Boost.Optional that are not there.
    list(APPEND TIVANE_WARNINGS -Wno-maybe-uninitialized)
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Undefined behaviour stops the test at an illegal instruction, which
    # AddressSanitizer reports with the stack of the faulty line
    # (ASAN_OPTIONS=handle_sigill=1, as scripts/run-tests.sh sets). The
    # runtime's reports would need a record with addresses for every check:
    # two thirds of the addresses the loader rewrites when a test starts and
    # of the data LeakSanitizer scans when it ends, paid by every test.
    add_compile_options(-fsanitize-undefined-trap-on-error)
  else()
    # clang traps the same way. Its check of a call through a function
    # pointer is left out: trapping, it compares the callee's type by the
    # address of its type record, and with hidden visibility every shared
    # object holds its own record, so each call into a module's entry point
    # looked up by name (the sample host's commands) would trap.
    add_compile_options(-fsanitize-trap=undefined -fno-sanitize=function)
  endif()
  add_link_options(-fsanitize=address)
  # The sanitizer build looks for faults, not speed: -O1 keeps the
  # instrumented code fast enough, and line tables are all the sanitizers'
  # stack traces need. A third less compile time than -O2 -g.
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# tivane_sanitizer_executable(<target>): in the sanitizer build, an executable
# allocates the zero-filled data of its modules before it starts, so that the
# leak scan at its end does not fault it in page by page (see the source). The
# source is compiled once for every executable.
function(tivane_sanitizer_executable target)
  if(NOT TIVANE_SANITIZE)
    return()
  endif()
  if(NOT TARGET tivane_sanitizer_zero_pages)
    add_library(tivane_sanitizer_zero_pages OBJECT
                ${PROJECT_SOURCE_DIR}/cmake/sanitizer_zero_pages.cpp)
    target_compile_options(tivane_sanitizer_zero_pages PRIVATE ${TIVANE_WARNINGS})
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:tivane_sanitizer_zero_pages>)
endfunction()

# The link option that makes a shared library or module name every library
# it takes a symbol from. clang links its fuzzing and sanitizer run-times into
# the executable only, so there a shared library leaves their symbols
# undefined and the check is off.
set(TIVANE_SHARED_LINK_CHECK -Wl,--no-undefined)
if(TIVANE_BUILD_FUZZ OR (TIVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  set(TIVANE_SHARED_LINK_CHECK)
endif()

# tivane_add_library(<name>
#     SOURCES <files...>
#     [UNBATCHED <files...>]
#     [PUBLIC_DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#
# Builds <name>_obj, an OBJECT library compiled once with hidden visibility and
# the public include folder ${CMAKE_CURRENT_SOURCE_DIR}/include, and the shared
# library <name> linked from it. Unit tests and fuzzers link <name>_obj to reach
# internals; everything else links the shared library, so that process-wide
# state exists once. UNBATCHED sources, also listed in SOURCES, keep a compile
# of their own when the library is batched.
function(tivane_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;UNBATCHED;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  set(sources ${ARG_SOURCES})
  if(TIVANE_UNITY_LIBRARIES)
    _tivane_unity_batches(${name} sources ${TIVANE_UNITY_LIBRARIES_BATCH} ${ARG_UNBATCHED})
  endif()
  add_library(${name}_obj OBJECT ${sources})
  target_include_directories(${name}_obj PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name}_obj PRIVATE ${TIVANE_WARNINGS})
  target_link_libraries(${name}_obj PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(TIVANE_UNITY_LIBRARIES)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # In a batch no source is the main file: g++ would report every type
      # that holds one of the source's file-local types.
      target_compile_options(${name}_obj PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(TIVANE_PCH)
    _tivane_library_pch_host()
    target_precompile_headers(${name}_obj REUSE_FROM tivane_library_pch)
  endif()
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>)
  # Every shared library carries the project's version (cmake/TivaneInstall.cmake
  # installs them).
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${TIVANE_SOVERSION})
  set_property(GLOBAL APPEND PROPERTY TIVANE_SHARED_LIBRARIES ${name})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_link_options(${name} PRIVATE ${TIVANE_SHARED_LINK_CHECK})
endfunction()

# The target that builds the libraries' shared precompiled header: an object
# library compiled with exactly the libraries' flags (a precompiled header is
# only used under the flags it was built with).
function(_tivane_library_pch_host)
  if(TARGET tivane_library_pch)
    return()
  endif()
  add_library(tivane_library_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
  target_compile_options(tivane_library_pch PRIVATE ${TIVANE_WARNINGS})
  target_link_libraries(tivane_library_pch PRIVATE Boost::headers)
  target_precompile_headers(tivane_library_pch PRIVATE ${TIVANE_COMMON_PCH})
endfunction()

# Compile options every test executable shares, and so the test precompiled
# header's host as well.
function(_tivane_test_compile_options name)
  target_compile_options(${name} PRIVATE ${TIVANE_WARNINGS})
  # The test code itself is not optimised and carries no more debug
  # information than line tables (enough for sanitizer stacks); the libraries
  # under test keep the build's own flags. The time of a test is spent in the
  # libraries, while optimising the test code costs a quarter more compile
  # time in the Release build and a third more under the sanitizers.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O0>
                                         $<$<CONFIG:RelWithDebInfo>:-O0 -g1>)
  if(TIVANE_SANITIZE)
    # The test code runs under AddressSanitizer but without UBSan's checks:
    # they would double its compile time and check only the tests' own
    # arithmetic. Nor does it poison each block's locals when the block ends:
    # at -O0 that costs an eighth of its compile time, and it would catch only
    # the address of a test's local used after its block, while the test
    # function still runs. The libraries under test keep every check.
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined
                                           -fno-sanitize-address-use-after-scope)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 with optimisation reports std::string copies as out of bounds or as
    # overflowing their destination where they do neither.
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
    # In a unity batch no test source is the main file, so g++ reports every
    # test whose fixture lives in the source's anonymous namespace.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The executable that builds the tests' shared precompiled header; it is an
# executable so that it is compiled as position-independent executable code,
# like the tests.
function(_tivane_test_pch_host)
  if(TARGET tivane_test_pch)
    return()
  endif()
  add_executable(tivane_test_pch ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
  _tivane_test_compile_options(tivane_test_pch)
  target_link_libraries(tivane_test_pch PRIVATE Boost::headers GTest::gtest GTest::gmock
                                                GTest::gtest_main)
  target_precompile_headers(tivane_test_pch PRIVATE ${TIVANE_TEST_PCH})
endfunction()

# Replaces the list named `out_var` by unity batches of the sources of `name`:
# generated sources of at most `size` includes each, every batch within one
# folder, named for its folder (so that a source added to one folder moves no
# source of another into a new batch). The includes name the sources relative
# to the checkout (which is on the target's include path), so that a second
# checkout compiles the same batches and hits the compiler cache (CMake's own
# unity sources include absolute paths). Sources named after `size`, fuzz
# targets compiled into their replay tests and what is not C++ source keep a
# compile of their own.
function(_tivane_unity_batches name out_var size)
  set(unbatched)
  foreach(source IN LISTS ARGN)
    get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND unbatched ${absolute})
  endforeach()
  set(result)
  set(content "")
  set(taken 0)
  set(folder "")
  foreach(source IN LISTS ${out_var})
    get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(source MATCHES "/fuzz/" OR NOT absolute MATCHES "\\.cpp$" OR absolute IN_LIST unbatched)
      list(APPEND result ${source})
      continue()
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${absolute})
    get_filename_component(sourceFolder ${relative} DIRECTORY)
    if(taken GREATER 0 AND (NOT sourceFolder STREQUAL folder OR taken EQUAL size))
      _tivane_write_batch()
    endif()
    set(folder ${sourceFolder})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR taken "${taken} + 1")
  endforeach()
  if(taken GREATER 0)
    _tivane_write_batch()
  endif()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# Writes the batch gathered in `content` for the sources of `folder`, the next
# of that folder, and appends it to `result`.
macro(_tivane_write_batch)
  string(MAKE_C_IDENTIFIER "${folder}" _folderId)
  if(NOT DEFINED _batchIndex_${_folderId})
    set(_batchIndex_${_folderId} 0)
  endif()
  set(_batch ${CMAKE_CURRENT_BINARY_DIR}/${name}_${_folderId}_${_batchIndex_${_folderId}}.cpp)
  # Written only when its text changes, so a new configure rebuilds nothing.
  file(CONFIGURE OUTPUT ${_batch} CONTENT "${content}" @ONLY)
  list(APPEND result ${_batch})
  math(EXPR _batchIndex_${_folderId} "${_batchIndex_${_folderId}} + 1")
  set(content "")
  set(taken 0)
endmacro()

# tivane_add_test(<name> SOURCES <files...> [FUZZERS <names...>] LIBS <targets...>)
# One GoogleTest executable; every test in it becomes its own ctest entry and
# runs in its own process (the libraries keep process-wide state).
# FUZZERS names fuzz targets (fuzz/<name>.cpp) whose replay tests are among
# the sources: each is compiled in with its entry point renamed
# <name>_TestOneInput, so that one executable holds several of them.
function(tivane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;FUZZERS;LIBS" ${ARGN})
  # The suite's folders go into one generated source (see
  # tests/support/test_paths.h), not onto every compile line: a second
  # checkout of the same commit then compiles its tests from the cache.
  set(paths ${CMAKE_CURRENT_BINARY_DIR}/${name}_paths.cpp)
  set(TIVANE_SUITE_DATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/data)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/test_paths.cpp.in ${paths} @ONLY)
  set(sources ${ARG_SOURCES})
  if(TIVANE_UNITY_TESTS)
    _tivane_unity_batches(${name} sources ${TIVANE_UNITY_TESTS_BATCH})
  endif()
  if(TIVANE_UNITY_TESTS AND ARG_FUZZERS)
    # The fuzz targets of one executable are compiled in one batch of their
    # own, each between the definition and the removal of its entry point's
    # new name: they parse the same library headers, which then cost one
    # compile instead of one per target.
    set(content "")
    foreach(fuzzer IN LISTS ARG_FUZZERS)
      string(APPEND content "#define LLVMFuzzerTestOneInput ${fuzzer}_TestOneInput\n"
                            "#include \"fuzz/${fuzzer}.cpp\"\n"
                            "#undef LLVMFuzzerTestOneInput\n")
    endforeach()
    set(fuzzBatch ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz_targets.cpp)
    file(CONFIGURE OUTPUT ${fuzzBatch} CONTENT "${content}" @ONLY)
    list(APPEND sources ${fuzzBatch})
  else()
    foreach(fuzzer IN LISTS ARG_FUZZERS)
      set(fuzzerSource ${PROJECT_SOURCE_DIR}/fuzz/${fuzzer}.cpp)
      set_source_files_properties(${fuzzerSource} PROPERTIES
        COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=${fuzzer}_TestOneInput)
      list(APPEND sources ${fuzzerSource})
    endforeach()
  endif()
  add_executable(${name} ${sources} ${paths})
  tivane_sanitizer_executable(${name})
  _tivane_test_compile_options(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Every test starts its executable anew, and most tests link the libraries'
  # objects in: as a position-independent executable, the loader first
  # rewrites some 900,000 addresses of a kernel test's data, a fifth of the
  # page faults of a short test under AddressSanitizer. A fixed-address
  # executable starts with them already resolved.
  target_link_options(${name} PRIVATE -no-pie)
  if(TIVANE_PCH)
    _tivane_test_pch_host()
    target_precompile_headers(${name} REUSE_FROM tivane_test_pch)
  endif()
  # Listing the tests can take long on a loaded machine: 60 s before ctest
  # gives up on it (the default 5 s left whole programs unrun).
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT 300)
endfunction()

# tivane_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
function(tivane_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TIVANE_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# tivane_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target built with clang when TIVANE_BUILD_FUZZ is on, with the
# same warnings as everything else.
function(tivane_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TIVANE_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
