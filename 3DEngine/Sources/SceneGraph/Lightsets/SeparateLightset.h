#pragma once
// M3D::SEPARATE_LIGHTSET (class 2087): a lighting state of a scene that
// scripts switch (a room's lamps), baked as one light track (class 2088)
// holding the lit state's vertex colours and textures.
//
// Switching on loads the track and keeps it; since the lightset is lit while
// the track's chunk is read, the track keeps its targets for script method
// 18 to play. Switching off loads the track so that its chunk applies the
// targets at once, then lets it go. A track already loaded is not read
// again by either switch. A track id that names no object leaves both
// switches doing nothing (the lit flag unchanged); method 18 does nothing
// while the lightset is unlit.
//
// Read from "Lightset" version 1 (the track id); its children belong to the
// container base. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}

namespace M3D {

class SEPARATE_LIGHTSET : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 2087;
  static constexpr int32_t METHOD_SWITCH_OFF = 16;
  static constexpr int32_t METHOD_SWITCH_ON = 17;
  static constexpr int32_t METHOD_START = 18;

  // Refers to a new, empty dynamic light track.
  SEPARATE_LIGHTSET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SEPARATE_LIGHTSET() override;

  // "Lightset" version 1: the light track id. False (logged) when cut short.
  bool ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  void SwitchOff();
  void SwitchOn();
  // While lit, starts the kept track over seconds x 1000 milliseconds.
  void StartTrack(float seconds, int32_t value);
  // Script methods 16 (switch off), 17 (switch on), 18 (float seconds, int).
  void CallMethod(int32_t number, const void* arguments, void* result);

  bool IsLit() const { return m_lit; }
  int32_t GetLightTrackId() const { return m_trackId; }
  void SetLightTrackId(int32_t id) { m_trackId = id; }
  const COM_INSTANCE& GetLightTrack() const { return m_track; }

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();

 private:
  // The handle of the stored track; null (nothing done) when there is none.
  COM_HANDLE* FindTrackHandle() const;

  int32_t m_trackId = -1;
  COM_INSTANCE m_track;
  bool m_lit = false;
};

}  // namespace M3D
}  // namespace VYN
