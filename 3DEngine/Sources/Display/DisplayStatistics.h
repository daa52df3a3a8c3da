#pragma once
// DISPLAY_STATISTICS: the developer overlay of the display manager: seven
// pages of figures (frame rate, rendering, memory, databanks, script machine,
// display settings, sounds), each one text in the 2D interface's mark-up
// ("{S:100}" full size, "{P}" end of paragraph). Switching a page on hides
// the pages it excludes; the texts of the pages shown are rebuilt at most
// once per refresh period (800 ms of the time source) unless a switch forces
// it. The figures come from STATISTICS_SOURCES, which the subsystems that
// own them fill; the default answers zeros and empty lists. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace VYN {

class DISPLAY_MANAGER;

// The figures the pages print, by page.
class STATISTICS_SOURCES {
 public:
  struct RENDERING {
    int32_t drawnPolygons = 0;
    int32_t drawnPrimitives = 0;
    int32_t shaderChanges = 0;
    int32_t skinnedPoints = 0;
    int32_t skinnedPointsOther = 0;
    int32_t particles = 0;
  };
  struct MEMORY {
    int32_t sumAllocated = 0, totalHeaders = 0, sumFree = 0, largestBlock = 0, blocks = 0, averageMaxUsed = 0,
            averageUsed = 0, allocatorAndBuffers = 0, wasted = 0;
    int32_t databankBytes = 0, databankCount = 0, handleBytes = 0, byteCodeBytes = 0, vmStructureBytes = 0,
            streamingBytes = 0, containerBytes = 0, descriptorBytes = 0;
    int32_t vmDefaultStack = 0, vmMaxStack = 0, vmThreads = 0;
    int32_t poolsAllocated = 0, poolsFree = 0, stringPoolsAllocated = 0, stringPoolsFree = 0;
  };
  struct DATABANK {
    std::string name;
    int32_t bytes = 0;
  };
  struct SCRIPT_MACHINE {
    int32_t classes = 0, loadedClasses = 0, classBytes = 0, methods = 0, methodBytes = 0, byteCodeStructs = 0,
            byteCodeStructBytes = 0, instructionBytes = 0, staticNameBytes = 0, mapNameBytes = 0, staticBytes = 0,
            threads = 0, threadStackBytes = 0, classesWithStatics = 0, dynamicAllocator = 0;
  };
  struct SOUND_BUFFER {
    std::string name;
    int32_t objectId = 0;
    int32_t frequency = 0;
    bool stereo = false;
    int32_t volume = 0;
    bool sharesMasterPartitions = false;
  };

  virtual ~STATISTICS_SOURCES() = default;
  virtual RENDERING GetRendering() { return {}; }
  virtual void ResetFrameCounters() {}
  virtual MEMORY GetMemory() { return {}; }
  virtual std::vector<DATABANK> GetDatabanks() { return {}; }
  virtual SCRIPT_MACHINE GetScriptMachine() { return {}; }
  virtual std::vector<SOUND_BUFFER> GetStreamBuffers() { return {}; }
  virtual std::vector<SOUND_BUFFER> GetEffectBuffers() { return {}; }

  static STATISTICS_SOURCES& Get();
  static void Install(STATISTICS_SOURCES* sources);
};

class DISPLAY_STATISTICS {
 public:
  enum PAGE { FPS, RENDERING, MEMORY, DATABANKS, SCRIPT_MACHINE, DISPLAY_SETTINGS, SOUNDS, PAGE_COUNT };
  static constexpr int32_t REFRESH_PERIOD_MS = 800;

  DISPLAY_STATISTICS();

  void ShowFps(bool on) { Show(FPS, on); }
  void ShowRendering(bool on) { Show(RENDERING, on); }
  void ShowMemory(bool on) { Show(MEMORY, on); }
  void ShowDatabanks(bool on) { Show(DATABANKS, on); }
  void ShowScriptMachine(bool on) { Show(SCRIPT_MACHINE, on); }
  void ShowDisplaySettings(bool on) { Show(DISPLAY_SETTINGS, on); }
  void ShowSounds(bool on) { Show(SOUNDS, on); }
  void Show(PAGE page, bool on);
  bool IsShown(PAGE page) const { return m_shown[page]; }

  void ResetCounters();
  // Rebuilds the shown pages when the period ran out or a switch asked.
  void Display(const DISPLAY_MANAGER& manager);
  const std::string& GetText(PAGE page) const { return m_texts[page]; }
  int32_t GetRebuildCount() const { return m_rebuilds; }

  void AddFrustumIntersection() { ++m_frustumIntersections; }
  void AddHexahedronIntersection() { ++m_hexahedronIntersections; }

 private:
  void Rebuild(PAGE page, const DISPLAY_MANAGER& manager);

  bool m_shown[PAGE_COUNT] = {};
  bool m_refreshNow = false;
  std::string m_texts[PAGE_COUNT];
  int32_t m_frustumIntersections = 0;
  int32_t m_hexahedronIntersections = 0;
  int32_t m_refreshPeriod = REFRESH_PERIOD_MS;
  uint32_t m_nextRefresh = 0;
  int32_t m_rebuilds = 0;
};

}  // namespace VYN
