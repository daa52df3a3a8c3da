#pragma once
// The hand-overs of a motion kit's data: MOTION_BLENDER_INFO, one possible
// transition from an animation of the data (the source) to another (the
// target), with its MOTION_BLEND_WINDOWs, the phase windows of the source
// in which the transition may start and the target phases they map to.
// Each info owns its windows; the kit data's records own the infos.
//
// Window operations take the index of a window; an index outside the
// windows reads as 0 and stores nothing.
//
// Stored images (32-bit layout): a window is four floats (source from, to,
// target from, to) at 0, the blend length at 16 and the start flag at 20;
// 24 bytes. An info is the source index at 0, the target index at 4 and a
// vector of pointers to its windows at 8; 20 bytes. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}

namespace SINT {

struct MOTION_BLEND_WINDOW {
  static constexpr uint32_t IMAGE_SIZE = 24;

  float sourcePhaseFrom = 0.0f;
  float sourcePhaseTo = 0.0f;
  float targetPhaseFrom = 0.0f;
  float targetPhaseTo = 0.0f;
  // Handed to the entity's play operation after division by the source
  // animation's speed.
  int32_t blendLength = 0;
  // Set: the target starts with its play flag C set.
  uint8_t startFlag = 0;

  static const KCORE::IMAGE_LAYOUT& GetImageLayout();
};

class MOTION_BLENDER_INFO {
 public:
  static constexpr uint32_t SOURCE_OFFSET = 0;
  static constexpr uint32_t TARGET_OFFSET = 4;
  static constexpr uint32_t WINDOWS_OFFSET = 8;
  static constexpr uint32_t IMAGE_SIZE = 20;

  MOTION_BLENDER_INFO() = default;

  int32_t GetSourceIndex() const { return m_sourceIndex; }
  void SetSourceIndex(int32_t index) { m_sourceIndex = index; }
  int32_t GetTargetIndex() const { return m_targetIndex; }
  void SetTargetIndex(int32_t index) { m_targetIndex = index; }

  int32_t GetWindowCount() const { return static_cast<int32_t>(m_windows.size()); }
  // Null outside the windows.
  MOTION_BLEND_WINDOW* GetWindow(int32_t i) const;
  void AddWindow(std::unique_ptr<MOTION_BLEND_WINDOW> window) { m_windows.push_back(std::move(window)); }
  // The window goes (the later ones move down one place).
  void RemoveWindow(int32_t i);

  float GetSourceStart(int32_t i) const;
  float GetSourceEnd(int32_t i) const;
  float GetTargetStart(int32_t i) const;
  float GetTargetEnd(int32_t i) const;
  void SetSourceStart(int32_t i, float value);
  void SetSourceEnd(int32_t i, float value);
  void SetTargetStart(int32_t i, float value);
  void SetTargetEnd(int32_t i, float value);
  // End - start of the source (target) phases.
  float GetSourceLength(int32_t i) const;
  float GetTargetLength(int32_t i) const;
  int32_t GetBlendLength(int32_t i) const;
  void SetBlendLength(int32_t i, int32_t length);
  uint8_t GetWindowFlag(int32_t i) const;
  void SetWindowFlag(int32_t i, uint8_t flag);

  static const KCORE::IMAGE_LAYOUT& GetImageLayout();

 private:
  int32_t m_sourceIndex = -1;
  int32_t m_targetIndex = -1;
  std::vector<std::unique_ptr<MOTION_BLEND_WINDOW>> m_windows;
};

}  // namespace SINT
}  // namespace VYN
