#pragma once
// ZONE_PIPELINE: what the display of a sorted portal zone asks of the render
// pipeline, one zone at a time: a collection level opened on both of its
// level stacks while the zone's content is displayed, its two flat
// reference lists and the frame's shadows drawn, the current level of each
// stack drawn (the second one with the viewport's glow-source bit), the
// levels closed, and the end of the frame's glow lists with the flag that
// says whether any of them was drawn. The render device installs it at
// start-up; without one the zone's own passes run and the pipeline's draw
// nothing. Main thread only.

namespace VYN::M3D {

class ZONE_PIPELINE {
 public:
  virtual ~ZONE_PIPELINE() = default;
  virtual void OpenLevels() = 0;
  virtual void CloseLevels() = 0;
  virtual void DrawFlatLists() = 0;
  virtual void DrawShadows() = 0;
  virtual void DrawFirstStackLevel() = 0;
  virtual void DrawSecondStackLevel(bool glowSource) = 0;
  // Set when references of the second stack were drawn since EndFrame.
  virtual bool IsGlowDrawn() = 0;
  // Empties the second stack's current level and clears the glow flag.
  virtual void EndFrame() = 0;

  // Null while none is installed.
  static ZONE_PIPELINE* Get();
  static void Install(ZONE_PIPELINE* pipeline);
};

}  // namespace VYN::M3D
