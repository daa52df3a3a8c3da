#pragma once
// SINT::WATCH_FX (class id 4159, a SCRIPT_FX_ABC): makes a character (the
// watcher) look at a script entity (the target) or at a point for the
// effect's duration. Start restarts the watcher's watch animation, aims it
// at the target's node (when watch entity is set) or at the point, sets the
// turning speed (speed factor x 90 degrees per second on the three watch
// channels) and switches the watch on; each update switches it on again
// until the elapsed time reaches the duration, then the effect stops and
// switches the watch off.
//
// A start without a watcher, or watching an entity without a target, is
// warned (naming the effect) and refused: the effect is marked stopped and
// stays out of the running list. A target that is a script object makes the
// watch mode -1 for good.
//
// No script methods of its own. Chunk "WATCH_FX" version 1: watcher class
// id and object id, target class id and object id (int32), the point (three
// floats), the speed factor (float), watch entity (one byte), the watch mode
// (int32); 37 bytes. The watcher is referenced when both its ids are
// non-zero, the target only when watch entity is set and both its ids are
// non-zero; an id pair of a class that is not a character (watcher) or a
// script entity (target) is warned and leaves the reference null; a chunk
// cut short changes nothing.
//
// Stored image (32-bit layout): the effect's 32 bytes, watcher 32, target 36
// (packed ids), point 48 (16 bytes), speed factor 64, watch entity 68
// (byte), watch mode 72; 80 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace SINT {

class CHARACTER;

class WATCH_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4159;
  static constexpr uint32_t WATCHER_OFFSET = 32;
  static constexpr uint32_t TARGET_OFFSET = 36;
  static constexpr uint32_t POINT_OFFSET = 48;
  static constexpr uint32_t SPEED_FACTOR_OFFSET = 64;
  static constexpr uint32_t WATCH_ENTITY_OFFSET = 68;
  static constexpr uint32_t WATCH_MODE_OFFSET = 72;
  static constexpr uint32_t IMAGE_SIZE = 80;
  static constexpr int32_t CHUNK_BYTES = 37;

  // No watcher, no target, point (0, 0, 0), speed factor 1, watch entity
  // off, watch mode 0.
  WATCH_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  // Releases watcher and target.
  void ReleaseReferences() override;

  void Start() override;
  // Stopped; the watcher's watch is switched off.
  void Stop() override;
  // The elapsed time advances by the game time step; the watch is switched
  // on again while it is below the duration, else the effect stops.
  void Update() override;

  void SetWatcher(const COM_INSTANCE& watcher) { m_watcher = watcher; }
  const COM_INSTANCE& GetWatcher() const { return m_watcher; }
  void SetTarget(const COM_INSTANCE& target) { m_target = target; }
  const COM_INSTANCE& GetTarget() const { return m_target; }
  void SetPoint(const VECTOR& point) { m_point = point; }
  const VECTOR& GetPoint() const { return m_point; }
  void SetSpeedFactor(float factor) { m_speedFactor = factor; }
  float GetSpeedFactor() const { return m_speedFactor; }
  void SetWatchEntity(bool on) { m_watchEntity = on; }
  bool GetWatchEntity() const { return m_watchEntity; }
  void SetWatchMode(int32_t mode) { m_watchMode = mode; }
  int32_t GetWatchMode() const { return m_watchMode; }

  static WATCH_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "WATCH_FX" version 1.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 private:
  CHARACTER* Watcher() const;

  COM_INSTANCE m_watcher;
  COM_INSTANCE m_target;
  VECTOR m_point{0.0f, 0.0f, 0.0f};
  float m_speedFactor = 1.0f;
  bool m_watchEntity = false;
  int32_t m_watchMode = 0;
};

}  // namespace SINT
}  // namespace VYN
