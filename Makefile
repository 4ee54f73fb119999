# Set-up and everyday targets. `make run` and `make test` install what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SANBUILD ?= build-san
PREFIX ?= /usr/local

.PHONY: all deps build build-san run test bench install clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# The sanitizer build also runs the loop's switch dispatch, so that both forms
# of the run loop are tested.
build-san: deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DHALVIC_SANITIZE=ON -DHALVIC_SWITCH_DISPATCH=ON
	cmake --build $(SANBUILD) -j $(JOBS)

# Compiles and runs a bundled example in mode R.
run: build
	cd examples && ../$(BUILD)/halvic PRIMES -R

# Every test, in the optimised build and in the sanitizer build.
test: build build-san
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SANBUILD) && ctest --output-on-failure -j $(JOBS)

# The benchmarks (bench/run.py): halvic against its Free Pascal and CPython
# twins, and callgrind's instructions per step. RUNS sets the repetitions.
RUNS ?= 5
bench: build
	@sh scripts/install-deps.sh fp-compiler valgrind python3
	python3 bench/run.py --build $(BUILD) --runs $(RUNS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANBUILD)
