# Thin wrapper over CMake: every target first installs what is missing.
BUILD ?= build
CHECK_BUILD ?= build-check
BENCH_BUILD ?= build-bench
WEB_BUILD ?= build-web
WIN_BUILD ?= build-win
WEB_PORT ?= 8000
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
# The checked build: clang with AddressSanitizer, UndefinedBehaviorSanitizer
# and the fuzzers.
CHECK_FLAGS = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	-DZOBRIT_SANITIZE=ON -DZOBRIT_FUZZ=ON

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build run test check-build fuzz bench clean install package web web-serve web-zip windows

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD) && ./zobrit

check-build: deps
	cmake -S . -B $(CHECK_BUILD) -G Ninja $(CHECK_FLAGS)
	cmake --build $(CHECK_BUILD) -j $(JOBS)

# Every test: the plain build (unit, integration and window tests), then the
# sanitizer build's unit tests and a short run of every fuzzer.
test: build check-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $(JOBS) -L 'unit|fuzz'
	scripts/web-test $(BUILD) $(WEB_BUILD)
	scripts/windows-test $(BUILD) $(WIN_BUILD)

fuzz: check-build
	for t in zip pack map props image sound tiled replay; do \
	  mkdir -p $(CHECK_BUILD)/fuzz-work/$$t && \
	  $(CHECK_BUILD)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -max_len=65536 \
	    -artifact_prefix=$(CHECK_BUILD)/fuzz-work/$$t/ \
	    $(CHECK_BUILD)/fuzz-work/$$t $(CHECK_BUILD)/fuzz-corpus/$$t || exit 1; \
	done

# With BASELINE=COMMIT, that commit's benchmarks are built beside these and
# the two run alternately, each figure's change reported in percent.
bench: build
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOBRIT_TESTS=OFF -DZOBRIT_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
ifneq ($(BASELINE),)
	python3 scripts/bench-compare $(BASELINE) $(BENCH_BUILD)
else
	sh $(BENCH_BUILD)/bench/run-bench
	@if [ -f $(WEB_BUILD)/web/zobrit.wasm ] && command -v chromium >/dev/null; then \
	  python3 tests/web/web_test.py $(BUILD) $(WEB_BUILD)/web $(WEB_BUILD)/bench-output --bench || \
	    echo '{"name": "web page", "value": null, "missing": "the browser could not be driven (see above)"}'; \
	else echo "info: no web build and browser to measure (make web)"; fi
	@if [ -f $(WIN_BUILD)/zobrit/zobrit.exe ] && [ -x /usr/lib/wine/wine64 ]; then \
	  python3 tests/windows/wine_test.py $(BUILD) $(WIN_BUILD) --bench || \
	    echo '{"name": "windows start-up", "value": null, "missing": "Wine could not be driven (see above)"}'; \
	else echo "info: no Windows build to measure (make windows)"; fi
endif

# What is installed, and so all that install and package build.
INSTALLED = zobrit zobrit-launcher zobrit-pack zobrit-mapc default_pack docs
# Programs are installed stripped; STRIP=0 keeps their symbols.
STRIP ?= 1
MAINTAINER ?=

# Installs under PREFIX, staged under DESTDIR when it is set (for packages):
# under /usr as Debian lays out games, elsewhere with the commands in
# PREFIX/bin. Builds only what it installs.
install: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" $(if $(filter 0,$(STRIP)),,--strip)

# A .deb of the same tree under /usr, its Depends read off the programs.
# MAINTAINER="Name <address>" names who answers for it.
package: deps
	cmake -S . -B $(BUILD) -G Ninja $(if $(MAINTAINER),-DZOBRIT_MAINTAINER="$(MAINTAINER)")
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED)
	cd $(BUILD) && cpack -G DEB

# The game for the browser: build-web/web/ is a folder any static web host
# can serve as it is.
# The game for Windows: build-win/zobrit/ as a player unzips it and
# build-win/zobrit-VERSION-win64.zip, cross-built with mingw-w64.
windows: build
	scripts/windows-build $(BUILD) $(WIN_BUILD)

web: build
	scripts/web-build $(BUILD) $(WEB_BUILD)/web

# The site as one zip, its index.html at the root, as game portals take it.
web-zip: web
	cd $(WEB_BUILD)/web && rm -f ../zobrit-web.zip && zip -q -r ../zobrit-web.zip .
	@echo "info: $(WEB_BUILD)/zobrit-web.zip"

web-serve: web
	@echo "info: open http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops)"
	cd $(WEB_BUILD)/web && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(BENCH_BUILD) $(WEB_BUILD) $(WEB_BUILD).log $(WIN_BUILD) $(WIN_BUILD).log
