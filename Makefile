# Entry points for people and CI. Every build is configured through a preset
# of CMakePresets.json (native: build/, build32, asan, tsan, fuzz), as the
# scripts called here do; the build uses Ninja (module file names contain
# '%', which make cannot handle as a target).
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
export JOBS

CONFIGURE = cmake --preset $(1) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

.PHONY: all setup build build32 run test test-native test-32 test-sanitizers test-asan test-tsan figures bench fuzz install package test-system clean format format-check

all: build

# Every entry point installs what it uses alone (tools/setup.sh, one list
# per entry point); make setup installs all of them.
setup:
	@bash tools/setup.sh

build:
	@bash tools/setup.sh build
	$(call CONFIGURE,native)
	cmake --build --preset native -j $(JOBS)

build32:
	@bash tools/setup.sh build build32
	$(call CONFIGURE,build32)
	cmake --build --preset build32 -j $(JOBS)

# Converts the bundled example and checks that it decodes back: the native
# build without its tests (make build adds them to the same tree).
run:
	@bash tools/setup.sh run
	$(call CONFIGURE,native) -DICV_BUILD_TESTS=OFF
	cmake --build --preset native -j $(JOBS)
	bash icvconv/run-example.sh build

test-native: build
	ctest --preset native -j $(JOBS)

test-32: build32
	ctest --preset build32 -j $(JOBS)

# The whole suite under AddressSanitizer+UndefinedBehaviorSanitizer, and the
# thread test under ThreadSanitizer (build-asan, build-tsan).
test-sanitizers: test-asan test-tsan

test-asan:
	@bash tools/setup.sh build test
	bash tests/reliability/run-sanitizers.sh asan

test-tsan:
	@bash tools/setup.sh build test
	bash tests/reliability/run-sanitizers.sh tsan

# Everything CI runs: both architectures, the sanitizer suites and a short
# run of every fuzz target, then the figures of these runs, and how long
# each stage took. Every build it makes turns warnings into errors
# (ICV_WERROR, read by the presets).
test: export ICV_WERROR = ON
test:
	bash tools/test-stages.sh format-check test-native test-32 test-asan test-tsan fuzz figures

figures:
	bash tests/reliability/figures.sh build build-asan build-fuzz

# The sources as .clang-format has them (format-check fails otherwise).
format-check:
	@bash tools/setup.sh format
	bash tools/check-format.sh

format:
	@bash tools/setup.sh format
	bash tools/check-format.sh --fix

bench: build
	@bash tools/setup.sh bench
	bash bench/run.sh build
	sh bench/gconv_bench.sh build build/bench-results.tsv

fuzz:
	@bash tools/setup.sh build test
	bash fuzz/run.sh build-fuzz $${FUZZ_SECONDS:-60}

# Every build tree there is (build/, and build32/ after make build32) with
# PREFIX and DESTDIR, whatever prefix a tree was configured with.
install: build
	DESTDIR=$(DESTDIR) sh tools/install-builds.sh $(PREFIX) build build32

# Debian packages into build/ from the source package in debian/
# (packaging/README.md): the source package, then from it dpkg-buildpackage
# for amd64, and for i386 when the machine builds 32-bit objects
# (gcc-multilib), and a check that the two sets install side by side.
# lintian must pass without error or warning. Works in a git checkout and
# in an unpacked release tarball alike.
package:
	@bash tools/setup.sh package
	@mkdir -p build
	JOBS=$(JOBS) bash packaging/build-deb.sh amd64 build
	@if echo 'int main(void) { return 0; }' | cc -m32 -x c - -o /dev/null 2>/dev/null; then \
		JOBS=$(JOBS) bash packaging/build-deb.sh i386 build && \
		bash packaging/check-beside.sh build/*_$$(dpkg-parsechangelog -S Version)_amd64.deb \
			-- build/*_$$(dpkg-parsechangelog -S Version)_i386.deb; \
	else \
		echo "package: no 32-bit compiler (gcc-multilib), no i386 packages"; \
	fi

# Root only; never part of make test. Builds the packages a second time and
# compares them byte for byte, then, in fresh Debian 12 roots of its own
# (debootstrap, under build/): rebuilds the .dsc there and compares the
# packages with these, runs autopkgtest on them, installs the previous
# versions' packages, upgrades and downgrades many times with conversions
# running, purges, and checks the module cache and the consumers (iconv(1),
# C, PHP, Perl, git) at each step. The machine itself is left as it was.
test-system: package
	@bash tools/setup.sh test-system
	JOBS=$(JOBS) bash packaging/check-reproducible.sh amd64 build
	JOBS=$(JOBS) bash tests/package/system_test.sh build .

clean:
	rm -rf build build32 build-asan build-tsan build-fuzz build-deb-amd64 build-deb-i386
