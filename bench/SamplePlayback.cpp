// The sample game played by the program itself, in this process: the
// sample is made by make-sample into a temporary folder, the application
// object starts on its ini with a 1024 x 768 window (EGL surfaceless on
// llvmpipe when there is no display), frames 40 ms apart in its own time
// (--fixed-step, so that every run plays the same frames) and the frame
// limiters off (the kernel's target rate and the 3D engine's frame cap).
// The frames before the first measured run take the game past its loading
// screen and its start movie to where the player has the character: the
// game's every-frame work from then on (the world, its zones and areas,
// the gameplays, the camera system, the character's motion kit and idle
// clip, the sounds) and its drawing, the room and the alcove through the
// doorway's portals with the character in the room. One run is 600 frames
// of the program's frame loop (idle work, then the waiting messages), the
// device drained at the end. Against it, on the same device and context
// while the program is up: a hand-written minimal GL program drawing each
// frame the same scene from the sample's own arrays (tools/SampleScene.h,
// tools/SampleCharacter.h): the room and the alcove behind its doorway with
// the room's texture (as many levels as the program gave it), each lit per
// vertex by its zone's lights over its zone's ambient colour as the
// program's lit renderers light it (half the light, the clamped lit colour
// doubled), and the character's boxes moved by their bones' skin matrices
// in the idle clip (from the frame the program's clip showed before the
// timing), stood where the program's character stands; seen through the
// program's camera (its view and projection as the warm-up left them);
// cleared to the sample's colour, then the device's present. Before
// anything is timed, both sides draw one frame after the warm-up and the
// two are compared (printed): the program stops when they are not one
// picture (see FRAME_SHARE for what differs). Both sides report frames per
// second; the last frames of both are compared (largest channel difference,
// pixels differing by more than 2; the hand-written side's run fails when
// they are not one picture), and the program / hand-written ratio of the
// median CPU times closes the report.
// The hand-written program casts no shadow: the sample is played from a copy
// of its ini that says Shadows=0, so that both sides draw the same frame;
// VYN_BENCH_SHADOWS=1 plays it as made (the figure's shadow map and the
// floor's second pass), for what the shadows cost.
// Run: taskset -c 2 bench_SamplePlayback --benchmark_repetitions=5
//        --benchmark_enable_random_interleaving=true
// (each repetition of each side is 600 frames; min, median and max shown;
// interleaving spreads the machine's load over both sides;
// VYN_BENCH_FRAMES=<folder> writes the check's frames and both last frames
// there as PPM pictures).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "bench/BenchSampleProgram.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/GraphicsStates.h"
#include "Platform/Sources/Render/OpenGlReference.h"
#include "TestKit/Sources/FrameComparison.h"
#include "bench/BenchFrames.h"
#include "tools/SampleCharacter.h"
#include "tools/SampleScene.h"

namespace {

using namespace VYN;

constexpr int32_t WIDTH = 1024, HEIGHT = 768;
constexpr int32_t FRAMES = 600;
// Frames played before the first measured run: the window takes its size,
// the alcove's databank streams in behind the loading screen, the start
// movie plays (3.2 s) and hands the character to the player; programs and
// textures reach the device.
constexpr int32_t WARM_UP_FRAMES = 150;
// The program's frames lie this far apart in its own time (--fixed-step),
// whatever they take: every frame moves the character's idle clip on by as
// much, on every run.
constexpr float FIXED_STEP_MS = 40.0f;
// The clips run at 30 frames a second.
constexpr float CHARACTER_FRAMES_PER_MS = 0.03f;

using BENCH::SAMPLE_PROGRAM;

PLATFORM::GFX_DEVICE* Device() { return BENCH::ProgramDevice(); }

// The running program, warmed up, whose device's frame (the one both
// sides draw) is 1024 x 768; null, the benchmark skipped, otherwise.
SAMPLE_PROGRAM* ReadyProgram(benchmark::State& state) {
  SAMPLE_PROGRAM* app = SAMPLE_PROGRAM::Current();
  if (app == nullptr || !app->WarmUp(WARM_UP_FRAMES)) {
    state.SkipWithError("the program did not start or quit early");
    return nullptr;
  }
  PLATFORM::GFX_DEVICE* device = Device();
  PLATFORM::GFX_DISPLAY_MODE mode{};
  if (device == nullptr || device->GetDisplayMode(&mode) != PLATFORM::GFX_OK) {
    state.SkipWithError("the program has no device");
    return nullptr;
  }
  if (mode.width == uint32_t(WIDTH) && mode.height == uint32_t(HEIGHT)) return app;
  state.SkipWithError("the program's frame is not 1024 x 768");
  return nullptr;
}

// The share of the program's lit pixels that may differ by more than 2
// between the two sides' frames: what the rasteriser's rounding leaves, a
// pixel here and there on the figure's outline, where the program's
// vertices (skinned on the processor) and the hand-written ones (moved by
// the bones' matrices in the shader) fall a hair apart; a handful of the
// 786,432 pixels. The figure posed a frame of the program apart (1.2
// frames of its clip) differs by some 50 pixels, half a frame by some 25;
// the lit colour clamped at 1 where the program's renderers double it up
// to 2, by some 4,000 (the highlight on the ceiling above the lamp); a
// mesh, texture or light missing or another camera, by far more.
constexpr double FRAME_SHARE = 0.00003;

// Where the hand-written character's idle clip stands: the frame the
// program's clip showed in the check's frame, and the hand-written frames
// drawn since; the clip goes on by FIXED_STEP_MS a frame from there, as
// the program's does, so that the last frames of both sides show the same
// pose when both ran as often.
float g_handWrittenClipStart = 0.0f;
int32_t g_handWrittenFrames = 0;

// The hand-written character's clip frame after its next frame.
float NextHandWrittenClipFrame() {
  ++g_handWrittenFrames;
  return g_handWrittenClipStart + float(g_handWrittenFrames) * FIXED_STEP_MS * CHARACTER_FRAMES_PER_MS;
}

// The sample is played with its shadows (VYN_BENCH_SHADOWS=1): the
// hand-written program draws none.
bool g_shadows = false;

// The last frame of each side, read back after its runs.
std::vector<uint32_t> g_programImage, g_handWrittenImage;

void KeepLastFrame(std::vector<uint32_t>& image) {
  image.assign(size_t(WIDTH) * HEIGHT, 0);
  if (Device()->GetFrontBufferData(image.data()) != PLATFORM::GFX_OK) image.clear();
}

void Report(benchmark::State& state) {
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()) * FRAMES, benchmark::Counter::kIsRate);
}

void BM_SampleThroughTheProgram(benchmark::State& state) {
  SAMPLE_PROGRAM* app = ReadyProgram(state);
  if (app == nullptr) return;
  for (auto _ : state) {
    for (int32_t frame = 0; frame < FRAMES; ++frame) {
      if (!app->Frame()) {
        state.SkipWithError("the program quit during the run");
        return;
      }
    }
    Device()->WaitIdle();
  }
  KeepLastFrame(g_programImage);
  Report(state);
}

// The levels the program gave the room's texture on the device (1 when it
// cannot be told): the hand-written program makes as many.
uint32_t ProgramTextureLevels() {
  const COM_INSTANCE reference(KSERV::TEXTURE_NEW::CLASS_ID, SAMPLE::ROOM_TEXTURE_ID);
  const auto* texture = dynamic_cast<KSERV::TEXTURE_NEW*>(reference.GetCommunicator(0));
  const KCORE::TEXTURE_DX* main = texture != nullptr ? texture->GetMainTexture() : nullptr;
  const PLATFORM::GFX_TEXTURE* device = main != nullptr ? main->GetDeviceTexture() : nullptr;
  return device != nullptr ? device->GetLevelCount() : 1u;
}

// The ambient colour a zone of the program gives the device while its
// meshes are drawn (its dynamic ambient colour, as bytes); the engine's
// default when the zone cannot be found.
std::array<float, 3> ProgramZoneAmbient(int32_t zoneId) {
  const COM_INSTANCE reference(M3D::ZONE::CLASS_ID, zoneId);
  const auto* zone = dynamic_cast<M3D::ZONE*>(reference.GetCommunicator(0));
  const uint32_t packed = zone != nullptr ? zone->GetDynamicAmbientColor() : 0xFF7F7F7Fu;
  return {float((packed >> 16) & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f, float(packed & 0xFF) / 255.0f};
}

// The frame of its clip the program's character shows (the time of the
// player's current animation node); 0 when there is none.
float ProgramCharacterClipFrame() {
  const std::vector<SINT::WORLD*>& worlds = SINT::WORLD::GetWorlds();
  SINT::SCRIPT_ENTITY_ABC* player = worlds.empty() ? nullptr : SINT::SCRIPT_ENTITY_ABC::From(worlds.front()->GetPlayer());
  if (player == nullptr) return 0.0f;
  const COM_INSTANCE node = player->GetCurrentAnimNode();
  const M3D::ANIM_NODE_STRUCT* run = M3D::ANIM_NODE::GetAnimNodeStruct(&node);
  return run != nullptr ? run->GetTime().GetCurrent() : 0.0f;
}

// Where the program's character stands (its node's world matrix): the
// player of the game's world; the identity when there is none.
MATRIX ProgramCharacterPlace() {
  const std::vector<SINT::WORLD*>& worlds = SINT::WORLD::GetWorlds();
  SINT::SCRIPT_ENTITY_ABC* player = worlds.empty() ? nullptr : SINT::SCRIPT_ENTITY_ABC::From(worlds.front()->GetPlayer());
  M3D::NODE* node = player != nullptr ? player->GetNode() : nullptr;
  return node != nullptr ? node->GetGlobalMatrix() : MATRIX::IDENTITY;
}

// The sample's scene for the hand-written program, from the scene's own
// arrays: the room and the alcove behind its doorway (each lit by its own
// zone's lights over its zone's ambient colour, wearing the room's
// texture), and the character's four bones (each box moved by its bone's
// skin matrix, then stood at its place), lit as the room, in its
// material's colour. As the program's lit renderers do, every mesh gets
// half the light and doubles its lit colour (clamped first) on the way to
// the pixel: the light above 1 that reaches a vertex near the lamp shows.
struct HAND_WRITTEN_SCENE {
  struct MESH_ARRAYS {
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
    std::vector<PLATFORM::GFX_LIGHT> lights;
  };
  std::vector<uint8_t> stone = SAMPLE::RoomTexturePixels();
  const uint32_t white = 0xFFFFFFFFu;
  std::vector<MESH_ARRAYS> arrays;
  std::vector<PLATFORM::REFERENCE_MESH> meshes;
  std::vector<PLATFORM::GFX_MATRIX> worlds;
  MATRIX place = MATRIX::IDENTITY;
  PLATFORM::REFERENCE_SCENE* scene = nullptr;

  explicit HAND_WRITTEN_SCENE(PLATFORM::GFX_DEVICE* device) {
    arrays.reserve(2 + SAMPLE::SAMPLE_CHARACTER::BONES);
    const std::array<float, 3> room = ProgramZoneAmbient(SAMPLE::ROOM_ZONE_ID);
    const std::array<float, 3> alcove = ProgramZoneAmbient(SAMPLE::ALCOVE_ZONE_ID);
    AddMesh(SAMPLE::RoomMesh(), 0, SAMPLE::ROOM_DIFFUSE, SAMPLE::ROOM_AMBIENT, room, SAMPLE::SceneLights());
    AddMesh(SAMPLE::AlcoveMesh(), 0, SAMPLE::ROOM_DIFFUSE, SAMPLE::ALCOVE_AMBIENT, alcove, SAMPLE::AlcoveLights());
    // The character's boxes, a mesh a bone.
    const SAMPLE::SCENE_MESH figure = SAMPLE::CharacterMesh();
    for (int32_t bone = 0; bone < SAMPLE::SAMPLE_CHARACTER::BONES; ++bone) {
      const uint32_t first = uint32_t(bone * SAMPLE::CHARACTER_VERTICES_PER_BONE);
      const uint32_t end = first + uint32_t(SAMPLE::CHARACTER_VERTICES_PER_BONE);
      SAMPLE::SCENE_MESH box;
      box.vertices.assign(figure.vertices.begin() + first, figure.vertices.begin() + end);
      for (size_t t = 0; t + 2 < figure.indices.size(); t += 3) {
        if (figure.indices[t] < first || figure.indices[t] >= end) continue;
        for (size_t k = 0; k < 3; ++k) box.indices.push_back(uint16_t(figure.indices[t + k] - first));
      }
      AddMesh(box, 1, SAMPLE::CHARACTER_COLOUR, SAMPLE::CHARACTER_COLOUR, room, SAMPLE::SceneLights());
    }
    const PLATFORM::REFERENCE_TEXTURE textures[2] = {
        {stone.data(), uint32_t(SAMPLE::TEXTURE_SIZE), uint32_t(SAMPLE::TEXTURE_SIZE), ProgramTextureLevels()},
        {&white, 1, 1, 1}};
    scene = PLATFORM::CreateReferenceScene(device, meshes.data(), uint32_t(meshes.size()), textures, 2);
    worlds.assign(meshes.size(), PLATFORM::GFX_MATRIX{});
    for (PLATFORM::GFX_MATRIX& world : worlds)
      for (int i = 0; i < 4; ++i) world.m[i][i] = 1.0f;
    place = ProgramCharacterPlace();
  }
  ~HAND_WRITTEN_SCENE() { PLATFORM::DeleteReferenceScene(scene); }

  void AddMesh(const SAMPLE::SCENE_MESH& mesh, uint32_t texture, const float* diffuse, const float* ambient,
               const std::array<float, 3>& zoneAmbient, const std::vector<SAMPLE::SCENE_LIGHT>& lights) {
    MESH_ARRAYS& a = arrays.emplace_back();
    for (const SAMPLE::SCENE_VERTEX& v : mesh.vertices) {
      a.positions.insert(a.positions.end(), v.position, v.position + 3);
      a.normals.insert(a.normals.end(), v.normal, v.normal + 3);
      a.uvs.insert(a.uvs.end(), v.uv, v.uv + 2);
    }
    a.indices.assign(mesh.indices.begin(), mesh.indices.end());
    // The lights as the engine hands them to the device: a point light
    // falling off as 1 / d up to its range, and a directional light, each
    // at half its colour times its intensity.
    for (const SAMPLE::SCENE_LIGHT& light : lights) {
      PLATFORM::GFX_LIGHT l{};
      const bool point = light.kind == SAMPLE::LIGHT_KIND::POINT;
      l.type = point ? PLATFORM::GFX_LIGHT_POINT : PLATFORM::GFX_LIGHT_DIRECTIONAL;
      for (int i = 0; i < 3; ++i) {
        l.diffuse[i] = light.colour[i] * light.intensity * 0.5f;
        l.position[i] = light.position[i];
        l.direction[i] = light.direction[i];
      }
      l.range = light.range;
      l.attenuation1 = point ? 1.0f : 0.0f;
      a.lights.push_back(l);
    }
    PLATFORM::REFERENCE_MESH m{};
    m.positions = a.positions.data();
    m.normals = a.normals.data();
    m.uvs = a.uvs.data();
    m.vertexCount = uint32_t(mesh.vertices.size());
    m.indices = a.indices.data();
    m.indexCount = uint32_t(a.indices.size());
    m.texture = texture;
    std::copy(diffuse, diffuse + 4, m.diffuse);
    for (int i = 0; i < 3; ++i) m.ambient[i] = ambient[i] * zoneAmbient[size_t(i)];
    m.colourScale = 2.0f;
    m.lightCount = uint32_t(a.lights.size());
    m.lights = a.lights.data();
    meshes.push_back(m);
  }

  // The character's pose `frame` frames into its idle clip, which loops.
  void PoseCharacter(float frame) {
    MATRIX skin[SAMPLE::SAMPLE_CHARACTER::BONES];
    const float length = float(TEST::SAMPLE_CLIPS[TEST::CLIP_IDLE].frames);
    SAMPLE::CharacterSkinMatrices(TEST::CLIP_IDLE, frame - length * std::floor(frame / length), skin);
    for (int32_t bone = 0; bone < SAMPLE::SAMPLE_CHARACTER::BONES; ++bone) {
      MATRIX world;
      world.SetMul(skin[bone], place);
      std::memcpy(worlds[size_t(2 + bone)].m, world.m, sizeof(world.m));
    }
  }
};

// The device's view as the program's camera left it: the render context's
// view (transform 4) followed by its z flip (the view looks along +z).
PLATFORM::GFX_MATRIX ProgramView() {
  PLATFORM::GFX_MATRIX view{};
  std::memcpy(view.m, KSERV::GetDisplayContext()->GetTransform(4)->m, sizeof(view.m));
  for (auto& row : view.m) row[2] = -row[2];
  return view;
}

// The hand-written program's frame: cleared to the sample's colour, seen
// through the program's camera, the scene's worlds.
PLATFORM::REFERENCE_FRAME HandWrittenFrame(HAND_WRITTEN_SCENE& drawn) {
  PLATFORM::REFERENCE_FRAME frame{};
  frame.clear[0] = float((SAMPLE::CLEAR_COLOUR >> 16) & 0xFF) / 255.0f;
  frame.clear[1] = float((SAMPLE::CLEAR_COLOUR >> 8) & 0xFF) / 255.0f;
  frame.clear[2] = float(SAMPLE::CLEAR_COLOUR & 0xFF) / 255.0f;
  frame.clear[3] = 1.0f;
  // The program's view and projection, as its camera set them.
  frame.view = ProgramView();
  std::memcpy(frame.projection.m, KSERV::GetDisplayContext()->GetTransform(5)->m, sizeof(frame.projection.m));
  frame.worlds = drawn.worlds.data();
  // Each mesh's ambient colour holds its zone's.
  frame.ambient[0] = frame.ambient[1] = frame.ambient[2] = 1.0f;
  // The faces turn clockwise seen from their front: the others are not
  // drawn, as the program culls them.
  frame.cull = PLATFORM::GFX_CULL_CCW;
  return frame;
}

void BM_SampleByHandWrittenGl(benchmark::State& state) {
  if (ReadyProgram(state) == nullptr) return;
  PLATFORM::GFX_DEVICE* device = Device();
  HAND_WRITTEN_SCENE drawn(device);
  if (drawn.scene == nullptr) {
    state.SkipWithError("the hand-written program does not build");
    return;
  }
  const PLATFORM::REFERENCE_FRAME frame = HandWrittenFrame(drawn);
  for (auto _ : state) {
    for (int32_t i = 0; i < FRAMES; ++i) {
      // The program's frames lie FIXED_STEP_MS apart: the idle clip goes
      // on by the step.
      drawn.PoseCharacter(NextHandWrittenClipFrame());
      if (!PLATFORM::DrawReferenceFrame(device, drawn.scene, frame)) {
        state.SkipWithError("the hand-written program does not draw");
        return;
      }
    }
    device->WaitIdle();
  }
  KeepLastFrame(g_handWrittenImage);
  Report(state);
  BENCH::WriteFrameWhenAsked(g_programImage, WIDTH, "program-last");
  BENCH::WriteFrameWhenAsked(g_handWrittenImage, WIDTH, "handwritten-last");
  if (g_shadows)
    BENCH::CountFrameDifference(state, g_programImage, g_handWrittenImage);
  else
    BENCH::RequireSameFrame(state, g_programImage, g_handWrittenImage, "lit pixels", FRAME_SHARE);
}

// The check before any timing, once the warm-up is over: one frame more of
// each side (the hand-written figure posed as far into its clip as the
// program's), read back and compared, the result printed; false when more
// than FRAME_SHARE of the lit pixels differ by more than 2.
bool SameFrameBeforeTiming() {
  SAMPLE_PROGRAM* app = SAMPLE_PROGRAM::Current();
  PLATFORM::GFX_DEVICE* device = Device();
  PLATFORM::GFX_DISPLAY_MODE mode{};
  if (app == nullptr || !app->WarmUp(WARM_UP_FRAMES) || !app->Frame() || device == nullptr ||
      device->GetDisplayMode(&mode) != PLATFORM::GFX_OK || mode.width != uint32_t(WIDTH) ||
      mode.height != uint32_t(HEIGHT)) {
    std::fprintf(stderr, "the program did not start, quit early or has no 1024 x 768 frame\n");
    return false;
  }
  device->WaitIdle();
  std::vector<uint32_t> program, handWritten;
  KeepLastFrame(program);
  HAND_WRITTEN_SCENE drawn(device);
  const PLATFORM::REFERENCE_FRAME frame = HandWrittenFrame(drawn);
  g_handWrittenClipStart = ProgramCharacterClipFrame();
  drawn.PoseCharacter(g_handWrittenClipStart);
  if (drawn.scene == nullptr || !PLATFORM::DrawReferenceFrame(device, drawn.scene, frame)) {
    std::fprintf(stderr, "the hand-written program does not build or draw\n");
    return false;
  }
  device->WaitIdle();
  KeepLastFrame(handWritten);
  BENCH::WriteFrameWhenAsked(program, WIDTH, "program-first");
  BENCH::WriteFrameWhenAsked(handWritten, WIDTH, "handwritten-first");
  TEST::FRAME_COMPARISON compared;
  if (!TEST::CompareFrames(program, handWritten, compared)) {
    std::fprintf(stderr, "the frames were not read back\n");
    return false;
  }
  const bool same = compared.lit > 0 && double(compared.differing) <= FRAME_SHARE * double(compared.lit);
  std::printf("frame %d of both sides: largest channel difference %d, %d pixels differing by more than 2 of %d "
              "lit (at most %.3f%% allowed): %s\n",
              WARM_UP_FRAMES + 1, compared.largest, compared.differing, compared.lit, 100.0 * FRAME_SHARE,
              g_shadows ? "not held to it, the program draws the figure's shadow"
              : same    ? "the same picture"
                        : "different pictures, nothing is timed");
  return same || g_shadows;
}

double Smallest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double Largest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_SampleThroughTheProgram)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest);
BENCHMARK(BM_SampleByHandWrittenGl)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BENCH::RATIO_REPORTER reporter("BM_SampleThroughTheProgram", "BM_SampleByHandWrittenGl",
                                 "program / hand-written GL");
  const char* shadows = std::getenv("VYN_BENCH_SHADOWS");
  g_shadows = shadows != nullptr && std::strcmp(shadows, "1") == 0;
  return BENCH::PlaySample(argv[0], {"--window", "1024", "768", "--fixed-step", std::to_string(int(FIXED_STEP_MS))},
                           &reporter, g_shadows, &SameFrameBeforeTiming);
}
