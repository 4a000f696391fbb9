# The two commands of the README. Both install what the build needs first.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# With a budget (seconds for the whole fuzz run), each target's time is the budget's share over the
# targets and the jobs, between a floor scripts/fuzz sets and FUZZ_SECONDS.
FUZZ_BUDGET ?=

.PHONY: all deps run test fuzz bench clean install uninstall soak

# The optimised tree, built with g++. The benchmarks have a tree of their own (`make bench`). Line
# tables only (-g1): a crash's backtrace still names every file and line.
all: deps
	cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_TESTS=OFF -DKAVRO_BENCH=OFF \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
	cmake --build build/run -j $(JOBS)

deps:
	@scripts/install-deps

PREFIX ?= /usr/local

# The programs (bin/Kavro, the command bin/kavro linked to it, bin/kavro-vesk), the resource tree
# (share/kavro) and the desktop's files (entry, icons, metainfo, the bus's service) under PREFIX.
# PREFIX may hold spaces; a second install leaves the same tree.
install: all
	cmake --install build/run --prefix "$(PREFIX)"

# What the last install from build/run put under PREFIX.
uninstall:
	@scripts/uninstall build/run "$(PREFIX)"

run: all
	@scripts/run build/run

# The test tree: clang with AddressSanitizer and UndefinedBehaviorSanitizer, line tables only
# (-g1, so the sanitizers' reports name every file and line). It is built with clang and the
# optimised tree with g++, so the code stays warning-free under both; clang's sanitised binaries
# are also much smaller, which the thousands of test processes start and end with.
# A tree configured before with g++ is made afresh: CMake resets a cache whose compiler changes,
# and the reset would drop this line's options, leaving a tree without sanitizers.
test: deps
	@if [ -f build/test/CMakeCache.txt ] && \
	  ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$$' build/test/CMakeCache.txt; then \
	  rm -rf build/test; fi
	cmake -S . -B build/test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON -DKAVRO_BENCH=OFF \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

# The long soak of the session helper under ASan and UBSan: SOAK_SEEDS side by side for
# SOAK_MINUTES each, in the test tree (configured as `make test` does; only the soak is built).
SOAK_MINUTES ?= 30
SOAK_SEEDS ?= 1 2 3 4 5 6
soak: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON -DKAVRO_BENCH=OFF \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
	cmake --build build/test -j $(JOBS) --target vesk_soak
	@scripts/soak build/test $(SOAK_MINUTES) $(SOAK_SEEDS)

# The fuzzing tree keeps line tables only too: a crash's report still names every file and line.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKAVRO_FUZZ=ON -DKAVRO_TESTS=OFF -DKAVRO_BENCH=OFF \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
	cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@scripts/fuzz build/fuzz $(FUZZ_SECONDS) $(JOBS) $(FUZZ_BUDGET)

bench:
	@scripts/install-deps bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	@scripts/bench build/bench

clean:
	rm -rf build
