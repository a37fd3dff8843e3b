# Two commands on a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
# Paths relative to the tree, so a fresh clone elsewhere hits the same ccache entries.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	@bash tools/run-main.sh $(BUILD_DIR)

test: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target halvorin_all_tests
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS) --timeout 900

bench: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target halvorin_bench
	$(BUILD_DIR)/bench/halvorin_bench

clean:
	rm -rf $(BUILD_DIR) out
