#pragma once
// SINT::CAM_BANK_ABC (class id 4068, a container, abstract): an ordered list
// of camera placements (elements, CamBankElmAbc.h) from which a camera
// system picks the one that applies, the defaults a camera system takes
// over when it is given the bank, and optional references to a repulsor
// bank (ZONE_BANK_REPULSOR) and a sector-remover bank (SECTOR_REMOVER_BANK).
// The zone, plane and shot banks derive from it: they name their element
// class (CreateElement), say whether they have a current element
// (HasCurrentElement) and may answer their own kind, current element and
// comparisons.
//
// Selection: every search walks Elements in list order (the priority
// order) and answers the first element that is not disabled and passes the
// test. A pending reset (RequestReset) re-enables each element the walk
// passes and, once a match is found, every later one too, so that it
// re-enables the whole list once whether or not anything matches; the first
// search or collection consumes it. The position variants answer the index
// of the match in Elements, or the index of the last entry when nothing
// matches (-1 for an empty list). Entries that are no loaded element are
// passed over.
//
// Matches holds indexes into Elements (filled by the Collect operations);
// it holds no references of its own. Indexes handed to the accessors are
// checked: out of range gives null (or nothing), with a warning.
//
// Chunk "CBA_CHK" versions 1 to 6: the element count,
// the five distances and factors (from version 2), the collision flags
// (version 6), a repulsor and a remover record (versions 4 and 5), then the
// element records, each {int32 length, that many bytes of the element's own
// chunk stream}. The element list is emptied first; values an older
// version lacks keep theirs. A count or a record that does not fit in the
// chunk is refused with a warning and reading stops there.
//
// Script methods: 16 HasCurrentElement -> bool, 17 AddElement (element).
//
// Stored image (32-bit layout): the container's 52 bytes, Name 52, Info 64,
// Changed 76, ResetPending 77, Elements {begin, end, capacity} 80 (packed
// ids), Matches 92 (not kept: written empty, read as empty), MinDistance
// 104, MaxDistance 108, MaxScreenCoverage 112, OrientationSmoothing 116,
// BaseBlendFactor 120, RepulsorBank 124, RemoverBank 128, CollisionFlags
// 132; 136 bytes. Derived banks add their fields from 136 (BuildImageLayout
// first). Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class NODE;
}
namespace SINT {

class CAM_BANK_ELM_ABC;
class SECTOR_REMOVER_BANK;
class ZONE_BANK_REPULSOR;

class CAM_BANK_ABC : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4068;
  static constexpr int32_t REPULSOR_BANK_CLASS_ID = 4134;
  static constexpr int32_t REMOVER_BANK_CLASS_ID = 4166;

  static constexpr int32_t KIND_NONE = -1;
  static constexpr int32_t KIND_ZONE = 0;
  static constexpr int32_t KIND_PLANE = 1;
  static constexpr int32_t KIND_SHOT = 2;

  static constexpr float DEFAULT_MIN_DISTANCE = 80.0f;
  static constexpr float DEFAULT_MAX_DISTANCE = 80000.0f;
  static constexpr float DEFAULT_MAX_SCREEN_COVERAGE = 80.0f;
  static constexpr float DEFAULT_ORIENTATION_SMOOTHING = 0.95f;
  static constexpr float DEFAULT_BASE_BLEND_FACTOR = 0.991f;
  static constexpr int32_t DEFAULT_COLLISION_FLAGS = -1;

  static constexpr uint32_t NAME_OFFSET = 52;
  static constexpr uint32_t INFO_OFFSET = 64;
  static constexpr uint32_t CHANGED_OFFSET = 76;
  static constexpr uint32_t RESET_PENDING_OFFSET = 77;
  static constexpr uint32_t ELEMENTS_OFFSET = 80;
  static constexpr uint32_t MATCHES_OFFSET = 92;
  static constexpr uint32_t MIN_DISTANCE_OFFSET = 104;
  static constexpr uint32_t MAX_DISTANCE_OFFSET = 108;
  static constexpr uint32_t MAX_SCREEN_COVERAGE_OFFSET = 112;
  static constexpr uint32_t ORIENTATION_SMOOTHING_OFFSET = 116;
  static constexpr uint32_t BASE_BLEND_FACTOR_OFFSET = 120;
  static constexpr uint32_t REPULSOR_BANK_OFFSET = 124;
  static constexpr uint32_t REMOVER_BANK_OFFSET = 128;
  static constexpr uint32_t COLLISION_FLAGS_OFFSET = 132;
  static constexpr uint32_t IMAGE_SIZE = 136;

  enum METHOD : int32_t {
    METHOD_HAS_CURRENT_ELEMENT = 16,
    METHOD_ADD_ELEMENT,
  };

  CAM_BANK_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CAM_BANK_ABC() override;

  // Every element entry, then both bank references, from their packed ids;
  // then the container's children.
  void InstanciateReferences(int32_t value) override;
  // Every element entry and both bank references made null, Matches emptied
  // (its storage released); then the container's.
  void ReleaseReferences() override;

  // ---- virtual operations, in slot order ----
  virtual int32_t GetBankKind() { return KIND_NONE; }
  // Fields, the shared repulsor and remover banks, then a copy of each of
  // the other's elements appended (this bank's own elements stay).
  virtual void CopyFrom(CAM_BANK_ABC* other);
  virtual bool HasChanged() { return m_changed; }
  virtual void ClearChanged() { m_changed = false; }
  virtual void SetRepulsorBank(const COM_INSTANCE& bank) { m_repulsorBank = bank; }
  virtual COM_INSTANCE* GetRepulsorBankRef() { return &m_repulsorBank; }
  virtual ZONE_BANK_REPULSOR* GetRepulsorBank();
  virtual bool HasRepulsorBank() { return !m_repulsorBank.IsNull(); }
  virtual void SetRemoverBank(const COM_INSTANCE& bank) { m_removerBank = bank; }
  virtual COM_INSTANCE* GetRemoverBankRef() { return &m_removerBank; }
  virtual SECTOR_REMOVER_BANK* GetRemoverBank();
  virtual bool HasRemoverBank() { return !m_removerBank.IsNull(); }
  // A new dynamic element of the bank's element class.
  virtual void CreateElement(COM_INSTANCE& element) = 0;
  virtual CAM_BANK_ELM_ABC* FindElementAlongNode(M3D::NODE* node, const VECTOR& direction);
  virtual CAM_BANK_ELM_ABC* FindElementAlongPoint(const VECTOR& point, const VECTOR& direction);
  virtual CAM_BANK_ELM_ABC* FindElementAlongCoords(float x, float y, float z, const VECTOR& direction);
  virtual CAM_BANK_ELM_ABC* FindElementAtNode(M3D::NODE* node);
  virtual CAM_BANK_ELM_ABC* FindElementAtPoint(const VECTOR& point);
  virtual CAM_BANK_ELM_ABC* FindElementAt(float x, float y, float z);
  // The last element, or null for an empty list.
  virtual CAM_BANK_ELM_ABC* GetCurrentElement();
  virtual int32_t FindPositionAlongNode(M3D::NODE* node, const VECTOR& direction);
  virtual int32_t FindPositionAlongPoint(const VECTOR& point, const VECTOR& direction);
  virtual int32_t FindPositionAlongCoords(float x, float y, float z, const VECTOR& direction);
  virtual int32_t FindPositionAtNode(M3D::NODE* node);
  virtual int32_t FindPositionAtPoint(const VECTOR& point);
  virtual int32_t FindPositionAt(float x, float y, float z);
  // Index of the last entry (-1 for an empty list).
  virtual int32_t GetCurrentPosition();
  virtual bool HasCurrentElement() = 0;
  virtual void CollectAlongNode(M3D::NODE* node, const VECTOR& direction);
  virtual void CollectAlongPoint(const VECTOR& point, const VECTOR& direction);
  virtual void CollectAlongCoords(float x, float y, float z, const VECTOR& direction);
  // The element at Matches[index] (loaded on demand); null out of range.
  virtual CAM_BANK_ELM_ABC* GetMatch(int32_t index);
  // The entry of Elements that Matches[index] names; null out of range.
  virtual COM_INSTANCE* GetMatchRef(int32_t index);
  // Appended; duplicates are allowed, a null reference is refused (warned).
  virtual void AddElement(const COM_INSTANCE& element);
  virtual void RemoveLastElement();
  // The first entry naming the same object goes; nothing when none does.
  virtual void RemoveElement(const COM_INSTANCE& element);
  virtual COM_INSTANCE* GetElementRef(int32_t index);
  virtual CAM_BANK_ELM_ABC* GetElement(int32_t index);
  virtual int32_t GetElementCount() { return static_cast<int32_t>(m_elements.size()); }
  virtual void ClearElements();
  virtual bool Contains(const COM_INSTANCE& element);
  virtual int32_t IndexOf(const COM_INSTANCE& element);
  // The elements of the bank of this bank's class named name, shared (this
  // bank's previous entries released), and its Changed flag. Nothing when no
  // such bank exists. The class is the object's own (GetDescriptor()).
  virtual void CopyElementsFromNamed(const VYN_STRING& name);
  // The container's children become the repulsor bank, then the remover
  // bank, each only when set.
  virtual void AttachBanksAsChildren();

  // ---- plain accessors ----
  const VYN_STRING& GetName() const { return m_name; }
  const VYN_STRING& GetInfo() const { return m_info; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  void SetInfo(const VYN_STRING& info) { m_info = info; }
  float GetMinDistance() const { return m_minDistance; }
  float GetMaxDistance() const { return m_maxDistance; }
  float GetMaxScreenCoverage() const { return m_maxScreenCoverage; }
  float GetOrientationSmoothing() const { return m_orientationSmoothing; }
  float GetBaseBlendFactor() const { return m_baseBlendFactor; }
  int32_t GetCollisionFlags() const { return m_collisionFlags; }
  void SetMinDistance(float value) { m_minDistance = value; }
  void SetMaxDistance(float value) { m_maxDistance = value; }
  void SetMaxScreenCoverage(float value) { m_maxScreenCoverage = value; }
  void SetOrientationSmoothing(float value) { m_orientationSmoothing = value; }
  void SetBaseBlendFactor(float value) { m_baseBlendFactor = value; }
  void SetCollisionFlags(int32_t flags) { m_collisionFlags = flags; }
  void RequestReset() { m_resetPending = true; }
  bool IsResetPending() const { return m_resetPending; }
  void SetChanged(bool changed) { m_changed = changed; }
  int32_t GetMatchCount() const { return static_cast<int32_t>(m_matches.size()); }
  // The index into Elements that Matches[index] holds; -1 out of range.
  int32_t GetMatchPosition(int32_t index) const;

  // ---- stored data ----
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // ---- script methods ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // The bank from a reference (loaded on demand), or null.
  static CAM_BANK_ABC* From(const COM_INSTANCE& reference);

 protected:
  // Id of the object for warnings (0 without a handle).
  // Elements itself, for derived banks that compare entries their own way.
  std::vector<COM_INSTANCE>& Elements() { return m_elements; }
  // Matches itself, for derived banks that filter what a collection found.
  std::vector<int32_t>& Matches() { return m_matches; }

 private:
  // The search of Algorithms: the index of the first enabled element that
  // passes test, -1 when none; re-enables on the way and consumes a pending
  // reset.
  template <typename TEST>
  int32_t Search(TEST test);
  template <typename TEST>
  void Collect(TEST test);
  // The index a failed search answers: the last entry.
  int32_t NoMatchPosition() const { return static_cast<int32_t>(m_elements.size()) - 1; }
  void ReadElementRecords(KCORE::IO_STREAM& stream, int32_t count, int32_t version);

  VYN_STRING m_name;
  VYN_STRING m_info;
  bool m_changed = false;
  bool m_resetPending = false;
  std::vector<COM_INSTANCE> m_elements;
  std::vector<int32_t> m_matches;
  float m_minDistance = DEFAULT_MIN_DISTANCE;
  float m_maxDistance = DEFAULT_MAX_DISTANCE;
  float m_maxScreenCoverage = DEFAULT_MAX_SCREEN_COVERAGE;
  float m_orientationSmoothing = DEFAULT_ORIENTATION_SMOOTHING;
  float m_baseBlendFactor = DEFAULT_BASE_BLEND_FACTOR;
  COM_INSTANCE m_repulsorBank;
  COM_INSTANCE m_removerBank;
  int32_t m_collisionFlags = DEFAULT_COLLISION_FLAGS;
};

}  // namespace SINT
}  // namespace VYN
