# SPDX-License-Identifier: GPL-3.0-or-later
# Quick start: `make run` and `make test`. Each first installs what it needs and is missing:
# `make run` what building and running take, the others the test tools too
# (tools/debian-packages.txt has the lists).
.PHONY: deps deps-run deps-package build run test
JOBS ?= $(shell nproc)
# The end-to-end tests mostly wait on their desktops, the GUI tests on their X server: on a small
# machine four run side by side, a compositor that is heavy at its start counting as two
# (tests/desk/desktops.py).
TEST_JOBS ?= $(shell n=$(JOBS); echo $$(( n < 4 ? 4 : n )))

# Plain `make` lists the targets and changes nothing.
.DEFAULT_GOAL := help
.PHONY: help
help:
	@echo "make run        build the program in build/run and start it"
	@echo "make test       every test: unit, GUI, end-to-end, packages (what CI runs)"
	@echo "make package    the Debian source and binary packages, in build/package"
	@echo "make install    build in build/install and install under PREFIX (/usr/local) and DESTDIR"
	@echo "make uninstall  remove what make install put under the same PREFIX and DESTDIR"
	@echo "make bench, fuzz, soak, asan, format, format-check: see the Makefile"
	@echo "Each but uninstall first installs with apt-get (through sudo unless root) the Debian"
	@echo "packages it lacks: run them as yourself. README.md says more."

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
	ctest --preset gcc -j $(TEST_JOBS) --output-on-failure
	cmake --preset clang -DBUILD_TESTING=ON -DTESSIRO_BENCH=ON
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(TEST_JOBS) --output-on-failure
	cmake --preset asan -DBUILD_TESTING=ON
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(TEST_JOBS) --output-on-failure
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

# `make package`: the Debian source package of this tree and the binary package built from it as
# a distribution builds it (debian/rules: its compiler flags and hardening), in PACKAGE_BUILD:
# tessiro_VERSION.dsc, .tar.xz, tessiro_VERSION_ARCH.deb, .changes. It builds a copy of the
# source (tools/copy-source), so the checkout stays clean.
.PHONY: package install uninstall
PACKAGE_BUILD ?= build/package

package: deps-package
	rm -rf $(PACKAGE_BUILD)/tessiro-* $(PACKAGE_BUILD)/tessiro_*
	src=$(abspath $(PACKAGE_BUILD))/tessiro-$$(dpkg-parsechangelog -S Version) && \
	  tools/copy-source $$src && \
	  cd $$src && DEB_BUILD_OPTIONS="parallel=$(JOBS) $$DEB_BUILD_OPTIONS" dpkg-buildpackage -us -uc && \
	  rm -rf $$src

# `make install`: the release preset in a folder of its own, then its files under DESTDIR and
# PREFIX; `make uninstall` with the same PREFIX and DESTDIR removes what that install put there
# and nothing else (tools/install-files keeps the record in INSTALL_BUILD). Only the copying and
# removing ask for sudo, and only where the folders cannot be written.
INSTALL_BUILD ?= build/install
PREFIX ?= /usr/local

install: deps-run
	cmake --preset release -B $(INSTALL_BUILD)
	cmake --build $(INSTALL_BUILD) -j $(JOBS)
	tools/install-files install $(INSTALL_BUILD) "$(PREFIX)" "$(DESTDIR)"

uninstall:
	tools/install-files uninstall $(INSTALL_BUILD) "$(PREFIX)" "$(DESTDIR)"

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
