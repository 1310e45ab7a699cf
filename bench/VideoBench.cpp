// One picture of a video call each way: ours coded and the peer's decoded, and the colour
// conversions on either side (camera to codec, decoded picture to the window). Each reports
// core_percent_at_15, the share of one core that 15 such steps a second take: what a call at 15
// pictures a second in both directions costs.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <random>

#include "client/calls/PictureConverter.h"
#include "client/calls/VideoDecoder.h"
#include "client/calls/VideoEncoder.h"
#include "client/platform/SyntheticCamera.h"

namespace {

using namespace kro::client;

constexpr int kPicturesPerSecond = 15;
constexpr std::size_t kDistinctPictures = 15;

// CPU time of this thread: what a media thread would spend.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs one step per iteration and reports the share of one core, in percent, that the step
// takes when done 15 times a second.
template <typename Step>
void measure(benchmark::State& state, Step step) {
    const double cpuAtStart = threadCpuSeconds();
    for (auto _ : state) step();
    const double cpuPerStep = (threadCpuSeconds() - cpuAtStart) / double(state.iterations());
    state.counters["core_percent_at_15"] = 100.0 * kPicturesPerSecond * cpuPerStep;
}

// The test pictures, with a camera sensor's noise of up to +-noise in each colour when asked:
// flat bars code cheaper than what a real camera sees.
std::array<QImage, kDistinctPictures> cameraImages(int width, int height, int noise = 0) {
    std::array<QImage, kDistinctPictures> images;
    std::mt19937 random(1);
    std::uniform_int_distribution<int> grain(-noise, noise);
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i] = SyntheticCamera::testPicture({width, height}, int(i));
        for (int y = 0; noise > 0 && y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(images[i].scanLine(y));
            for (int x = 0; x < width; ++x) {
                const auto grainy = [&](int value) { return std::clamp(value + grain(random), 0, 255); };
                row[x] = qRgb(grainy(qRed(row[x])), grainy(qGreen(row[x])), grainy(qBlue(row[x])));
            }
        }
    }
    return images;
}

void BM_EncodeAndDecode(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    VideoEncoder encoder(VideoCodecLibrary::shared(), width, height);
    VideoDecoder decoder(VideoCodecLibrary::shared());
    if (!encoder.isReady() || !decoder.isReady()) {
        state.SkipWithError(encoder.errorText().c_str());
        return;
    }
    std::array<I420Picture, kDistinctPictures> pictures;
    const auto images = cameraImages(width, height, int(state.range(2)));
    for (std::size_t i = 0; i < pictures.size(); ++i)
        pictures[i] = PictureConverter::toI420(images[i], width, height);
    std::size_t next = 0;
    std::size_t codedBytes = 0;
    measure(state, [&] {
        const auto coded = encoder.encode(pictures[next++ % pictures.size()]);
        benchmark::DoNotOptimize(decoder.decode(coded.picture));
        codedBytes += coded.picture.size();
    });
    state.counters["coded_bytes"] = double(codedBytes) / double(state.iterations());
}
BENCHMARK(BM_EncodeAndDecode)
    ->Args({160, 120, 0})
    ->Args({160, 120, 6})
    ->Args({352, 288, 0})
    ->Args({352, 288, 6})
    ->ArgNames({"width", "height", "noise"})
    ->Unit(benchmark::kMicrosecond);

// The camera's picture into the codec's planes, and a decoded picture back for the window.
void BM_ConvertBothWays(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const auto images = cameraImages(width, height);
    std::size_t next = 0;
    measure(state, [&] {
        const I420Picture planes = PictureConverter::toI420(images[next++ % images.size()], width, height);
        benchmark::DoNotOptimize(PictureConverter::toImage(planes));
    });
}
BENCHMARK(BM_ConvertBothWays)
    ->Args({160, 120})
    ->Args({352, 288})
    ->ArgNames({"width", "height"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
