# make run   set up, build and run lens on the shipped default picture, in a window
# make test  set up, build (release and sanitizers) and run every test in both builds
# make fuzz  set up, build the fuzz targets with clang and fuzz each for a bounded while
# make dos   build the program for DOS: build/dos/LENS.COM
#
# Each target first installs what a fresh Debian 12 machine lacks, with apt-get, as root or
# through sudo.

JOBS ?= $(shell nproc)
LENS_ARGS ?=

.PHONY: run test fuzz build dos deps asan clean format

run: deps build
	cd $(CURDIR) && ./build/release/lens $(LENS_ARGS) default.bmp

test: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz: deps
	./fuzz/run-fuzz bmp_read
	LENS_FUZZ_SECONDS=60 ./fuzz/run-fuzz lens_draw

build:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

dos:
	cmake --preset dos
	cmake --build --preset dos -j $(JOBS)

deps:
	@./tools/install-deps

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
