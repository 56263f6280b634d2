# Everything a new user needs: `make run` starts the program, `make test` runs every test,
# `make package` builds the Debian package. Each installs the Debian packages it needs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# ccache finds the compiler's earlier output for the same sources in another checkout too.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all deps deps-test deps-package configure reconfigure build test test-asan run bench \
	package clean

all: build

# What building and running need; the tests need more; so does the package.
deps:
	@./tools/install-deps.sh run

deps-test:
	@./tools/install-deps.sh run test package

deps-package:
	@./tools/install-deps.sh run package

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

configure: $(BUILD)/CMakeCache.txt

# Configures again, so that libraries installed since (Google Benchmark) are found.
reconfigure: configure
	cmake -S . -B $(BUILD)

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, then the whole suite once more under AddressSanitizer and UBSan.
test: deps-test reconfigure build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-asan

# Leaks inside system libraries (fontconfig, D-Bus) are not ours: tools/lsan.supp names them.
test-asan: deps-test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVARNOK_SANITIZE=ON -DVARNOK_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
		ctest --output-on-failure -j $(JOBS)

run: build
	./$(BUILD)/src/app/varnok-telemetry

bench: deps-test reconfigure build
	./tools/run-benchmarks.sh $(BUILD)

# The live soak at length: SOAK_FRAMES frames through the window over loopback (make test runs
# a short session of 80000).
SOAK_FRAMES ?= 400000
.PHONY: soak
soak: deps-test build
	cd $(BUILD) && VARNOK_SOAK_FRAMES=$(SOAK_FRAMES) ctest --output-on-failure -R '^tst_live_soak$$'

# The Debian package, into $(BUILD)/package/, checked by lintian.
# Builds only what the package holds (the programs, manual pages, changelog), not the tests.
package: deps-package configure
	cmake --build $(BUILD) -j $(JOBS) --target varnok_package_contents
	cd $(BUILD) && cpack -G DEB
	lintian -i -I --pedantic $(BUILD)/package/varnok_*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# The libFuzzer targets under ASan and UBSan, built with clang in their own folder, each run
# for FUZZ_SECONDS; new corpus entries and crash inputs go to $(FUZZ_BUILD)/fuzz-work.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: deps-test
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVARNOK_FUZZ=ON -DVARNOK_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	./fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)
