# make run  - install what is missing, build, start the utility (virtual reader unless ARGS says otherwise)
# make test - install what is missing, build, run the whole test suite
# make sanitize-test - the same suite in a build with AddressSanitizer and UndefinedBehaviorSanitizer
# make fuzz-smoke    - build the fuzz targets with clang and run each for FUZZ_SECONDS from its seeds
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?= --demo

SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 15

.PHONY: all build run test sanitize-test fuzz-smoke format format-check clean

all: build

CMAKE_ARGS ?=

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build:
	./scripts/install-deps.sh build
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only the window and what it is made of: the tests, the tool and the benchmarks wait for
# `make build` or `make test`.
run:
	./scripts/install-deps.sh build
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target zoduvaziru
	$(BUILD)/app/zoduvaziru $(ARGS)

test:
	./scripts/install-deps.sh test
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	./scripts/check-format.sh
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize-test:
	./scripts/install-deps.sh test
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZODUVAZIRU_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	./scripts/check-format.sh
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz-smoke:
	./scripts/install-deps.sh fuzz
	JOBS=$(JOBS) ./scripts/fuzz-smoke.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	./scripts/check-format.sh

clean:
	rm -rf $(BUILD)
