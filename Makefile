# The two commands: `make run` and `make test`. Both do all set-up first.
BUILD        ?= build
# The service's base address, the one build setting behind the page bundle, the policy's
# connect-src and the port the scripts start the demo service on. Unset: the build folder
# keeps the address it was configured with (the first time, CMakeLists.txt's default).
SERVICE_URL  ?=
JOBS         ?= $(shell nproc)
CMAKE_FLAGS  ?=
ifdef CI
CMAKE_FLAGS  += -DSELMORA_WERROR=ON
endif

.PHONY: all setup configure build run test test-unit test-web test-e2e test-desktop test-webkit fuzz bench format format-check clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(if $(SERVICE_URL),-DSELMORA_SERVICE_URL=$(SERVICE_URL)) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Starts the demo service beside the window and stops it when the window closes.
run: build
	@scripts/run $(BUILD)

test: build
	@$(MAKE) --no-print-directory test-unit test-web test-e2e test-desktop test-webkit test-package

test-unit:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-web:
	cd web && npx tsc --noEmit -p . && npx eslint src && npx vitest run

test-e2e:
	scripts/test-e2e $(BUILD)

test-desktop:
	scripts/test-desktop $(BUILD)

# The Debian package, built and checked, then unpacked and started against the demo service.
.PHONY: package test-package
test-package:
	scripts/test-package $(BUILD)

# The Debian package in $(BUILD): program, desktop entry, icons, AppStream metainfo.
package: build
	cd $(BUILD) && cpack -G DEB

# The real engine: WebDriver drives the test build of the window (WebKitWebDriver).
test-webkit:
	scripts/test-webkit $(BUILD)

fuzz: setup
	scripts/fuzz

bench: build
	scripts/bench $(BUILD)

format:
	find shell demo-service bench -name '*.cpp' -o -name '*.hpp' | grep -v '\.gen\.' | xargs clang-format -i

format-check:
	find shell demo-service bench -name '*.cpp' -o -name '*.hpp' | grep -v '\.gen\.' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
