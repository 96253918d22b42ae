# Quick start: `make run` and `make test`. Both install what is missing first.
.PHONY: deps test
JOBS ?= $(shell nproc)

deps:
	@tools/install-deps

test: deps
	cmake --preset gcc
	cmake --build --preset gcc -j $(JOBS)
	ctest --preset gcc -j $(JOBS)
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)
