# Each target first installs, with apt-get as root or through sudo, the sets of Debian packages it
# needs that the machine lacks (tools/install-deps), then builds with the CMake presets.
# `make help` lists the targets.

JOBS ?= $(shell nproc)
LENS_ARGS ?=
PORT ?= 8000
PREFIX ?= /usr/local
VERSION := $(shell sed -n 's/^project.lens VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DIST := build/dist

# What lens and lens-prepare need, installed or packaged, and nothing of the tests.
INSTALLED := --target installed_files

.PHONY: help run build install uninstall deb dist test fuzz dos windows web serve format clean \
        check-package check-dist stress-window

help:
	@echo 'make run            set up, build lens and lens-prepare, run lens in a window;'
	@echo '                    LENS_ARGS="mine.bmp" or "--headless --frames 20" go to lens'
	@echo 'make build          set up and build lens and lens-prepare in build/release/'
	@echo 'make install        build, install under PREFIX (/usr/local), DESTDIR if set'
	@echo 'make uninstall      remove what make install put there, and the folders it made'
	@echo 'make deb            the Debian package in build/release/package/'
	@echo 'make dist           the release files in build/dist/: package, source, page, DOS,'
	@echo '                    Windows (zip and installer)'
	@echo 'make test           set up for and run every test: the release, sanitizer and'
	@echo '                    WebAssembly builds, the package and the release files'
	@echo 'make check-package  the package installed with apt-get, used, purged (as root)'
	@echo 'make check-dist     what each release file holds'
	@echo 'make stress-window  the window'"'"'s tests under the sanitizers, 50 runs on a busy machine'
	@echo 'make fuzz           set up, build the fuzz targets with clang, fuzz each a while'
	@echo 'make dos            set up and build the program for DOS: build/dos/LENS.COM'
	@echo 'make windows        set up and build lens for Windows: build/windows/lens.exe'
	@echo 'make web            set up and build the page into build/web/page/'
	@echo 'make serve          build the page, serve it on http://127.0.0.1:$(PORT)/ (PORT=N)'
	@echo 'make format         clang-format every C++ file'
	@echo 'make clean          remove build/'

run: build
	./build/release/lens $(LENS_ARGS)

build:
	./tools/install-deps build
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target lens lens-prepare

install: build
	cmake --build --preset release -j $(JOBS) $(INSTALLED)
	DESTDIR=$(DESTDIR) ./tools/prefix-install install build/release $(PREFIX)

# What `make install` put with the same PREFIX and DESTDIR, and the folders it made, if empty.
uninstall:
	DESTDIR=$(DESTDIR) ./tools/prefix-install uninstall build/release $(PREFIX)

deb: build
	cmake --build --preset release -j $(JOBS) $(INSTALLED)
	rm -f build/release/package/lens_*.deb build/release/package/lens-window_*.deb
	cd build/release && cpack --config CPackConfig.cmake

dist: deb web dos windows
	./tools/make-dist $(DIST) $(VERSION) build/release/package/lens_$(VERSION)_*.deb \
	    build/web/page build/dos/LENS.COM
	for file in lens-$(VERSION)-win64.zip lens-$(VERSION)-win64-setup.exe; do \
	    cp build/windows/$$file $(DIST)/.$$file.part && mv -f $(DIST)/.$$file.part $(DIST)/$$file && \
	    echo $(DIST)/$$file || exit 1; \
	done

test:
	./tools/install-deps build tests page page-tests dos windows
	cmake --preset release -DLENS_BUILD_TESTS=ON -DLENS_BUILD_BENCHMARKS=ON
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)
	cmake --preset asan -DLENS_BUILD_TESTS=ON -DLENS_BUILD_BENCHMARKS=ON
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset web -DLENS_BUILD_TESTS=ON
	cmake --build --preset web -j $(JOBS)
	ctest --preset web -j $(JOBS)
	$(MAKE) check-package check-dist

# The package installed on this machine, used from an empty folder and purged (as root only).
check-package: deb
	./tests/package/package_test build/release/package/lens_$(VERSION)_*.deb build/release

check-dist: dist
	./tests/package/dist_test $(DIST) $(VERSION)

# The window's suites of the sanitizer build 50 times over, every core kept busy meanwhile.
stress-window:
	./tools/install-deps build tests
	cmake --preset asan -DLENS_BUILD_TESTS=ON -DLENS_BUILD_BENCHMARKS=ON
	cmake --build --preset asan -j $(JOBS)
	./tests/stress/window_under_load 50

fuzz:
	./tools/install-deps build fuzz
	LENS_FUZZ_SECONDS=150 ./fuzz/run-fuzz bmp_read
	LENS_FUZZ_SECONDS=60 ./fuzz/run-fuzz prepare_read
	LENS_FUZZ_SECONDS=60 ./fuzz/run-fuzz lens_draw

dos:
	./tools/install-deps dos
	cmake --preset dos
	cmake --build --preset dos -j $(JOBS)

windows:
	./tools/install-deps windows
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

web:
	./tools/install-deps page
	cmake --preset web
	cmake --build --preset web -j $(JOBS) --target page

serve: web
	python3 -m http.server $(PORT) --bind 127.0.0.1 --directory build/web/page

# In a clone, the files git knows; in an unpacked source archive, those its FILES lists.
format:
	clang-format -i $$(if [ -e .git ]; then git ls-files '*.cpp' '*.h'; \
	                   else grep -E '\.(cpp|h)$$' FILES; fi)

clean:
	rm -rf build
