#pragma once
// SINT::ZONE_BANK (class id 4073, a container): a camera bank whose elements
// (ZONE_BANK_ELM, ZoneBankElm.h) are tied to zones of the level. The bank
// keeps the active stack: the elements whose zone is occupied, oldest first.
// The zone camera system takes the last one as its current placement; when
// its zone empties, the element of the previously occupied zone that is
// still occupied becomes current again, and with no zone occupied there is
// no current element.
//
// The bank learns of occupation from its zones: a zone that the bank is
// linked to (SCRIPT_ZONE::FindBankElement, which adds the bank's id to the
// zone's set once) tells it through ZONE_BANK_LINK, which
// InstallZoneBankHooks installs at start-up. An occupied event appends the
// first element of that zone (in element order) unless the stack holds it
// already (Changed is then left alone); an emptied event removes every
// entry of that element and sets Changed whether or not one was removed.
// Events for a zone with no element in the bank change nothing.
//
// Linking: chunk "ZBC_CHK" version 1 (no payload; it follows the bank's
// "CBA_CHK") links every element's zone and makes it active; script methods
// 18 / 20 link each zone and add it to an area (both flags set) / a world,
// 19 / 21 unlink it and remove it from the area / the world. Destroying the
// bank unlinks it from each zone, first taking out of its world a zone that
// has no other bank.
//
// RetriggerZones asks each element's zone for the state of an entity now and
// dispatches the resulting event as the worlds' zone triggering does, so
// that the stack reflects where the entity stands.
//
// Stored image (32-bit layout): the camera bank's 136 bytes, ActiveElements
// {begin, end, capacity} 136 (packed ids); 148 bytes. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/CameraBank/CamBankAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace SINT {

class ZONE_BANK_ELM;

class ZONE_BANK : public CAM_BANK_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4073;
  static constexpr uint32_t ACTIVE_ELEMENTS_OFFSET = 136;
  static constexpr uint32_t IMAGE_SIZE = 148;

  enum METHOD : int32_t {
    METHOD_LINK_TO_AREA = 18,
    METHOD_UNLINK_FROM_AREA,
    METHOD_LINK_TO_WORLD,
    METHOD_UNLINK_FROM_WORLD,
  };

  ZONE_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Unlinks the bank from every element's zone (see above).
  ~ZONE_BANK() override;

  // ActiveElements from their packed ids, then the base bank's.
  void InstanciateReferences(int32_t value) override;
  // ActiveElements emptied (storage released), then the base bank's.
  void ReleaseReferences() override;

  int32_t GetBankKind() override { return KIND_ZONE; }
  // A new dynamic ZONE_BANK_ELM.
  void CreateElement(COM_INSTANCE& element) override;
  // The last entry of ActiveElements (loaded on demand); null when empty.
  CAM_BANK_ELM_ABC* GetCurrentElement() override;
  // The index in Elements of the last entry of ActiveElements; -1 when
  // there is none.
  int32_t GetCurrentPosition() override;
  bool HasCurrentElement() override { return !m_activeElements.empty(); }
  // Whether an element's zone is the given zone object.
  bool Contains(const COM_INSTANCE& zone) override;
  // Index in Elements of the first element whose zone is the given zone;
  // -1 when none.
  int32_t IndexOf(const COM_INSTANCE& zone) override;

  // ---- plain operations ----
  // The first element (Elements order) whose zone is that zone, or null.
  ZONE_BANK_ELM* FindElementByZone(const COM_INSTANCE& zone);
  void OnZoneOccupied(const COM_INSTANCE& zone);
  void OnZoneEmptied(const COM_INSTANCE& zone);
  void RetriggerZones(const COM_INSTANCE& entity);
  // Every element's zone links this bank (and, with activate, is made
  // active): the "ZBC_CHK" reader.
  void LinkZones(bool activate);
  int32_t GetActiveElementCount() const { return static_cast<int32_t>(m_activeElements.size()); }
  // The active entry (loaded on demand); null out of range.
  ZONE_BANK_ELM* GetActiveElement(int32_t index);

  // ---- stored data ----
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // ---- script methods ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  // 16 to 21.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static ZONE_BANK* From(const COM_INSTANCE& reference);

 private:
  // The element's index in Elements for a zone, -1 when none.
  int32_t FindIndexByZone(const COM_INSTANCE& zone);
  void LinkToAreaOrWorld(const COM_INSTANCE& target, bool link, bool area);

  std::vector<COM_INSTANCE> m_activeElements;
};

// Installs the zones' link to the zone banks (ZONE_BANK_LINK); called once at
// start-up.
void InstallZoneBankHooks();

}  // namespace SINT
}  // namespace VYN
