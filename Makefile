# make test   set-up, sanitizer build and every test (what CI runs)
# make build  optimised build of the libraries and tools
# make bench  optimised build and run of the benchmarks
# make demo   optimised build, then a generated sample vase sliced into PDF cut plans
# make app   optimised build of the desktop application ZuzaraApp (build/release/bin/ZuzaraApp)
# make fuzz   fuzz targets built with clang 16 (14 rejects some units), each run for FUZZ_SECONDS (not part of test)
JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
REL_DIR := build/release

.PHONY: test build bench fuzz demo deps clean app
FUZZ_SECONDS ?= 120

deps:
	@bash scripts/install-deps

test: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DPLYVEX_SANITIZE=ON \
	  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --no-tests=error

build: deps
	@cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLYVEX_TESTS=OFF >/dev/null
	@cmake --build $(REL_DIR) -j $(JOBS)

app: deps
	@cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLYVEX_TESTS=OFF >/dev/null
	@cmake --build $(REL_DIR) -j $(JOBS) --target ZuzaraApp

bench: deps
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLYVEX_TESTS=OFF -DPLYVEX_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bin/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

fuzz: deps
	@cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DPLYVEX_TESTS=OFF -DPLYVEX_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	@mkdir -p build/fuzz/crashes
	@for f in build/fuzz/bin/*_fuzz; do \
	  name=$$(basename "$$f"); mkdir -p build/fuzz/corpus/$$name; seeds=; \
	  case $$name in mesh_*) seeds="tests/data/mesh-read-seeds tests/data/mesh-read-regressions";; esac; \
	  echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
	  ASAN_OPTIONS=detect_leaks=1 "$$f" -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=20 -rss_limit_mb=4096 \
	    -artifact_prefix=build/fuzz/crashes/$$name- build/fuzz/corpus/$$name $$seeds || exit 1; done

DEMO_DIR := build/demo
demo: deps
	@cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLYVEX_TESTS=OFF >/dev/null
	@cmake --build $(REL_DIR) -j $(JOBS) --target zuzara make-sample-model
	@mkdir -p $(DEMO_DIR)
	@$(REL_DIR)/bin/make-sample-model -f $(DEMO_DIR)/vase.stl >/dev/null
	@$(REL_DIR)/bin/zuzara slice $(DEMO_DIR)/vase.stl -longest_side 8 -stock_width 24 -stock_height 12 \
	  -stock_depth 0.25 -output_dir $(DEMO_DIR)/plans -format pdf
	@echo "cut plans: $(CURDIR)/$(DEMO_DIR)/plans"

clean:
	rm -rf build
