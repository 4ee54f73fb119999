# Set-up and everyday targets. `make run` and `make test` install what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SANBUILD ?= build-san
FUZZBUILD ?= build-fuzz
WEBBUILD ?= build-web
WEBPORT ?= 8080
# Debian's Emscripten finds its acorn among Debian's node modules.
EMENV = NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
# How long `make fuzz` runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 180
FUZZ_TARGETS = compile objfile input
# How long `make soak` runs the load test.
SOAK_SECONDS ?= 3600
PREFIX ?= /usr/local

.PHONY: all deps build build-san build-fuzz web web-serve run test fuzz soak bench bench-search install clean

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

# The fuzz targets (fuzz/), built with clang++ and libFuzzer apart from the g++ builds.
build-fuzz: deps
	cmake -S . -B $(FUZZBUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVIC_FUZZ=ON
	cmake --build $(FUZZBUILD) -j $(JOBS)

# The page (web/): the system built to WebAssembly with Debian's Emscripten
# (no Emscripten ports), bundled with the page's script into web/dist/.
web: deps
	$(EMENV) emcmake cmake -S . -B $(WEBBUILD) -DCMAKE_BUILD_TYPE=Release
	$(EMENV) cmake --build $(WEBBUILD) -j $(JOBS)
	cd web && node build.mjs $(abspath $(WEBBUILD))

# Serves web/dist/ on http://localhost:$(WEBPORT)/.
web-serve: web
	cd web && node serve.mjs dist $(WEBPORT)

# Compiles and runs a bundled example in mode R.
run: build
	cd examples && ../$(BUILD)/halvic PRIMES -R

# Every test, in the optimised build and in the sanitizer build; then the fuzz
# targets on their regression inputs and for a short run each.
# The browser tests drive the page in Debian's chromium and compare its
# output with the optimised build's.
test: build build-san build-fuzz web
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd web && node tests/run.mjs $(abspath $(BUILD))/halvic
	cd $(SANBUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(FUZZBUILD) && ctest --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS, all at once; a log per target in $(FUZZBUILD).
fuzz: build-fuzz
	$(MAKE) -j 3 $(addprefix fuzz-,$(FUZZ_TARGETS))

fuzz-%:
	@echo "fuzzing $* for $(FUZZ_SECONDS) s (log: $(FUZZBUILD)/fuzz-$*.log)"
	@sh fuzz/run.sh $(FUZZBUILD) $* $(FUZZ_SECONDS) >$(FUZZBUILD)/fuzz-$*.log 2>&1 || \
	    { tail -n 60 $(FUZZBUILD)/fuzz-$*.log; exit 1; }
	@grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' $(FUZZBUILD)/fuzz-$*.log | sed 's/^/$*: /'

# The concurrency load test for an hour (not part of `make test`).
soak: build
	sh tests/load/load.sh $(BUILD)/halvic $(SOAK_SECONDS)

# The benchmarks (bench/run.py): halvic against its Free Pascal and CPython
# twins, and callgrind's instructions per step. RUNS sets the repetitions.
RUNS ?= 5
bench: build
	@sh scripts/install-deps.sh fp-compiler valgrind python3
	python3 bench/run.py --build $(BUILD) --runs $(RUNS)

# The schedule search beside the model checker spin on the same problems
# (bench/search.py, with the programs and models in bench/search/): each
# side's stored states, time and memory.
bench-search: build
	@sh scripts/install-deps.sh spin gcc python3
	python3 bench/search.py --build $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD) $(WEBBUILD) web/dist
