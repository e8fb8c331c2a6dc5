# Velto: the commands that build, test, measure and install it.
#   make            Release build into build/ (binary build/velto)
#   make test       build and run every test through ctest
#   make sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build, the
#                   same tests, then each fuzz target for 30 seconds
#   make tsan       ThreadSanitizer build, the tests that count on threads and
#                   the end-to-end runs on several threads
#   make cross      velto for aarch64 under qemu, its reports against the native
#   make demo       count this project's own sources, detailed report
#   make bench      micro-benchmarks and the throughput comparison
#   make fuzz SECONDS=N   every fuzz target for N seconds
#   make install PREFIX=/usr/local
#   make package    a Debian package (build/velto_*.deb) made with CPack

PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SECONDS ?= 60
CMAKE ?= cmake
BUILD := build

.PHONY: all build test sanitize tsan cross demo bench fuzz install package accuracy clean

all: build

build:
	@$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@$(CMAKE) --build $(BUILD) -j $(JOBS) -- --no-print-directory

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

sanitize:
	@$(CMAKE) -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_SANITIZE=ON >/dev/null
	@$(CMAKE) --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600
	@$(MAKE) --no-print-directory fuzz SECONDS=30

tsan:
	@$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_TSAN=ON >/dev/null
	@$(CMAKE) --build build-tsan -j $(JOBS) --target count_test regex_test driver_test e2e_test velto
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) \
	  --timeout 600 -R '^(threads|scratch_threads|parallel)\.'

cross: build
	@bash .ci/aarch64

fuzz:
	@bash fuzz/run.sh $(SECONDS)

demo: build
	@find src -name '*.cpp' -o -name '*.h' | sort > $(BUILD)/demo-files.txt
	./$(BUILD)/velto -d -p velto.pro -i $(BUILD)/demo-files.txt

bench:
	@$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELTO_BUILD_BENCH=ON -DVELTO_BUILD_TESTS=OFF >/dev/null
	@$(CMAKE) --build build-bench -j $(JOBS)
	@bash bench/run.sh build-bench $(TREE)

accuracy: build
	@bash bench/accuracy.sh $(BUILD)/velto $(TREE)

install: build
	$(CMAKE) --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf build build-sanitize build-tsan build-aarch64 build-bench build-fuzz
