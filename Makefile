# SPDX-License-Identifier: GPL-3.0-or-later
# Quick start: `make run` and `make test`. Each first installs what it needs and is missing:
# `make run` what building and running take, the others the test tools too
# (tools/debian-packages.txt has the lists).
.PHONY: deps deps-run deps-package build run test
JOBS ?= $(shell nproc)

deps:
	@tools/install-deps

deps-run:
	@tools/install-deps run

deps-package:
	@tools/install-deps run package

# The gcc preset with the tests and benchmarks.
build: deps
	cmake --preset gcc -DBUILD_TESTING=ON -DTESSIRO_BENCH=ON
	cmake --build --preset gcc -j $(JOBS)

# The gcc preset's program alone, in a folder of its own (the tests' build/gcc is left as it is),
# started once it is built; whether there is a display to show it on is asked first.
run:
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display found (DISPLAY and WAYLAND_DISPLAY are unset); run it in a" \
	    "desktop session, or on a virtual X server: xvfb-run make run" >&2; exit 1; fi
	@$(MAKE) --no-print-directory deps-run
	cmake --preset gcc -B build/run -DBUILD_TESTING=OFF -DTESSIRO_BENCH=OFF
	cmake --build build/run -j $(JOBS)
	build/run/tessiro

# The formatting first: it names the C++ files that clang-format would change.
test: format-check build
	ctest --preset gcc -j $(JOBS) --output-on-failure
	cmake --preset clang -DBUILD_TESTING=ON -DTESSIRO_BENCH=ON
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS) --output-on-failure
	cmake --preset asan -DBUILD_TESTING=ON
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) --output-on-failure
	JOBS=$(JOBS) fuzz/run build/asan $(FUZZ_TEST_SECONDS)

# `make format` formats the C++ files with clang-format and .clang-format; `make format-check`
# (a step of `make test`) changes nothing and fails naming the files that are not formatted.
.PHONY: format format-check
format: deps
	tools/format

format-check: deps
	tools/format --check

# The soak and the benchmarks run on the private desktops of the Python package tests/desk.
DESK_PYTHON = PYTHONPATH=$(CURDIR)/tests /usr/bin/python3 -B

# The sanitizer build: clang with AddressSanitizer and UndefinedBehaviorSanitizer, and the
# libFuzzer targets of every parser. `make fuzz` runs each target for FUZZ_SECONDS (`make test`
# for FUZZ_TEST_SECONDS); `make soak` drives the real program for SOAK_MINUTES under valgrind's
# massif and with the sanitizers, prints the heap's figures, and fails on a sanitizer report or
# a heap that keeps growing.
.PHONY: asan fuzz soak
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 20
SOAK_MINUTES ?= 10

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

fuzz: asan
	JOBS=$(JOBS) fuzz/run build/asan $(FUZZ_SECONDS)

soak: build asan
	$(DESK_PYTHON) tests/soak/soak.py --minutes $(SOAK_MINUTES) --artifacts build/soak \
	  --massif build/gcc/tessiro --asan build/asan/tessiro \
	  --lsan-suppressions tests/sanitizer/lsan.supp

# `make package` and `make install` build the release preset in a folder of their own;
# `make install PREFIX=... DESTDIR=...` as usual.
.PHONY: release package install
PACKAGE_BUILD ?= build/package
PREFIX ?= /usr/local

release: deps-package
	cmake --preset release -B $(PACKAGE_BUILD)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)

package: release
	cd $(PACKAGE_BUILD) && cpack

install: release
	DESTDIR="$(DESTDIR)" cmake --install $(PACKAGE_BUILD) --prefix $(PREFIX)

# `make bench`: the release preset's build, then every benchmark on a private X server; prints
# one table and keeps it, with the raw samples, in build/release/bench/latest.txt and .json.
.PHONY: bench
bench: deps
	cmake --preset release -DTESSIRO_BENCH=ON
	cmake --build --preset release -j $(JOBS)
	$(DESK_PYTHON) bench/run.py build/release --out build/release/bench/latest.txt
	# The reload instant on every desktop of the end-to-end matrix, with its test programs.
	cmake --preset gcc -DBUILD_TESTING=ON -DTESSIRO_BENCH=ON
	cmake --build --preset gcc -j $(JOBS) --target tessiro reload_probe wayland_browser
	$(DESK_PYTHON) bench/desktops.py build/gcc --out build/release/bench/desktops.txt
