# Two commands on a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
# Paths relative to the tree, so a fresh clone elsewhere hits the same ccache entries.
export CCACHE_BASEDIR := $(CURDIR)


.PHONY: all deps configure build run docs test format format-check listening-accuracy install uninstall tsan asan-configure fuzz-smoke fuzz sanitize bench clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

# Only what the main job runs: the three formats, the render and snapshot tools.
run: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target halvorin_installables halvorin-snapshot
	@bash tools/run-main.sh $(BUILD_DIR)

# The manual's pictures (docs/manual/), drawn by the snapshot and render tools.
docs: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target halvorin-render halvorin-snapshot
	@bash tools/make-docs.sh $(BUILD_DIR)

# How well "Input chord" follows the sampled chord set, judged from the rendered strings
# (tools/listening/judge-chords.py); JUDGE_FLAGS=--check-judge checks the judge instead.
JUDGE_FLAGS ?=
listening-accuracy: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target halvorin-render
	/usr/bin/python3 tools/make-chord-set.py $(BUILD_DIR)/chord-set
	/usr/bin/python3 tools/listening/judge-chords.py $(BUILD_DIR)/tools/halvorin-render $(BUILD_DIR)/chord-set \
		$(BUILD_DIR)/chord-judge $(JUDGE_FLAGS)

# Per user by default (~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share);
# PREFIX=/usr/local installs system-wide. DESTDIR stages either under another
# root, for packagers. Uninstall removes what the last install of the same
# layout wrote, as its manifest in the build folder lists it.
PREFIX ?=
INSTALL_LAYOUT = $(if $(PREFIX),system,user)
INSTALL_PREFIX = $(if $(PREFIX),$(PREFIX),$(HOME))
install: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target halvorin_installables
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --component $(INSTALL_LAYOUT) --prefix "$(INSTALL_PREFIX)"

# One style for the tree (.clang-format); make test refuses unformatted files.
format: deps
	@bash tools/format.sh

format-check: deps
	@bash tools/format.sh --check

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST="$(abspath $(BUILD_DIR))/install_manifest_$(INSTALL_LAYOUT).txt" -P tools/uninstall.cmake

test: configure format-check
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target halvorin_all_tests
	ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS) --timeout 900
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory fuzz-smoke

# Sanitizer builds, each in a build folder of its own. ccache keeps them warm;
# CCACHE_NOHASHDIR lets a fresh clone reuse objects compiled with -g.
export CCACHE_NOHASHDIR := 1

# ThreadSanitizer over the tests where threads meet: a host restoring state
# while the user edits the sound, and a host driving the built plug-in from
# several threads. TSAN_TESTS picks which run; make sanitize runs them all.
TSAN_DIR ?= build-tsan
TSAN_FLAGS := -fsanitize=thread -g
TSAN_OPTIONS_RUN := halt_on_error=1 second_deadlock_stack=1
TSAN_TESTS ?= state
tsan: deps
	@if [ ! -f $(TSAN_DIR)/CMakeCache.txt ]; then cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DHALVORIN_BUILD_BENCH=OFF "-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread; fi
	cmake --build $(TSAN_DIR) --parallel $(JOBS) --target halvorin_state_tests
	TSAN_OPTIONS="$(TSAN_OPTIONS_RUN)" $(TSAN_DIR)/tests/halvorin_state_tests --gtest_filter='StateConcurrency.*'
	@if [ "$(TSAN_TESTS)" = all ]; then \
		cmake --build $(TSAN_DIR) --parallel $(JOBS) --target halvorin_host_tests Halvorin_VST3 && \
		TSAN_OPTIONS="$(TSAN_OPTIONS_RUN)" ctest --test-dir $(TSAN_DIR) --output-on-failure --timeout 900 \
			-R '^HostStress(Parameters|State|Editor)\.'; fi

# AddressSanitizer and UndefinedBehaviorSanitizer with clang, which also
# builds the fuzz targets: every part of the program is instrumented for them.
ASAN_DIR ?= build-asan
ASAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
	-fsanitize=fuzzer-no-link -g
ASAN_LINK := -fsanitize=address,undefined
export ASAN_SYMBOLIZER_PATH := /usr/lib/llvm-14/bin/llvm-symbolizer
export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1:external_symbolizer_path=$(ASAN_SYMBOLIZER_PATH)
asan-configure: deps
	@if [ ! -f $(ASAN_DIR)/CMakeCache.txt ]; then cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DHALVORIN_BUILD_BENCH=OFF -DHALVORIN_FUZZ=ON \
		"-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)" \
		"-DCMAKE_EXE_LINKER_FLAGS=$(ASAN_LINK)" "-DCMAKE_SHARED_LINKER_FLAGS=$(ASAN_LINK)"; fi

# A few seconds of each fuzz target, after replaying its seeds.
fuzz-smoke: asan-configure
	cmake --build $(ASAN_DIR) --parallel $(JOBS) --target halvorin_fuzz_targets
	ctest --test-dir $(ASAN_DIR) --output-on-failure -L fuzz

# The long fuzz runs: FUZZ_RUNS inputs per target, new inputs kept in $(ASAN_DIR).
FUZZ_RUNS ?= 1000000
fuzz: asan-configure
	cmake --build $(ASAN_DIR) --parallel $(JOBS) --target halvorin_fuzz_targets
	@for reader in state preset scala midi; do \
		work=$(ASAN_DIR)/tests/fuzz/corpus-$$reader; mkdir -p $$work; \
		echo "== $$reader: $(FUZZ_RUNS) runs"; \
		$(ASAN_DIR)/tests/fuzz/halvorin_fuzz_$$reader -runs=$(FUZZ_RUNS) -dict=tests/fuzz/halvorin.dict \
			-print_final_stats=1 $$work tests/fuzz/corpus/$$reader || exit 1; \
		echo "== $$reader corpus: $$(ls $$work | wc -l) new inputs beside $$(ls tests/fuzz/corpus/$$reader | wc -l) seeds"; \
	done

# Every test under ASan and UBSan, the fuzz seeds among them, then every
# concurrency test under TSan. The standalone program's test is left out here:
# instrumented, its software-drawn panel keeps the message thread so busy on a
# loaded two-core machine that a close request can wait past the test's limit.
# Every other build runs it.
sanitize: asan-configure
	cmake --build $(ASAN_DIR) --parallel $(JOBS) --target halvorin_all_tests halvorin_fuzz_targets
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_DIR) --output-on-failure --timeout 1800 -LE fuzz \
		-E '^Standalone\.'
	ctest --test-dir $(ASAN_DIR) --output-on-failure -R '^fuzz_corpus_'
	@$(MAKE) --no-print-directory tsan TSAN_TESTS=all

bench: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target halvorin_bench
	$(BUILD_DIR)/bench/halvorin_bench

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(ASAN_DIR) out
