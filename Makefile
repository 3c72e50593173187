# Quorvale — build, run and test. Every target runs scripts/setup first (idempotent).
SHELL := /bin/bash
BUILD := build
JOBS ?= $(shell nproc)

.PHONY: all setup build ui host run demo package package-windows lint test test-host test-ui test-e2e test-package test-windows test-sanitizers fuzz bench clean

all: build

setup:
	@bash scripts/setup

ui: setup
	npm run --silent build:ui

host: ui
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build: host

run: build
	bash scripts/run

# make demo API=2.0 answers as a stock Providence 2.0 (services under service.php/json).
demo: build
	$(if $(API),DEMO_API='$(API)' )bash scripts/demo

test-host: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-ui: setup
	npm run --silent test:ui

# The style held by tools: ESLint on the TypeScript and Vue code, clang-format on the host's C++.
lint: setup
	npm run --silent lint
	bash scripts/check-format

test-e2e: build
	bash tests/e2e/run

# The host's services built for Windows (build-windows/) and their tests under wine64.
# Installs the cross toolchain and builds the Windows libraries itself (cached outside the clone).
test-windows: setup
	JOBS=$(JOBS) bash scripts/test-windows $(BUILD)

# The Windows installer, build-windows/quorvale-<version>-setup.exe (NSIS), from the cross build.
package-windows: setup
	QUORVALE_WINDOWS_BUILD_ONLY=1 JOBS=$(JOBS) bash scripts/test-windows $(BUILD)
	bash packaging/windows/build-installer build-windows

# The Debian package of the normal build, checked (lintian, desktop entry, AppStream).
package: build
	bash packaging/build-deb $(BUILD)

# The host's service tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/).
test-sanitizers: setup
	JOBS=$(JOBS) bash scripts/test-sanitizers

# The libFuzzer targets (build-fuzz/), each run FUZZ_SECONDS (default 20) from its corpus.
fuzz: setup
	JOBS=$(JOBS) bash scripts/fuzz $(FUZZ_SECONDS)

# Installs that package, runs the end-to-end smoke test on /usr/bin/quorvale, purges it.
test-package: package
	bash tests/e2e/installed $(BUILD)

test: lint test-host test-ui test-e2e test-package test-windows test-sanitizers fuzz

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) build-windows build-sanitize build-fuzz dist
