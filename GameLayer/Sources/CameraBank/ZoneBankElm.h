#pragma once
// SINT::ZONE_BANK_ELM (class id 4071): the element of a zone bank
// (ZoneBank.h): a camera placement tied to a script zone (SCRIPT_ZONE, 4037)
// of the level. The constructor makes a new dynamic zone for it; setting or
// reading a zone replaces it and recomputes the zone rectangle, the
// horizontal extent of the zone's first volume in world coordinates. The
// rectangle is zero until a zone is set.
//
// Tests: the element contains a point that lies in the zone's volumes
// (SCRIPT_ZONE::ContainsNode) and a node whose bounds meet them
// (SCRIPT_ZONE::ContainsNodeBounds); it never matches along a direction.
// The zone's four camera lists are read by kind: kind 0, 1, 2, 3 is the
// zone's list 2, 3, 1, 0; another kind gives a null member and setting 0, and
// a list setting above 3 (taken unsigned) reads as 0.
//
// Chunk "ZBE_CHK" version 1: int32 length, then that many bytes of a zone's
// own chunk stream, read into a new dynamic zone which becomes the element's
// zone. A length that is negative or longer than the chunk is refused with a
// warning (the element keeps its zone).
//
// Stored image (32-bit layout): the camera-bank element's 48 bytes, Zone 48
// (packed id), MinX 52, MinZ 56, MaxX 60, MaxZ 64; 68 bytes. Main thread
// only.

#include <cstdint>

#include "GameLayer/Sources/CameraBank/CamBankElmAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
namespace SINT {

class SCRIPT_ZONE;

class ZONE_BANK_ELM : public CAM_BANK_ELM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4071;
  static constexpr int32_t ZONE_CLASS_ID = 4037;
  static constexpr uint32_t ZONE_OFFSET = 48;
  static constexpr uint32_t MIN_X_OFFSET = 52;
  static constexpr uint32_t MIN_Z_OFFSET = 56;
  static constexpr uint32_t MAX_X_OFFSET = 60;
  static constexpr uint32_t MAX_Z_OFFSET = 64;
  static constexpr uint32_t IMAGE_SIZE = 68;

  // The base, then a new dynamic zone.
  ZONE_BANK_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ZONE_BANK_ELM() override;

  // Zone from its packed id.
  void InstanciateReferences(int32_t value) override;
  // Zone made null.
  void ReleaseReferences() override;

  bool MatchAlongNode(M3D::NODE*, const VECTOR&) override { return false; }
  bool MatchAlongPoint(const VECTOR&, const VECTOR&) override { return false; }
  bool MatchAlongCoords(float, float, float, const VECTOR&) override { return false; }
  bool ContainsNode(M3D::NODE* node) override;
  bool ContainsPoint(const VECTOR& point) override;
  bool ContainsCoords(float x, float y, float z) override;
  // The base copy, then the same zone object (shared) and the rectangle.
  void CopyFrom(CAM_BANK_ELM_ABC* other) override;
  // The zone of the ZONE_BANK_ELM of that name (shared), then the
  // rectangle; nothing when there is none.
  void CopyFromNamed(const VYN_STRING& name) override;

  // ---- plain operations ----
  void SetZone(const COM_INSTANCE& zone);
  void UpdateZoneRect();
  // MaxX, MaxZ, MinX, MinZ, in that order.
  void GetZoneRect(float& first, float& second, float& third, float& fourth) const;
  COM_INSTANCE GetZoneMember(int32_t kind, int32_t index);
  // The member into out; out made null when there is none.
  void GetZoneMember(int32_t kind, int32_t index, COM_INSTANCE& out);
  int32_t GetZoneListSetting(int32_t kind);
  // The zone object's name (empty without a zone).
  VYN_STRING GetZoneName() const;
  float GetMinX() const { return m_minX; }
  float GetMinZ() const { return m_minZ; }
  float GetMaxX() const { return m_maxX; }
  float GetMaxZ() const { return m_maxZ; }
  COM_INSTANCE* GetZoneRef() { return &m_zone; }
  const COM_INSTANCE& GetZoneReference() const { return m_zone; }
  // The zone (loaded on demand), or null.
  SCRIPT_ZONE* GetZone() const;
  // The zone's list that a kind reads; -1 for a kind outside 0..3.
  static int32_t ZoneListOfKind(int32_t kind);

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static ZONE_BANK_ELM* From(const COM_INSTANCE& reference);

 private:
  COM_INSTANCE m_zone;
  float m_minX = 0.0f;
  float m_minZ = 0.0f;
  float m_maxX = 0.0f;
  float m_maxZ = 0.0f;
};

}  // namespace SINT
}  // namespace VYN
