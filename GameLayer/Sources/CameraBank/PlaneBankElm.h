#pragma once
// SINT::PLANE_BANK_ELM (class id 4080): the element of a plane bank
// (PlaneBank.h): a bounded piece of a plane (SCRIPT_PLANE, 4079) laid over
// walkable ground. It contains a point when the point's projection onto the
// plane lies on the piece (SCRIPT_PLANE::ContainsPoint: on the plane and
// inside its bounding box widened by 0.001), so the height of the point
// above or below the plane does not count; an element without a plane, or
// whose plane was never set from its points, contains nothing. It never
// matches along a direction.
//
// Chunk "PBE_CHK" version 1: int32 length, then that many bytes of a plane's
// own chunk stream, read into a new dynamic plane which becomes the
// element's plane. A length that is negative or longer than the chunk is
// refused with a warning (the element keeps its plane). The label is not
// stored in chunks.
//
// Stored image (32-bit layout): the camera-bank element's 48 bytes, Label
// 48 (a 12-byte string), Plane 60 (packed id); 64 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraBank/CamBankElmAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
namespace SINT {

class SCRIPT_PLANE;

class PLANE_BANK_ELM : public CAM_BANK_ELM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4080;
  static constexpr uint32_t LABEL_OFFSET = 48;
  static constexpr uint32_t PLANE_OFFSET = 60;
  static constexpr uint32_t IMAGE_SIZE = 64;

  PLANE_BANK_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PLANE_BANK_ELM() override;

  // Plane from its packed id.
  void InstanciateReferences(int32_t value) override;
  // Plane made null.
  void ReleaseReferences() override;

  bool MatchAlongNode(M3D::NODE*, const VECTOR&) override { return false; }
  bool MatchAlongPoint(const VECTOR&, const VECTOR&) override { return false; }
  bool MatchAlongCoords(float, float, float, const VECTOR&) override { return false; }
  // The plane test at the node's global position.
  bool ContainsNode(M3D::NODE* node) override;
  bool ContainsPoint(const VECTOR& point) override;
  bool ContainsCoords(float x, float y, float z) override;
  // The base copy, then Label and the same plane object (shared).
  void CopyFrom(CAM_BANK_ELM_ABC* other) override;
  // The plane of the PLANE_BANK_ELM of that name (shared); nothing when
  // there is none.
  void CopyFromNamed(const VYN_STRING& name) override;

  void SetPlane(const COM_INSTANCE& plane) { m_plane = plane; }
  // The plane (loaded on demand), or null.
  SCRIPT_PLANE* GetPlane() const;
  COM_INSTANCE* GetPlaneRef() { return &m_plane; }
  VYN_STRING GetLabel() const { return m_label; }
  void SetLabel(const VYN_STRING& label) { m_label = label; }

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static PLANE_BANK_ELM* From(const COM_INSTANCE& reference);

 private:
  VYN_STRING m_label;
  COM_INSTANCE m_plane;
};

}  // namespace SINT
}  // namespace VYN
