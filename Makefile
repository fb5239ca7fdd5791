# Corvane: every target installs what it needs (Debian 12), configures, builds and runs.
#   make test    build everything and run the whole test suite
#   make demo    start the program on the built-in demo account
#   make bench   run the benchmarks
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# A fresh clone in another folder (as CI makes) still hits the compiler cache.
CCACHE_SHARED := /var/cache/ccache-corvane
export CCACHE_DIR ?= $(if $(shell mkdir -p $(CCACHE_SHARED) 2>/dev/null && test -w $(CCACHE_SHARED) && echo y),$(CCACHE_SHARED),$(HOME)/.cache/ccache-corvane)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build test bench demo clean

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
