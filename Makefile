# Halvorn's entry points. Every target first makes sure the Debian packages are there.
BUILD      ?= build
JOBS       ?= $(shell nproc)
GENERATOR  ?= Ninja
CMAKE_ARGS ?=

.PHONY: all bootstrap configure build test crash-test demo play bench sanitize sanitize-address sanitize-thread clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVORN_MODULES= $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Processes killed at random points of their work, restarted and checked: one harness per line.
crash-test: build
	@$(BUILD)/tests/install_kill_harness --kills 100
	@$(BUILD)/tests/update_kill_harness --kills 200 --fps 1000

demo: build
	@bash scripts/demo.sh $(BUILD)

# The sample game in a window, against the same loopback servers (PLAY_SIZE=720x1280 for portrait).
PLAY_SIZE ?= 1280x720
play: build
	@bash scripts/play-demo.sh $(BUILD) $(PLAY_SIZE)

bench: bootstrap
	@cmake -S . -B build-bench -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DHALVORN_BUILD_TESTS=OFF -DHALVORN_MODULES= $(CMAKE_ARGS) >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bash scripts/bench.sh build-bench

sanitize: sanitize-address sanitize-thread

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-address: bootstrap
	@cmake -S . -B build-asan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DHALVORN_SANITIZE=address -DHALVORN_BUILD_BENCH=OFF -DHALVORN_MODULES= $(CMAKE_ARGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The threaded tests (label "threaded") under ThreadSanitizer.
sanitize-thread: bootstrap
	@cmake -S . -B build-tsan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DHALVORN_SANITIZE=thread -DHALVORN_BUILD_BENCH=OFF -DHALVORN_MODULES= $(CMAKE_ARGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j $(JOBS) -L threaded

clean:
	rm -rf build build-asan build-tsan build-bench
