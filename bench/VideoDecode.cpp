// A 1024 x 768 video (FFV1, 32 frames at 25 per second, written first by the
// test writer) played into the video texture by the render manager's video
// player (decode, conversion to BGRA at the texture's pitch, lock and unlock
// of the OpenGL texture on EGL surfaceless), one frame an iteration, against
// FFmpeg's decode loop alone on the same file (packets read and decoded,
// nothing converted), in one run.
// Run: taskset -c 2 bench_VideoDecode --benchmark_repetitions=5
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/VideoManagerPc.h"
#include "Platform/Sources/Video.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/VideoFileWriter.h"

namespace {

using namespace VYN;

constexpr int32_t FRAMES = 32;

double g_benchNow = 0.0;
double BenchNow() { return g_benchNow; }

// The folder holding videos/BENCH/PC/big.bik, written once and removed at
// the end of the program.
struct BENCH_FOLDER {
  std::string path;
  ~BENCH_FOLDER() {
    std::error_code ignored;
    if (path.rfind("/tmp/vyn-bench-video-", 0) == 0) std::filesystem::remove_all(path, ignored);
  }
};

const std::string& VideoRoot() {
  static const BENCH_FOLDER root{[] {
    char pattern[] = "/tmp/vyn-bench-video-XXXXXX";
    const char* dir = mkdtemp(pattern);
    std::string folder = dir != nullptr ? dir : "/tmp";
    TEST::TEST_VIDEO_SHAPE shape;
    shape.width = 1024;
    shape.height = 768;
    shape.frames = FRAMES;
    shape.sound = false;
    std::string error;
    if (!TEST::WriteTestVideo(folder + "/videos/BENCH/PC/big.bik", shape, &error))
      std::fprintf(stderr, "cannot write the video: %s\n", error.c_str());
    return folder;
  }()};
  return root.path;
}

void BM_VideoIntoTexture(benchmark::State& state) {
  std::string reason;
  if (!TEST::RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) {
    state.SkipWithError(reason.c_str());
    return;
  }
  TEST::RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = TEST::RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  TEST::RENDER_TEST_CONTEXT test(options);
  if (!test.IsOpen()) {
    state.SkipWithError("the render context does not open");
    return;
  }
  KCORE::VIDEO_MANAGER_PC::SetVideoRoot(VideoRoot().c_str());
  PLATFORM::VIDEO_FILE::SetClock(&BenchNow);
  auto* player = dynamic_cast<KCORE::VIDEO_MANAGER_PC*>(RENDER_MANAGER::Instance()->GetVideoManager());
  if (player == nullptr || player->Open("BENCH", "big.bik", true) != 0) {
    state.SkipWithError("the video does not open");
    return;
  }
  const double period = 1000.0 / player->GetFile()->GetFrameRate();
  for (auto _ : state) {
    g_benchNow += period;
    player->Update();
  }
  state.SetItemsProcessed(state.iterations());
  player->Close();
  PLATFORM::VIDEO_FILE::SetClock(nullptr);
  KCORE::VIDEO_MANAGER_PC::SetVideoRoot(nullptr);
}
BENCHMARK(BM_VideoIntoTexture)->Unit(benchmark::kMillisecond);

void BM_FfmpegDecodeLoop(benchmark::State& state) {
  const std::string path = VideoRoot() + "/videos/BENCH/PC/big.bik";
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    state.SkipWithError("the video does not open");
    return;
  }
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    // One decoded frame; at the end, back to the start.
    for (;;) {
      const int received = avcodec_receive_frame(decoder, frame);
      if (received == 0) break;
      if (received == AVERROR_EOF) {
        av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
        continue;
      }
      int read = 0;
      while ((read = av_read_frame(format, packet)) >= 0 && packet->stream_index != stream) av_packet_unref(packet);
      if (read < 0) {
        avcodec_send_packet(decoder, nullptr);
        continue;
      }
      avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
    benchmark::DoNotOptimize(frame->data[0]);
  }
  state.SetItemsProcessed(state.iterations());
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
}
BENCHMARK(BM_FfmpegDecodeLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
