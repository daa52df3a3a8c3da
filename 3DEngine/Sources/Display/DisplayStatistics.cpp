/*
 * Turns figures from the statistics sources, the display manager and the render context into one
 * text for each debug page. Show decides which pages are on and asks for a rebuild; Display
 * rebuilds the shown pages when that was asked for or the refresh period has passed, and otherwise
 * leaves the old texts standing. Rebuild reads the counters as they are at that moment, so
 * ResetCounters has to come after Display if a frame's figures are to be seen.
 */
#include "3DEngine/Sources/Display/DisplayStatistics.h"

#include <cstdarg>
#include <cstdio>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN {

namespace {

// Not owned: Install keeps the address and nothing here deletes it, so the object must live as
// long as it is installed. Null means the fallback is used.
STATISTICS_SOURCES* s_statisticsSources = nullptr;

// Appends one formatted line (bounded) to the page text.
void AppendLine(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& text, const char* format, ...) {
  // Holds 511 characters and the terminator. A longer line, such as one with a very long databank
  // name, loses its end, the closing {P} included.
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  text += line;
}

// The pages each page hides when it is switched on.
constexpr bool EXCLUDES[DISPLAY_STATISTICS::PAGE_COUNT][DISPLAY_STATISTICS::PAGE_COUNT] = {
    // FPS, rendering, memory, databanks, script machine, display settings, sounds
    {false, true, true, true, false, false, true},   // FPS
    {true, false, true, true, false, false, true},   // rendering
    {true, true, false, true, false, false, true},   // memory
    {true, true, true, false, false, false, true},   // databanks
    {true, true, true, true, false, false, true},    // script machine
    {true, true, true, true, false, false, true},    // display settings
    {true, true, true, true, true, false, false},    // sounds
};

const char* EnabledText(bool on) { return on ? "Enabled" : "Disabled"; }

// Answers 0 while there is no time object. The period then never runs out, and only the refresh
// Show asks for rebuilds a page.
uint32_t NowMs() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? static_cast<uint32_t>(time->GetTime()) : 0u;
}

}  // namespace

STATISTICS_SOURCES& STATISTICS_SOURCES::Get() {
  // Made on the first call and never deleted, so references to it stay valid up to the end of the
  // program.
  static STATISTICS_SOURCES* fallback = new STATISTICS_SOURCES();
  return s_statisticsSources != nullptr ? *s_statisticsSources : *fallback;
}

// Passing null brings the fallback back.
void STATISTICS_SOURCES::Install(STATISTICS_SOURCES* sources) { s_statisticsSources = sources; }

// Puts the first timed rebuild one period after construction, not on the first frame.
DISPLAY_STATISTICS::DISPLAY_STATISTICS() : m_nextRefresh(NowMs() + REFRESH_PERIOD_MS) {}

void DISPLAY_STATISTICS::Show(PAGE page, bool on) {
  m_shown[page] = on;
  // Set when a page is hidden as well, so the pages still shown are rebuilt at the next Display.
  m_refreshNow = true;
  // Hiding a page does not bring back the pages it had hidden.
  if (!on) return;
  // The row of the page being shown decides, and the table is not symmetric, so order matters.
  // Showing the script machine hides FPS, but showing FPS leaves the script machine on: FPS first
  // and script machine second ends with one page, the other way round with both.
  for (int32_t other = 0; other < PAGE_COUNT; ++other)
    if (EXCLUDES[page][other]) m_shown[other] = false;
}

// The sources' counters and the two kept here are cleared together, so the figures side by side on
// the rendering page cover the same stretch of time.
void DISPLAY_STATISTICS::ResetCounters() {
  STATISTICS_SOURCES::Get().ResetFrameCounters();
  m_frustumIntersections = 0;
  m_hexahedronIntersections = 0;
}

void DISPLAY_STATISTICS::Display(const DISPLAY_MANAGER& manager) {
  const uint32_t now = NowMs();
  // The comparison is strict: with a refresh due at 1000, a call at 1000 keeps the old texts and
  // one at 1001 rebuilds them.
  if (!(m_nextRefresh < now) && !m_refreshNow) return;
  // Counted from now and not from the missed time, so a long pause is followed by one rebuild and
  // not by several.
  m_nextRefresh = now + static_cast<uint32_t>(m_refreshPeriod);
  m_refreshNow = false;
  ++m_rebuilds;
  for (int32_t page = 0; page < PAGE_COUNT; ++page)
    if (m_shown[page]) Rebuild(static_cast<PAGE>(page), manager);
}

void DISPLAY_STATISTICS::Rebuild(PAGE page, const DISPLAY_MANAGER& manager) {
  STATISTICS_SOURCES& sources = STATISTICS_SOURCES::Get();
  KCORE::TIME* time = KCORE::TIME::Instance();
  // Cut to a whole number: 59.9 frames per second print as 59.
  const int32_t frameRate = time != nullptr ? static_cast<int32_t>(time->GetFramesPerSecond()) : 0;
  std::string text;
  switch (page) {
    case FPS: {
      const STATISTICS_SOURCES::RENDERING r = sources.GetRendering();
      // At 60 frames and 12999 polygons the line reads FPS: 060 and 12K, since the integer
      // division drops the rest.
      AppendLine(text, "{S:100}FPS: %03d / Poly: %3dK", frameRate, r.drawnPolygons / 1000);
      break;
    }
    case RENDERING: {
      const STATISTICS_SOURCES::RENDERING r = sources.GetRendering();
      AppendLine(text, "{S:100}Frame Rate = %d{P}", frameRate);
      AppendLine(text, "{S:100}Drawn Polygones = %d{P}", r.drawnPolygons);
      AppendLine(text, "{S:100}Drawn Primitives = %d{P}", r.drawnPrimitives);
      AppendLine(text, "{S:100}Number of SetShader() = %d{P}", r.shaderChanges);
      AppendLine(text, "{S:100}Skinned Points = %d(%d){P}", r.skinnedPoints, r.skinnedPointsOther);
      AppendLine(text, "{S:100}Particles = %d{P}", r.particles);
      AppendLine(text, "{S:100}Frustum intersections = %d{P}", m_frustumIntersections);
      AppendLine(text, "{S:100}Hexahedron intersections = %d{P}", m_hexahedronIntersections);
      text += M3D::ENGINE_MANAGERS::Get().IsCollisionOn() ? "Collision ON" : "Collision OFF";
      break;
    }
    case MEMORY: {
      // Sizes are divided by 1024 as integers, so anything under 1024 prints as 0 and 1535 prints
      // as 1. Counts and the VM stack figures are printed undivided.
      const STATISTICS_SOURCES::MEMORY m = sources.GetMemory();
      AppendLine(text, "{S:100}Sum Allocated: %iKb{P}", m.sumAllocated / 1024);
      AppendLine(text, "{S:100}Tot Headers: %iKb{P}", m.totalHeaders / 1024);
      AppendLine(text, "{S:100}Sum Free: %iKb{P}", m.sumFree / 1024);
      AppendLine(text, "{S:100}Max allocable block: %iKb{P}", m.largestBlock / 1024);
      AppendLine(text, "{S:100}Blocks (Free/Allocated): %i{P}", m.blocks);
      AppendLine(text, "{S:100}Average Max used: %iKb{P}", m.averageMaxUsed / 1024);
      AppendLine(text, "{S:100}Average current used: %iKb{P}", m.averageUsed / 1024);
      AppendLine(text, "{S:100}Tot Allocator + Buffer: %iKb{P}", m.allocatorAndBuffers / 1024);
      AppendLine(text, "{S:100}Wasted: %iKb{P}", m.wasted / 1024);
      text += "{S:100}---{P}";
      AppendLine(text, "{S:100}DataBanks: %iKb (%d DBs){P}", m.databankBytes / 1024, m.databankCount);
      AppendLine(text, "{S:100}ComHandles: %iKb{P}", m.handleBytes / 1024);
      AppendLine(text, "{S:100}ByteCode: %iKb{P}", m.byteCodeBytes / 1024);
      AppendLine(text, "{S:100}VM Structure: %iKb{P}", m.vmStructureBytes / 1024);
      AppendLine(text, "{S:100}Streaming: %iKb{P}", m.streamingBytes / 1024);
      AppendLine(text, "{S:100}STL: %iKb{P}", m.containerBytes / 1024);
      AppendLine(text, "{S:100}ClassDescriptors: %iKb{P}", m.descriptorBytes / 1024);
      AppendLine(text, "{S:100}VM Stack: Def:%i Max:%i NbTH: %i{P}", m.vmDefaultStack, m.vmMaxStack, m.vmThreads);
      AppendLine(text, "{S:100}Tot MemPools(A/F): %iKb/%iKb{P}", m.poolsAllocated / 1024, m.poolsFree / 1024);
      AppendLine(text, "{S:100}STRING MemPools(A/F): %iKb/%iKb{P}", m.stringPoolsAllocated / 1024,
                 m.stringPoolsFree / 1024);
      break;
    }
    case DATABANKS: {
      const std::vector<STATISTICS_SOURCES::DATABANK> banks = sources.GetDatabanks();
      int32_t total = 0;
      // Summed before the division, so the heading can exceed the sum of its lines: two banks of
      // 1536 bytes print 1 Kb each under a total of 3 Kb.
      for (const auto& bank : banks) total += bank.bytes;
      AppendLine(text, "{S:100}%d DataBanks loaded (%d Kb):{P}", static_cast<int32_t>(banks.size()), total / 1024);
      for (const auto& bank : banks) AppendLine(text, "{S:100}%s: %d Kb{P}", bank.name.c_str(), bank.bytes / 1024);
      break;
    }
    case SCRIPT_MACHINE: {
      const STATISTICS_SOURCES::SCRIPT_MACHINE s = sources.GetScriptMachine();
      AppendLine(text, "{S:100}Nbr ClassVM/Loaded: %i / %i{P}", s.classes, s.loadedClasses);
      AppendLine(text, "{S:100}Size ClassVM: %iKb{P}", s.classBytes / 1024);
      AppendLine(text, "{S:100}Nbr MethodVM: %i{P}", s.methods);
      AppendLine(text, "{S:100}Size MethodVM: %iKb{P}", s.methodBytes / 1024);
      AppendLine(text, "{S:100}Nbr BC struct: %i{P}", s.byteCodeStructs);
      AppendLine(text, "{S:100}Size BC struct: %iKb{P}", s.byteCodeStructBytes / 1024);
      AppendLine(text, "{S:100}ByteCode (instructions) : %iKb{P}", s.instructionBytes / 1024);
      AppendLine(text, "{S:100}Static Names : %iKb{P}", s.staticNameBytes / 1024);
      AppendLine(text, "{S:100}Map Names : %iKb{P}", s.mapNameBytes / 1024);
      AppendLine(text, "{S:100}Statics: %iKb{P}", s.staticBytes / 1024);
      AppendLine(text, "{S:100}Nbr Threads: %i{P}", s.threads);
      AppendLine(text, "{S:100}Threads stack size: %iKb{P}", s.threadStackBytes / 1024);
      AppendLine(text, "{S:100}Classes with statics: %i{P}", s.classesWithStatics);
      AppendLine(text, "{S:100}DYN Allocator: %i{P}", s.dynamicAllocator);
      break;
    }
    case DISPLAY_SETTINGS: {
      RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
      int32_t width = 0, height = 0, depth = 16;
      const int32_t selected = manager.GetSelectedMode();
      // GetMode is asked only for an index inside the list. Without a valid selection the page
      // shows 0 * 0 * 16.
      if (selected >= 0 && selected < manager.GetModeCount()) {
        const DISPLAY_MODE& mode = manager.GetMode(selected);
        width = mode.width;
        height = mode.height;
        // The two named formats count as 32 bits; every other format is shown as 16.
        depth = mode.format == DISPLAY_FORMAT_A8R8G8B8 || mode.format == DISPLAY_FORMAT_X8R8G8B8 ? 32 : 16;
      }
      AppendLine(text, "{S:100}Resolution: %d * %d * %d{P}", width, height, depth);
      static const char* const kAntialiasing[] = {"None", "2X", "4X", "6X", "8X"};
      const int32_t aa = context != nullptr ? context->GetAntialiasingLevel() : 0;
      // The level is used directly as an index, so 3 prints 6X. The range test keeps the index
      // inside the array, and anything outside 1 to 4 prints None.
      AppendLine(text, "{S:100}Anti Aliasing Mode: %s{P}", aa >= 1 && aa <= 4 ? kAntialiasing[aa] : "None");
      AppendLine(text, "{S:100}Front Buffer Effects: %s{P}", EnabledText(manager.GetFrontBufferEffects()));
      static const char* const kFilters[] = {"None",           "Bilinear",       "Trilinear",      "Anisotropic 2x",
                                             "Anisotropic 4x", "Anisotropic 8x", "Anisotropic 16x"};
      const int32_t filter = manager.GetTextureFilter();
      // The order of the names follows the numbers IsTextureFilterSupported tests: filter 4 needs
      // an anisotropy of 4 and prints Anisotropic 4x. A new filter has to be added in both places.
      AppendLine(text, "{S:100}Texture Filter: %s{P}", filter >= 1 && filter <= 6 ? kFilters[filter] : "None");
      AppendLine(text, "{S:100}Dynamic Shadows: %s{P}", EnabledText(manager.GetDynamicShadows()));
      const int32_t environment = manager.GetEnvironmentMap();
      AppendLine(text, "{S:100}Environnement Map: %s{P}",
                 environment == 1 ? "Medium" : environment == 2 ? "High" : "None");
      AppendLine(text, "{S:100}Detail Map: %s{P}", EnabledText(manager.GetDetailMap()));
      AppendLine(text, "{S:100}Environemental Bump-Map: %s{P}", EnabledText(manager.GetBumpEnvironmentMap()));
      const bool hd = DISPLAY_DEVICE::Get().AreHdTexturesOn();
      // Only quality 2 prints Low, and not even that while HD textures are on, just as
      // SetTextureQuality then holds the streaming mode whatever the quality.
      AppendLine(text, "{S:100}Texture Quality: %s{P}", hd || manager.GetTextureQuality() != 2 ? "High" : "Low");
      AppendLine(text, "{S:100}Dynamic Lighting Quality: %s{P}", manager.GetLightingQuality() == 1 ? "Low" : "High");
      AppendLine(text, "{S:100}Vertical Synchronization: %s{P}",
                 EnabledText(context != nullptr && context->GetVerticalSync()));
      // Slot 0 of the colour parameters is the value the script's SetGamma writes.
      AppendLine(text, "{S:100}Gamma Factor: %.1f{P}", context != nullptr ? context->GetColorParameters()[0] : 1.0f);
      break;
    }
    case SOUNDS: {
      const std::vector<STATISTICS_SOURCES::SOUND_BUFFER> streams = sources.GetStreamBuffers();
      const std::vector<STATISTICS_SOURCES::SOUND_BUFFER> effects = sources.GetEffectBuffers();
      // Shared by the three lists of the page. A stereo buffer at 44100 shows [44S] and a mono one
      // at 22050 shows [22M].
      auto line = [&text](const STATISTICS_SOURCES::SOUND_BUFFER& b) {
        AppendLine(text, "{S:100}%s(%d) [%d%s] Volume=%d{P}", b.name.c_str(), b.objectId, b.frequency / 1000,
                   b.stereo ? "S" : "M", b.volume);
      };
      // Counted in a pass of its own because the heading with the number comes before the lines.
      // The streams are then walked twice more, so each appears under one heading only: first
      // those that share the master partitions, then the rest.
      uint32_t flows = 0;
      for (const auto& b : streams) flows += b.sharesMasterPartitions ? 1 : 0;
      // The counts on this page are printed in hexadecimal: ten flows show as a.
      AppendLine(text, "{S:100}%x Streamed Flow(s){P}", flows);
      for (const auto& b : streams)
        if (b.sharesMasterPartitions) line(b);
      AppendLine(text, "{S:100}%x Streamed Sound(s){P}", static_cast<uint32_t>(streams.size()));
      for (const auto& b : streams)
        if (!b.sharesMasterPartitions) line(b);
      AppendLine(text, "{S:100}%x FX Sound(s){P}", static_cast<uint32_t>(effects.size()));
      for (const auto& b : effects) line(b);
      break;
    }
    default:
      break;
  }
  // Replaces the old text in one go once the new one is complete. A hidden page is not rebuilt and
  // keeps its last text.
  m_texts[page] = text;
}

}  // namespace VYN
