# Quorvale — build, run and test. Every target runs scripts/setup first (idempotent).
SHELL := /bin/bash
BUILD := build
JOBS ?= $(shell nproc)

.PHONY: all setup build ui host run demo test test-host test-ui test-e2e bench clean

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

test-e2e: build
	bash tests/e2e/run

test: test-host test-ui test-e2e

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) dist
