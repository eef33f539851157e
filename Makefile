# make run  - install what is missing, build, start the utility (virtual reader unless ARGS says otherwise)
# make test - install what is missing, build, run the whole test suite
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?= --demo

.PHONY: all build run test format format-check clean

all: build

CMAKE_ARGS ?=

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build:
	./scripts/install-deps.sh build
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/zoduvaziru $(ARGS)

test:
	./scripts/install-deps.sh test
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	./scripts/check-format.sh
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	./scripts/check-format.sh

clean:
	rm -rf $(BUILD)
