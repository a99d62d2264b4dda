# make run  - install missing packages, build the release, start the demo game
# make test - install missing packages, build with the sanitizers, run every test, replay the fuzz corpus
# make fuzz-explore [FUZZ_SECONDS=N] [FUZZ_JOBS=N] [TARGETS="map mesh"] - open-ended fuzzing
# make fuzz-merge [TARGETS=...] - fold the exploration's corpus into fuzz/corpus/

JOBS ?= $(shell nproc)
GENERATOR := -G Ninja

.PHONY: all run test deps release asan fuzz fuzz-explore fuzz-merge bench clean

all: release

deps:
	tools/install-deps

release: deps
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DWH_TESTS=OFF -DWH_DEMO_DIR=$(CURDIR)/build/demo
	cmake --build build/release -j $(JOBS)

run: release
	tools/run-demo $(CURDIR)/build/demo

# One clang build with ASan + UBSan, instrumented for libFuzzer, serves both the
# tests and the fuzz targets; GCC's warnings are kept clean by the release build.
asan: deps
	CC=clang CXX=clang++ cmake -S . -B build/asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Sanitize -DWH_SANITIZE=ON -DWH_FUZZ=ON
	cmake --build build/asan -j $(JOBS)

fuzz: asan

# The fuzz stage takes the seeds this run of the tests wrote, none of an earlier run's.
test: asan
	rm -rf build/asan/fuzz-seeds
	cd build/asan && ctest --output-on-failure -j $(JOBS)
	tools/run-fuzz build/asan build/asan/fuzz-seeds

fuzz-explore: asan
	tools/fuzz-explore build/asan build/asan/fuzz-seeds $(TARGETS)

fuzz-merge: asan
	tools/fuzz-merge build/asan build/asan/fuzz-seeds $(TARGETS)

bench: deps
	cmake -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DWH_TESTS=OFF -DWH_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	build/bench/bench/chunk_file/bench_chunk_file --benchmark_filter=Ratio
	build/bench/bench/audio/bench_audio --benchmark_filter='MusicRefill|BareOvRead|SoundCallsRatio'
	build/bench/bench/nodes_map/bench_nodes_map
	build/bench/bench/spray/bench_spray
	build/bench/bench/terrain/bench_terrain
	build/bench/bench/landscape_build/bench_landscape_build
	build/bench/bench/meshes/bench_meshes --benchmark_filter=Ratio
	build/bench/bench/skinning/bench_skinning --benchmark_filter=Ratio
	build/bench/bench/shadows/bench_shadows
	tools/run-on-xvfb build/bench/bench/units/bench_units
	build/bench/bench/growth/bench_growth
	build/bench/bench/file_writes/bench_file_writes
	build/bench/bench/video/bench_video
	build/bench/bench/lobby/bench_lobby
	if [ -x build/bench/bench/path_finder/bench_path_finder ]; then build/bench/bench/path_finder/bench_path_finder --benchmark_filter=Ratio; fi
	if [ -x build/bench/bench/script_bridge/bench_script_bridge ]; then build/bench/bench/script_bridge/bench_script_bridge --benchmark_filter=Ratio; fi
	if [ -x build/bench/bench/meshes/bench_mesh_frame ]; then tools/run-on-xvfb build/bench/bench/meshes/bench_mesh_frame; fi

clean:
	rm -rf build
