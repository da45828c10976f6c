# Sourced by the scripts that configure a build, after they set $root:
# tivane_cache_flags holds the CMake arguments that put ccache in front of the
# compilers when it is installed, with the checkout as its base folder (so
# that another checkout of the same commit hits the same cache entries), and
# empty launchers when it is not (the value stays in CMakeCache.txt, so a
# build folder configured with ccache forgets it once ccache is gone).
# The cache itself stays in ccache's default folder with its default bound.
# Depend mode hashes the headers the compiler lists (-MD, which Ninja asks
# for) instead of running the preprocessor a second time on every miss: a
# cold build costs some 10 % less compile time.
if command -v ccache >/dev/null 2>&1; then
  tivane_launcher="env;CCACHE_BASEDIR=$root;CCACHE_DEPEND=1;ccache"
else
  tivane_launcher=""
fi
tivane_cache_flags=("-DCMAKE_C_COMPILER_LAUNCHER=$tivane_launcher"
                    "-DCMAKE_CXX_COMPILER_LAUNCHER=$tivane_launcher")

# The settings of the libraries that the test command and the sample host's
# build share (the Release build of scripts/run-tests.sh): with the same
# flags and unity batches, the objects one of them compiled come from the
# cache for the other.
tivane_library_flags=(-DTIVANE_WERROR=ON -DTIVANE_BUILD_BENCH=OFF -DTIVANE_UNITY_LIBRARIES=ON)

# The compiler of the test command's builds (Release and sanitizer) and of
# the sample host's: clang where it is installed (the test command installs
# it), which compiles a test source in about half the time of g++, an
# optimised library source in two thirds and an instrumented one in three
# fifths; g++ otherwise.
tivane_compiler_flags=()
if command -v clang++ >/dev/null 2>&1 && command -v clang >/dev/null 2>&1; then
  tivane_compiler_flags=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi

# Forgets the configuration of a build folder made with another compiler:
# CMake, told of a new compiler, deletes its cache and configures anew
# without the other settings of the same command line (warnings as errors
# among them).
tivane_forget_other_compiler() {
  local cache="$1/CMakeCache.txt"
  [ ${#tivane_compiler_flags[@]} -gt 0 ] && [ -f "$cache" ] || return 0
  if ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$cache"; then
    echo "=== $1 was configured with another compiler: configuring it anew"
    rm -rf "$cache" "$1/CMakeFiles"
  fi
}

# The environment of every build step: glibc's allocator asks the system for
# transparent huge pages for its heap (glibc.malloc.hugetlb=1). A compile
# touches some hundreds of megabytes; on a virtual machine, where each page
# fault is dear, taking them in 2 MiB pages instead of 4 KiB ones took a fifth
# off the compile of a library batch. Where the system gives huge pages to
# every process, or to none, the setting changes nothing. The tests and the
# benchmarks run without it, as a host would.
tivane_build_env=("GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1")
