# `make test` and `make demo` do all the set-up on a fresh Debian machine.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
PACKAGES := cmake ninja-build g++ qt6-base-dev libgl-dev libgtest-dev libgmock-dev libssl-dev zlib1g-dev \
            python3-pyftpdlib python3-aiosmtpd python3-openssl vsftpd openssl curl clang-format \
            iproute2 nftables clang-tidy
# The desktop's keyring (Secret Service) and, for its tests, a private D-Bus session with a
# keyring daemon.
PACKAGES += pkg-config libsecret-1-dev gnome-keyring dbus
# Installing and packaging: the SVG icon, the checks of the installed files and the .deb.
PACKAGES += qt6-svg-dev desktop-file-utils shared-mime-info libxml2-utils dpkg-dev file lintian
# The fuzz targets: clang with libFuzzer and the sanitizers' run-time.
PACKAGES += clang libclang-rt-14-dev
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 4
# The software-centre metadata's check, and a display with a window manager for the window tests.
PACKAGES += appstream xvfb openbox
# ProFTPD's checksums (mod_digest) for the verified transfers: its package conflicts with
# vsftpd's, so the tests unpack it themselves; these are the libraries its binary needs.
PACKAGES += libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3 libidn2-0 libcap2 libacl1
PREFIX ?= /usr/local
# The benchmarks' server, copy floor and peers besides curl, and the delayed
# link between network namespaces (VDE's switch and wirefilter, ping, tcpdump).
BENCH_PACKAGES := vsftpd socat wget lftp vde-switch vde2 iputils-ping tcpdump
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# The builds of `make test` turn every warning into an error; `make build` alone keeps
# them warnings, so a newer compiler's new warnings do not stop a user's build.
WERROR := -DQUILLFEN_WERROR=ON

.PHONY: all deps build test test-plain test-asan test-tsan test-fuzz fuzz tidy demo bench format format-check
.PHONY: clean install uninstall package test-package screenshots

all: build

deps:
	@missing=$$(for p in $(PACKAGES) $(EXTRA_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build/build.ninja:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

test-plain: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS) --timeout 300

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLFEN_SANITIZE="address;undefined" $(WERROR)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

# The queue and the code it runs on, under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLFEN_SANITIZE=thread -DQUILLFEN_BUILD_UI=OFF \
	  $(WERROR)
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/tests/tsan.supp ctest --output-on-failure -j $(JOBS) --timeout 300 -L "queue|net|platform"

# Every fuzz target replays its corpus once (no new inputs: the same result every run).
test-fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUILLFEN_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	cd build-fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz

# Searches for new inputs: every target for FUZZ_SECONDS, FUZZ_JOBS at once.
fuzz: test-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) tests/fuzz/run-fuzz.sh

# clang-tidy's checks of .clang-tidy over every source the build compiles (not its
# generated files), in parallel; any finding fails. -Wno-error: clang's own warnings
# are not the checks (the compiler of the build is GCC).
tidy: build
	run-clang-tidy -quiet -p build -j $(JOBS) -extra-arg=-Wno-error \
	  '$(CURDIR)/(platform|net|queue|doc|ui|desktop|tests|bench)/'

test: format-check test-plain tidy test-asan test-tsan test-fuzz test-package

# `sudo make install` puts the program under $(PREFIX) (default /usr/local);
# DESTDIR= stages it elsewhere. `make uninstall` with the same values removes it.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

uninstall: build
	DESTDIR="$(DESTDIR)" cmake -DBUILD_DIR="$(CURDIR)/build" -DPREFIX="$(PREFIX)" \
	  -P desktop/Uninstall.cmake

# The Debian package, build/quillfen-client_<version>_<arch>.deb.
package: build
	rm -f build/quillfen-client_*.deb
	cd build && cpack -G DEB

# Shows what the package holds and fails on any lintian error.
test-package: package
	dpkg-deb -c build/quillfen-client_*.deb
	lintian --fail-on error build/quillfen-client_*.deb

demo: build
	demo/run-demo build/ui/quillfen-client

# The README's pictures of the window, made under Xvfb against the demo's servers.
screenshots: build
	demo/make-screenshots build/demo/quillfen-screenshots demo/screenshots

bench: EXTRA_PACKAGES = $(BENCH_PACKAGES)
bench: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS)
	bench/ftp_transfer.sh && bench/ftp_passive.sh && bench/queue.sh && bench/listing.sh && \
	  bench/batch.sh && DELAY_MS=10 bench/batch.sh && bench/round_trips.sh

# The sources git knows of, new ones not yet added included (ignored ones not).
SOURCES = $$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

format: deps
	clang-format -i $(SOURCES)

# Fails, naming the places, when a source is not as clang-format would write it.
format-check: deps
	clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf build build-asan build-tsan build-fuzz
