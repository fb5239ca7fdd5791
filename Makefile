# Corvane: every target installs what it needs (Debian 12), configures, builds and runs.
#   make test    build everything and run the whole test suite
#   make demo    start the program on the built-in demo account
#   make bench   run the benchmarks
#   make sanitize  build everything in build-sanitize (Debug, AddressSanitizer with leak checking,
#                  UndefinedBehaviorSanitizer stopping at the first finding) and run the whole suite
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# A fresh clone in another folder (as CI makes) still hits the compiler cache.
CCACHE_SHARED := /var/cache/ccache-corvane
export CCACHE_DIR ?= $(if $(shell mkdir -p $(CCACHE_SHARED) 2>/dev/null && test -w $(CCACHE_SHARED) && echo y),$(CCACHE_SHARED),$(HOME)/.cache/ccache-corvane)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

SANITIZE_DIR ?= build-sanitize

.PHONY: deps configure build test bench demo clean sanitize

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@scripts/with-secret-service.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD_DIR)/bench/cvn_bench --benchmark_counters_tabular=true

demo: build
	@scripts/demo.sh $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)

# Leaks that are the libraries' own, each named with its reason, are in testing/lsan.supp.
sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCVN_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/testing/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  scripts/with-secret-service.sh ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

#   make install    install under PREFIX (default /usr/local; DESTDIR honoured): the application
#                   folder <prefix>/lib/corvane/, bin/corvane, the menu entry, the icon and the
#                   AppStream metainfo (packaging/)
#   make package    the Debian package build/corvane_<version>_<arch>.deb: the same under /usr
PREFIX ?= /usr/local
.PHONY: install package

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

package: build
	@cd $(BUILD_DIR) && cpack --config CPackConfig.cmake
