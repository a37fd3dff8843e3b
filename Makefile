# Two commands on a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
# Paths relative to the tree, so a fresh clone elsewhere hits the same ccache entries.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all deps configure build run test tsan bench clean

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
	@$(MAKE) --no-print-directory tsan

# The test of a host restoring state while the user edits the sound, under
# ThreadSanitizer, in a build folder of its own.
TSAN_DIR ?= build-tsan
TSAN_FLAGS := -fsanitize=thread -g
tsan: deps
	@if [ ! -f $(TSAN_DIR)/CMakeCache.txt ]; then cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DHALVORIN_BUILD_BENCH=OFF "-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread; fi
	cmake --build $(TSAN_DIR) --parallel $(JOBS) --target halvorin_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_DIR)/tests/halvorin_tests --gtest_filter='StateConcurrency.*'

bench: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target halvorin_bench
	$(BUILD_DIR)/bench/halvorin_bench

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) out
