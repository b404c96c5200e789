# Entry points: `make run` starts the main program, `make test` builds and runs every test.
PRESET ?= default
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)
ARGS   ?= help

.PHONY: setup configure build test run bench asan clean

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	@cmake --preset $(PRESET) >/dev/null

configure: setup $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@$(BUILD)/apps/zelk-sheet/zelk-sheet $(ARGS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

asan:
	@$(MAKE) test PRESET=asan

clean:
	@rm -rf build
