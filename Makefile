# Entry points: `make run` starts the main program, `make test` builds and runs every test.
PRESET ?= default
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)
ARGS   ?= help

.PHONY: setup configure build test interop run bench asan fuzz clean

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	@cmake --preset $(PRESET) >/dev/null

configure: setup $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE interop

# The interoperability checks against independent spreadsheet programs (installed by
# `scripts/setup --peers`): they regenerate the peers' fixtures and open our files in the peers.
interop: build
	@scripts/setup --peers
	@ZELK_INTEROP=1 ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -C interop -L interop

# With a display, `make run` opens the desktop application on a sample workbook; without one it says so
# and shows the command-line tool's usage. `make run ARGS='...'` always runs zelk-sheet with those arguments.
run: build
ifeq ($(origin ARGS),command line)
	@$(BUILD)/apps/zelk-sheet/zelk-sheet $(ARGS)
else
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/apps/ZelkVedur/ZelkVedur samples/sales.csv; \
	else \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset), so here is zelk-sheet instead:"; \
	  $(BUILD)/apps/zelk-sheet/zelk-sheet $(ARGS); \
	fi
endif

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

asan:
	@$(MAKE) test PRESET=asan

# libFuzzer targets (clang, installed by `scripts/setup --fuzz`), each run for FUZZ_SECONDS on its corpus under
# build/fuzz-corpus/ grown from the seeds in fuzz/seeds/; findings land in build/fuzz-artifacts/.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= csv csv_blocks json json_workbook zip zip_writer sax native_cells http_head provider_streams ods xlsx

fuzz:
	@scripts/setup --fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@mkdir -p build/fuzz-artifacts build/fuzz-logs
	@export ASAN_SYMBOLIZER_PATH="$$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz-corpus/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  build/fuzz/fuzz/fuzz_$$t build/fuzz-corpus/$$t fuzz/seeds/$$t -max_total_time=$(FUZZ_SECONDS) \
	    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix=build/fuzz-artifacts/$$t- \
	    >build/fuzz-logs/$$t.log 2>&1 || { tail -n 40 build/fuzz-logs/$$t.log; exit 1; }; \
	  grep -E '^stat::number_of_executed_units' build/fuzz-logs/$$t.log | sed 's/^stat::/  /'; \
	done

clean:
	@rm -rf build
