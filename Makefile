# Entry points: `make run` starts the main program, `make test` builds and runs every test.
PRESET ?= default
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)
ARGS   ?= help

.PHONY: setup configure build test interop run install package bench asan fuzz clean

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	@cmake --preset $(PRESET) >/dev/null

configure: setup $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# After the run, the reason each skipped test gave (ctest's summary names them only).
test: build
	@status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE interop \
	  --output-junit Testing/test-results.xml || status=$$?; scripts/test-skips $(BUILD)/Testing/test-results.xml; exit $$status

# The interoperability checks against independent spreadsheet programs (installed by
# `scripts/setup --peers`): they regenerate the peers' fixtures and open our files in the peers.
interop: build
	@scripts/setup --peers
	@status=0; ZELK_INTEROP=1 ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -C interop -L interop \
	  --output-junit Testing/interop-results.xml || status=$$?; scripts/test-skips $(BUILD)/Testing/interop-results.xml; exit $$status

# With a display, `make run` opens the desktop application on a sample workbook; without one it says so
# and shows the command-line tool's usage. `make run ARGS='...'` always runs zelk-sheet with those arguments.
run: build
ifeq ($(origin ARGS),command line)
	@$(BUILD)/bin/zelk-sheet $(ARGS)
else
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/bin/ZelkVedur samples/sales.csv; \
	else \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset), so here is zelk-sheet instead:"; \
	  $(BUILD)/bin/zelk-sheet $(ARGS); \
	fi
endif

# `make install` installs the programs, their helpers, libraries and data under PREFIX (DESTDIR is honoured);
# `make package` builds a Debian package of the same files in build/<preset>/package/.
PREFIX ?= /usr/local
install: build
	@cmake --install "$(BUILD)" --prefix "$(PREFIX)"

# cpack stages the package with the install script, which rewrites the build tree's install manifest; the
# list of what `make install` installed (and removes: see README.md) is kept as it was.
package: build
	@cd $(BUILD) && kept=""; if [ -f install_manifest.txt ]; then cp -p install_manifest.txt install_manifest.txt.kept; kept=1; fi; \
	  status=0; cpack --config CPackConfig.cmake -B package || status=$$?; \
	  if [ -n "$$kept" ]; then mv install_manifest.txt.kept install_manifest.txt; else rm -f install_manifest.txt; fi; \
	  exit $$status

bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

asan:
	@$(MAKE) test PRESET=asan

# libFuzzer targets (clang, installed by `scripts/setup --fuzz`), each run for FUZZ_SECONDS on its corpus under
# build/fuzz-corpus/ grown from the seeds in fuzz/seeds/; findings land in build/fuzz-artifacts/ (copy a fixed
# finding's input to fuzz/findings/<target>/ so that `make test` replays it). Every target runs, also after
# one with a finding; the table at the end gives each target's executions and findings, and the status is 1
# when any target found something.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= csv csv_blocks json json_workbook zip zip_writer sax native_cells http_head provider_streams ods xlsx \
                chat_template gguf_header

fuzz:
	@scripts/setup --fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@mkdir -p build/fuzz-artifacts build/fuzz-logs
	@export ASAN_SYMBOLIZER_PATH="$$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)"; \
	export LSAN_OPTIONS="suppressions=$(CURDIR)/fuzz/lsan.supp"; \
	failed=0; report=""; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz-corpus/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  before=$$(ls build/fuzz-artifacts | grep -c "^$$t-" || true); \
	  if build/fuzz/fuzz/fuzz_$$t build/fuzz-corpus/$$t fuzz/seeds/$$t -max_total_time=$(FUZZ_SECONDS) \
	      -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix=build/fuzz-artifacts/$$t- \
	      >build/fuzz-logs/$$t.log 2>&1; then result=ok; else result=FINDING; failed=1; tail -n 40 build/fuzz-logs/$$t.log; fi; \
	  after=$$(ls build/fuzz-artifacts | grep -c "^$$t-" || true); \
	  runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' build/fuzz-logs/$$t.log | tail -n 1); \
	  report="$$report$$(printf '%-18s %12s %9s  %s' $$t "$${runs:-?}" $$((after - before)) $$result)\n"; \
	done; \
	printf '%-18s %12s %9s  %s\n' target executions findings result; printf "$$report"; \
	exit $$failed

clean:
	@rm -rf build
