# Quick start: `make run` and `make test`. Both install what is missing first.
.PHONY: deps build run test
JOBS ?= $(shell nproc)

deps:
	@tools/install-deps

build: deps
	cmake --preset gcc
	cmake --build --preset gcc -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no graphical display here (DISPLAY and WAYLAND_DISPLAY are unset)."; \
	  echo "Start it from a desktop session, or under Xvfb: xvfb-run build/gcc/tessiro"; exit 1; fi
	build/gcc/tessiro

test: build
	ctest --preset gcc -j $(JOBS)
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)
