#pragma once
// SINT::SHOT_BANK_ELM (class id 4093): the element of a shot bank
// (ShotBank.h): a prepared camera shot (SHOT, the path the camera travels)
// paired with a test path (CSSHOT, 4095) that says where the element
// applies.
//
// The crossing test (the Match operations): for an origin o and a
// direction d, the element matches when the test path crosses the plane
// through o whose normal is d (two unit vectors perpendicular to d span it,
// as PLANE::GetBasis gives them). The test path keeps the crossings it
// found (CSSHOT::GetPlaneCrossings): the bank's FilterMatches and the shot
// camera system read them there. An element without a test path, and a
// null direction, match nothing (the test path's crossings are left as they
// were). The Contains tests never hold.
//
// A copy (CopyFrom) owns new objects: a new dynamic SHOT and a new dynamic
// CSSHOT, each made a copy of the other element's (an element without one
// gives a copy without one). CopyFromNamed shares the named element's
// objects instead. IsValid is false for a name that begins with
// "_SHOT_BANK_ELM" (the name the editor gives an element it made itself).
//
// Chunk "SBE_CHK" version 1: two embedded objects, each {int32 length, that
// many bytes of an object's own chunk stream}: first the shot, then the test
// path; each is read into a new dynamic object. A length that is negative
// or longer than what the chunk has left is refused with a warning before
// anything is made, and the element keeps what it had. The label is not
// stored in chunks.
//
// Script methods 16 SetShot (reference), 17 SetCsShot (reference), 18 the
// shot reference, 19 the test path reference.
//
// Stored image (32-bit layout): the camera-bank element's 48 bytes, Label
// 48 (a 12-byte string), Shot 60, CsShot 64 (packed ids); 68 bytes. Main
// thread only.

#include <cstdint>

#include "GameLayer/Sources/CameraBank/CamBankElmAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class CSSHOT;
class SHOT;

class SHOT_BANK_ELM : public CAM_BANK_ELM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4093;
  static constexpr uint32_t LABEL_OFFSET = 48;
  static constexpr uint32_t SHOT_OFFSET = 60;
  static constexpr uint32_t CS_SHOT_OFFSET = 64;
  static constexpr uint32_t IMAGE_SIZE = 68;
  // Names the editor gives the elements it makes begin with this text.
  static constexpr const char* GENERATED_NAME_PREFIX = "_SHOT_BANK_ELM";

  enum METHOD : int32_t {
    METHOD_SET_SHOT = 16,
    METHOD_SET_CS_SHOT,
    METHOD_GET_SHOT,
    METHOD_GET_CS_SHOT,
  };
  static_assert(METHOD_GET_CS_SHOT == 19);

  SHOT_BANK_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Releases CsShot, Shot and Label, in this order.
  ~SHOT_BANK_ELM() override;

  // Shot and CsShot from their packed ids.
  void InstanciateReferences(int32_t value) override;
  // Shot and CsShot made null.
  void ReleaseReferences() override;

  // The crossing test at the node's global position, the point or (x, y, z).
  bool MatchAlongNode(M3D::NODE* node, const VECTOR& direction) override;
  bool MatchAlongPoint(const VECTOR& point, const VECTOR& direction) override;
  bool MatchAlongCoords(float x, float y, float z, const VECTOR& direction) override;
  bool ContainsNode(M3D::NODE*) override { return false; }
  bool ContainsPoint(const VECTOR&) override { return false; }
  bool ContainsCoords(float, float, float) override { return false; }
  // The base copy and Label, then new shot objects copied from the other's.
  void CopyFrom(CAM_BANK_ELM_ABC* other) override;
  bool IsValid() override;
  // The Shot and CsShot of the SHOT_BANK_ELM of that name (shared); nothing
  // when there is none.
  void CopyFromNamed(const VYN_STRING& name) override;

  void SetShot(const COM_INSTANCE& shot) { m_shot = shot; }
  void SetCsShot(const COM_INSTANCE& shot) { m_csShot = shot; }
  COM_INSTANCE* GetShotRef() { return &m_shot; }
  COM_INSTANCE* GetCsShotRef() { return &m_csShot; }
  // The objects (loaded on demand), or null.
  SHOT* GetShot() const;
  CSSHOT* GetCsShot() const;
  VYN_STRING GetLabel() const { return m_label; }
  void SetLabel(const VYN_STRING& label) { m_label = label; }

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static SHOT_BANK_ELM* From(const COM_INSTANCE& reference);

 private:
  VYN_STRING m_label;
  COM_INSTANCE m_shot;
  COM_INSTANCE m_csShot;
};

}  // namespace SINT
}  // namespace VYN
