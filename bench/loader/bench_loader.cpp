// The loader's unpacking speed on the shipped image against the decompressor alone on the same
// blocks and a plain copy of the same bytes, and the packer's ratio and speed on the demo.
#include "tests/support/programs.h"
#include "tools/pack/packer.h"

#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& demoExecutable() {
    static const Bytes bytes = quarnel::testing::readBytes(QUARNEL_SHIPPED_PROGRAM);
    return bytes;
}

pack::Compressor compressorOf(const benchmark::State& state) {
    return state.range(0) == 999 ? pack::Compressor::Best : pack::Compressor::Fast;
}

Bytes packDemo(pack::Compressor compressor) {
    pack::SectionInput input{demoExecutable(), loader::kProgramLoadAddress, 0};
    return pack::packImage(loader::kProgramLoadAddress, {&input, 1}, compressor);
}

const Bytes& packedDemo(pack::Compressor compressor) {
    static const Bytes best = packDemo(pack::Compressor::Best);
    static const Bytes fast = packDemo(pack::Compressor::Fast);
    return compressor == pack::Compressor::Best ? best : fast;
}

Bytes& memory() {
    static Bytes bytes(32u * 1024 * 1024);
    return bytes;
}

int ignoreHandOver(uint32_t, uint32_t, int, char**) {
    return 0;
}
void haltBenchmark(const char* reason) {
    std::fprintf(stderr, "bench-loader: the loader halted: %s\n", reason);
    std::abort();
}

// The whole loader: the image's checks and its verification against its check, staging,
// decompression, and the hand-over call.
void BM_LoaderUnpack(benchmark::State& state) {
    const Bytes& image = packedDemo(compressorOf(state));
    char name[] = "quarnel";
    char* argv[] = {name, nullptr};
    for (auto _ : state) {
        loader::runLoader(image, loader::MainMemory{memory()}, {ignoreHandOver, haltBenchmark, haltBenchmark},
                          1, argv);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(demoExecutable().size()));
}
BENCHMARK(BM_LoaderUnpack)->Arg(999)->Arg(1)->Unit(benchmark::kMicrosecond);

// The image's verification against its check alone, the part of the loader's run above that an
// image packed without a check does not do.
void BM_VerifyImage(benchmark::State& state) {
    const Bytes& image = packedDemo(compressorOf(state));
    for (auto _ : state) {
        if (loader::verifyImage(image)) std::abort();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_VerifyImage)->Arg(999)->Arg(1)->Unit(benchmark::kMicrosecond);

// lzo1x_decompress_safe alone, straight from the image, on the same blocks.
void BM_DecompressOnly(benchmark::State& state) {
    const Bytes& image = packedDemo(compressorOf(state));
    const pack::ImageView view = pack::readImage(image);
    for (auto _ : state) {
        uint8_t* out = memory().data() + loader::kProgramLoadAddress;
        for (const pack::BlockView& block : view.sections[0].blocks) {
            const uint8_t* data = image.data() + block.offset + sizeof(loader::PackedBlock);
            if (block.stored()) {
                std::memcpy(out, data, block.usize);
            } else {
                lzo_uint length = block.usize;
                lzo1x_decompress_safe(data, block.csize, out, &length, nullptr);
            }
            out += block.usize;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(demoExecutable().size()));
}
BENCHMARK(BM_DecompressOnly)->Arg(999)->Arg(1)->Unit(benchmark::kMicrosecond);

// A copy of the unpacked bytes: the floor for putting them in place.
void BM_Memcpy(benchmark::State& state) {
    const Bytes& demo = demoExecutable();
    for (auto _ : state) {
        std::memcpy(memory().data() + loader::kProgramLoadAddress, demo.data(), demo.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(demo.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// Packing the demo executable; "ratio" is the image's size over the executable's.
void BM_PackDemo(benchmark::State& state) {
    const Bytes& demo = demoExecutable();
    size_t imageSize = 0;
    for (auto _ : state) {
        Bytes image = packDemo(compressorOf(state));
        imageSize = image.size();
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["ratio"] = double(imageSize) / double(demo.size());
    state.counters["image"] = double(imageSize);
    state.counters["input"] = double(demo.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(demo.size()));
}
BENCHMARK(BM_PackDemo)->Arg(999)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
