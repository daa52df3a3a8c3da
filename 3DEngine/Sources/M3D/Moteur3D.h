#pragma once
// MOTEUR_3D: the 3D engine object (class id 2000, global variable 101
// "moteur3d"). One instance per process, created through its singleton
// descriptor; it creates the display manager and the engine's managers and is
// the engine's entry in both per-frame passes at priority 2000: Update
// advances animation, nodes, the 2D interface, light tracks, the zones of
// the root scene graphs (their entity update) and physics by the frame step
// clamped to [0, 3] frames of 1/30 s; Display draws the frame through
// the display manager between a begin-scene and a present, at most one frame
// per 10 ms of the time source. It keeps the scene roots the game layer
// registers and a snapshot of mesh and transform nodes that can be restored.
//
// Nothing happens while the window is inactive or the device lost. A failed
// begin-scene skips the drawing but the frame is still presented. Both passes
// may be called outside the module loop (the loading screen does). Main
// thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::KCOM {
class CLASS_DESCRIPTOR;
class SINGLETON_DESCRIPTOR;
}  // namespace VYN::KCOM

namespace VYN::M3D {

class MOTEUR_3D {
 public:
  static constexpr int32_t CLASS_ID = 2000;
  static constexpr int32_t GLOBAL_VARIABLE_KEY = 101;
  static constexpr int32_t MODULE_PRIORITY = 2000;
  static constexpr float FRAME_CAP_MS = 10.0f;
  static constexpr float MAX_FRAME_SECONDS = 3.0f;
  static constexpr size_t SNAPSHOT_RESERVE = 512;
  // Script methods.
  static constexpr int32_t METHOD_ADD_NODE = 7;
  static constexpr int32_t METHOD_REMOVE_NODE = 8;
  static constexpr int32_t METHOD_ADD_DISPLAYABLE = 9;
  static constexpr int32_t METHOD_REMOVE_DISPLAYABLE = 10;
  static constexpr int32_t METHOD_RESERVED_11 = 11;
  static constexpr int32_t METHOD_PAUSE = 12;
  static constexpr int32_t METHOD_RESUME = 13;
  static constexpr int32_t METHOD_REMOVE_NON_PERSISTENT = 14;
  static constexpr int32_t METHOD_ADD_DISPLAYABLE_FLAGGED = 15;
  static constexpr int32_t METHOD_SNAPSHOT = 16;
  static constexpr int32_t METHOD_RESTORE_SNAPSHOT = 17;
  static constexpr int32_t METHOD_CLEAR_SNAPSHOT = 18;
  static constexpr int32_t METHOD_PURGE_BEHAVIORS = 19;
  static constexpr int32_t METHOD_ADD_OVERLAY = 20;
  static constexpr int32_t METHOD_REMOVE_OVERLAY = 21;
  static constexpr int32_t METHOD_CLEAR_OVERLAYS = 22;
  static constexpr int32_t METHOD_REGISTER_TEXT_SYMBOL = 23;
  static constexpr int32_t METHOD_CLEAR_TEXT_SYMBOLS = 24;
  static constexpr int32_t LAST_METHOD = 24;

  MOTEUR_3D();
  virtual ~MOTEUR_3D();
  MOTEUR_3D(const MOTEUR_3D&) = delete;
  MOTEUR_3D& operator=(const MOTEUR_3D&) = delete;

  // Per-frame pass 1 and pass 2.
  virtual void Update();
  virtual void Display();

  int32_t AddToDisplay(const COM_INSTANCE& displayable, bool flagged);
  bool RemoveFromDisplay(const COM_INSTANCE& displayable);
  void AddNode(const COM_INSTANCE& node);
  // The first root-list entry of the node: its subtree is dismantled and the
  // entry dropped. Nothing for a node that is not listed.
  void RemoveNode(const COM_INSTANCE& node);
  void SnapshotMeshNodes();
  // The number of snapshot entries walked.
  int32_t RestoreMeshNodes();
  void ClearSnapshot();
  void UpdateSceneCatalogs(const COM_INSTANCE& sceneNode);

  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool on) { m_enabled = on; }
  const std::vector<COM_INSTANCE>& GetRoots() const { return m_roots; }
  const std::vector<COM_INSTANCE>& GetSnapshotNodes() const { return m_snapshotNodes; }
  const std::vector<MATRIX>& GetSnapshotMatrices() const { return m_snapshotMatrices; }
  const std::vector<COM_INSTANCE>& GetSnapshotFathers() const { return m_snapshotFathers; }

  // The frame step that Update uses, in animation frames (thirtieths of a
  // second: the main clock's delta in frames by default); tests install
  // their own. Null restores the default.
  using FRAME_SECONDS_SOURCE = float (*)();
  static void SetFrameSecondsSource(FRAME_SECONDS_SOURCE source);
  static float ClampFrameSeconds(float seconds);
  // The start of the previous displayed frame in time-source milliseconds
  // (0 until the first frame).
  static float GetPreviousFrameStart();
  static void SetPreviousFrameStart(float ms);
  // The frame cap: a display waits until FRAME_CAP_MS after the previous
  // frame's start. On by default; benchmarks that measure the frame's own
  // time switch it off.
  static void SetFrameCapEnabled(bool on);
  static bool IsFrameCapEnabled();

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  static void InitDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor);
  // The instance, created on first use (the descriptor is initialised first).
  static MOTEUR_3D* Instance();
  static MOTEUR_3D* GetInstancePointer();
  static void DeleteInstance();

 private:
  std::vector<COM_INSTANCE> m_roots;
  bool m_enabled = true;
  std::vector<COM_INSTANCE> m_snapshotNodes;
  std::vector<MATRIX> m_snapshotMatrices;
  std::vector<COM_INSTANCE> m_snapshotFathers;
};

// Called by the application right before it creates the engine and right
// after it deletes it.
void Moteur3DStartupHook();
void Moteur3DShutdownHook();

}  // namespace VYN::M3D
