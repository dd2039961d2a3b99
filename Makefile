# make run   set up, build and run lens on the shipped default picture, in a window
# make test  set up, build (release, sanitizers, WebAssembly) and run every test in each build; the
#            page's test runs in the system's Chromium against the release build
# make fuzz  set up, build the fuzz targets with clang and fuzz each for a bounded while
# make dos   build the program for DOS: build/dos/LENS.COM
# make web   set up and build the page into build/web/page, a folder any static file server serves
# make serve build the page and serve it on http://127.0.0.1:$(PORT)/ until interrupted
#
# Each target first installs what a fresh Debian 12 machine lacks, with apt-get, as root or
# through sudo.

JOBS ?= $(shell nproc)
LENS_ARGS ?=
PORT ?= 8000

.PHONY: run test fuzz build dos web serve deps asan clean format

run: deps build
	cd $(CURDIR) && ./build/release/lens $(LENS_ARGS) default.bmp

test: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset web
	cmake --build --preset web -j $(JOBS)
	ctest --preset web -j $(JOBS)

fuzz: deps
	LENS_FUZZ_SECONDS=150 ./fuzz/run-fuzz bmp_read
	LENS_FUZZ_SECONDS=60 ./fuzz/run-fuzz prepare_read
	LENS_FUZZ_SECONDS=60 ./fuzz/run-fuzz lens_draw

build:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

dos:
	cmake --preset dos
	cmake --build --preset dos -j $(JOBS)

web: deps
	cmake --preset web
	cmake --build --preset web -j $(JOBS)

serve: web
	python3 -m http.server $(PORT) --bind 127.0.0.1 --directory build/web/page

deps:
	@./tools/install-deps

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
