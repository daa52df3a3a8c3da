/*
 * Drives a stack of bank elements from zone events, the last entry being the bank's current
 * element. An event comes in through the link object below, which turns the bank reference into a
 * ZONE_BANK and hands the zone on; the bank then looks that zone up in its own element list and
 * pushes or removes the element found. For this to happen the hooks must be installed and the
 * zones linked, by the chunk reader or by a link script method. Script methods also link or unlink
 * all zones at once while adding them to, or taking them out of, an area or a world.
 */
#include "GameLayer/Sources/CameraBank/ZoneBank.h"

#include <vector>

#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "GameLayer/Sources/Zone/ZoneBankLink.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor takes its address, while its body names that descriptor as
// a template argument.
void InitZoneBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_zoneBankDescriptor(VYN_STRING(""), ZONE_BANK::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(ZONE_BANK)),
                                                             &InitZoneBankClass, VYN_STRING(""),
                                                             CAM_BANK_ABC::GetClassDescriptor());

// 16 and 17 have no case in ZONE_BANK::CallMethod and go on to CAM_BANK_ABC. The single "r" of 18
// to 21 is the area or world that CallMethod takes with reader.Object().
constexpr KSERV::SCRIPT_METHOD_SIGNATURE ZONE_BANK_METHODS[] = {{16, "", 'b'},  {17, "r", '-'}, {18, "r", '-'},
                                                                {19, "r", '-'}, {20, "r", '-'}, {21, "r", '-'}};
constexpr int32_t ZONE_BANK_METHOD_COUNT =
    static_cast<int32_t>(sizeof(ZONE_BANK_METHODS) / sizeof(ZONE_BANK_METHODS[0]));

template <int32_t N>
void AddZoneBankMethod(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // N has to be a compile-time constant: each number gets its own instantiation of Method.
  KSERV::AddScriptMethod(descriptor, N, &KCOM::CLASS_REGISTRATION::Method<ZONE_BANK, N>);
}

void InitZoneBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ZONE_BANK, &s_zoneBankDescriptor>(descriptor);
  AddZoneBankMethod<ZONE_BANK::METHOD_LINK_TO_AREA>(descriptor);
  AddZoneBankMethod<ZONE_BANK::METHOD_UNLINK_FROM_AREA>(descriptor);
  AddZoneBankMethod<ZONE_BANK::METHOD_LINK_TO_WORLD>(descriptor);
  AddZoneBankMethod<ZONE_BANK::METHOD_UNLINK_FROM_WORLD>(descriptor);
  // The chunk has no payload: its reader runs also where the chunk reader
  // hands it no stream (an empty chunk last in the object's data).
  descriptor->AddChunkReader("ZBC_CHK", 1, [](KCORE::IO_STREAM*, void* instance) {
    // Calls LinkZones directly because ReadChunk wants a stream reference, which a null stream
    // pointer cannot give.
    if (auto* bank = KCOM::OfClass<ZONE_BANK>(static_cast<KCOM::COMMUNICATOR*>(instance))) bank->LinkZones(true);
  });
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_zoneBankImage(KCORE::IMAGE_FAMILY_CLASS, ZONE_BANK::CLASS_ID,
                                                     ZONE_BANK::IMAGE_SIZE, "ZONE_BANK", &ZONE_BANK::BuildImageLayout);

// Compares identity by handle, so two zones with equal contents still differ. A null first
// reference matches nothing, which keeps elements without a zone out of every search.
bool SameZoneObject(const COM_INSTANCE& a, const COM_INSTANCE& b) {
  return !a.IsNull() && a.GetHandle() == b.GetHandle();
}

// The zones' link: each event goes to the bank it names.
class ZONE_BANK_ZONE_LINK : public ZONE_BANK_LINK {
 public:
  // An event whose bank reference does not lead to a ZONE_BANK is dropped.
  void OnZoneOccupied(const COM_INSTANCE& bank, const COM_INSTANCE& zone) override {
    if (ZONE_BANK* b = ZONE_BANK::From(bank)) b->OnZoneOccupied(zone);
  }
  void OnZoneEmptied(const COM_INSTANCE& bank, const COM_INSTANCE& zone) override {
    if (ZONE_BANK* b = ZONE_BANK::From(bank)) b->OnZoneEmptied(zone);
  }
};

// Install is given this object's address, so it has static lifetime.
ZONE_BANK_ZONE_LINK s_zoneBankZoneLink;

}  // namespace

void InstallZoneBankHooks() { ZONE_BANK_LINK::Install(&s_zoneBankZoneLink); }

ZONE_BANK::ZONE_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_BANK_ABC(descriptor, handle) {}

ZONE_BANK::~ZONE_BANK() {
  COM_HANDLE* own = GetHandle();
  if (own != nullptr && COM_HANDLE::IsHandleAddress(own)) {
    // Only what is loaded now: nothing is read while the bank goes.
    const BORROWED_INSTANCE self(own);
    for (const COM_INSTANCE& entry : Elements()) {
      if (entry.IsNull() || !COM_HANDLE::IsHandleAddress(entry.GetHandle())) continue;
      // GetInstance is used in place of From, which goes through GetCommunicator and may load the
      // object.
      auto* element = KCOM::OfClass<ZONE_BANK_ELM>(entry.GetHandle()->GetInstance());
      if (element == nullptr) continue;
      const COM_INSTANCE& zoneRef = element->GetZoneReference();
      if (zoneRef.IsNull() || !COM_HANDLE::IsHandleAddress(zoneRef.GetHandle())) continue;
      auto* zone = KCOM::OfClass<SCRIPT_ZONE>(zoneRef.GetHandle()->GetInstance());
      if (zone == nullptr) continue;
      // Must come before RemoveBankElement, since the count still includes this bank. With one id
      // in the set the zone leaves its world; with two it stays there for the other bank and loses
      // just this bank's id.
      if (zone->GetBankIds().size() == 1 && zone->GetZoneWorld() != nullptr) zone->GetZoneWorld()->RemoveEntity(zoneRef);
      zone->RemoveBankElement(self);
    }
  }
  m_activeElements.clear();
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* ZONE_BANK::GetClassDescriptor() { return &s_zoneBankDescriptor; }

ZONE_BANK* ZONE_BANK::From(const COM_INSTANCE& reference) {
  // A reference can still hold a packed id; the address check keeps that from being followed as a
  // handle.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ZONE_BANK>(reference.GetCommunicator(0));
}

void ZONE_BANK::InstanciateReferences(int32_t value) {
  BANK_ELEMENTS::Resolve(m_activeElements);
  CAM_BANK_ABC::InstanciateReferences(value);
}

void ZONE_BANK::ReleaseReferences() {
  // clear() would keep the capacity; swapping with an empty temporary gives it up.
  std::vector<COM_INSTANCE>().swap(m_activeElements);
  CAM_BANK_ABC::ReleaseReferences();
}

void ZONE_BANK::CreateElement(COM_INSTANCE& element) {
  COM_HANDLE* handle = ZONE_BANK_ELM::GetClassDescriptor()->CreateInstance();
  // The caller's reference is overwritten in either case, and is null when no instance could be
  // made.
  element = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

CAM_BANK_ELM_ABC* ZONE_BANK::GetCurrentElement() {
  return m_activeElements.empty() ? nullptr : CAM_BANK_ELM_ABC::From(m_activeElements.back());
}

int32_t ZONE_BANK::GetCurrentPosition() {
  // The result is a position in the bank, not in the stack: with elements A, B, C and the stack
  // [A, C] it is 2.
  return m_activeElements.empty() ? -1 : BANK_ELEMENTS::IndexOf(Elements(), m_activeElements.back());
}

ZONE_BANK_ELM* ZONE_BANK::GetActiveElement(int32_t index) {
  const COM_INSTANCE* entry = BANK_ELEMENTS::At(m_activeElements, index);
  return entry != nullptr ? ZONE_BANK_ELM::From(*entry) : nullptr;
}

// Linear search in which the first match wins: if elements 1 and 4 share a zone, the result is 1
// and element 4 is not reached. Occupied and emptied events both come through here, so they settle
// on the same element as long as the list and its zones stay unchanged between them.
int32_t ZONE_BANK::FindIndexByZone(const COM_INSTANCE& zone) {
  if (zone.IsNull()) return -1;
  std::vector<COM_INSTANCE>& elements = Elements();
  for (size_t i = 0; i < elements.size(); ++i) {
    ZONE_BANK_ELM* element = ZONE_BANK_ELM::From(elements[i]);
    if (element != nullptr && SameZoneObject(element->GetZoneReference(), zone)) return static_cast<int32_t>(i);
  }
  return -1;
}

ZONE_BANK_ELM* ZONE_BANK::FindElementByZone(const COM_INSTANCE& zone) {
  const int32_t index = FindIndexByZone(zone);
  return index >= 0 ? ZONE_BANK_ELM::From(Elements()[static_cast<size_t>(index)]) : nullptr;
}

bool ZONE_BANK::Contains(const COM_INSTANCE& zone) { return FindIndexByZone(zone) >= 0; }

int32_t ZONE_BANK::IndexOf(const COM_INSTANCE& zone) { return FindIndexByZone(zone); }

void ZONE_BANK::OnZoneOccupied(const COM_INSTANCE& zone) {
  const int32_t index = FindIndexByZone(zone);
  if (index < 0) return;
  const COM_INSTANCE element = Elements()[static_cast<size_t>(index)];
  // A repeated event must not reorder the stack. With [A, B], a second event for A's zone leaves B
  // current; pushing A again would make it current.
  if (BANK_ELEMENTS::IndexOf(m_activeElements, element) >= 0) return;
  m_activeElements.push_back(element);
  SetChanged(true);
}

void ZONE_BANK::OnZoneEmptied(const COM_INSTANCE& zone) {
  const int32_t index = FindIndexByZone(zone);
  if (index < 0) return;
  // With [A, B, C], emptying B's zone leaves C current, while emptying C's zone brings B back.
  BANK_ELEMENTS::RemoveEvery(m_activeElements, Elements()[static_cast<size_t>(index)]);
  SetChanged(true);
}

void ZONE_BANK::RetriggerZones(const COM_INSTANCE& entity) {
  // A handler may change the list: the elements present now, each checked.
  const std::vector<COM_INSTANCE> elements = Elements();
  for (const COM_INSTANCE& entry : elements) {
    ZONE_BANK_ELM* element = ZONE_BANK_ELM::From(entry);
    if (element == nullptr || element->GetZone() == nullptr) continue;
    // Held as a copy, so the reference stays good during the dispatch even if a handler gives the
    // element another zone.
    const COM_INSTANCE zone = element->GetZoneReference();
    WORLD::DispatchZoneStateNow(zone, entity);
  }
}

// Needs the bank's handle to refer to itself, so without one nothing is linked. The element list
// is walked in place here: nothing called in the loop may add or remove elements. Elements without
// a zone are passed over.
void ZONE_BANK::LinkZones(bool activate) {
  if (GetHandle() == nullptr) return;
  const BORROWED_INSTANCE self(GetHandle());
  for (const COM_INSTANCE& entry : Elements()) {
    ZONE_BANK_ELM* element = ZONE_BANK_ELM::From(entry);
    SCRIPT_ZONE* zone = element != nullptr ? element->GetZone() : nullptr;
    if (zone == nullptr) continue;
    zone->FindBankElement(self);
    if (activate) zone->SetActive(true);
  }
}

// The area flag decides which type the target is read as, so at most one of areaObject and world
// is set. If the target is not of that type both are null: the zones are still linked or unlinked,
// but none is added or removed.
void ZONE_BANK::LinkToAreaOrWorld(const COM_INSTANCE& target, bool link, bool area) {
  if (GetHandle() == nullptr) return;
  AREA* areaObject = area ? AREA::From(target) : nullptr;
  WORLD* world = area ? nullptr : WORLD::From(target);
  const BORROWED_INSTANCE self(GetHandle());
  // Works on its own copy of the list, so a change to the bank's elements during the calls below
  // cannot upset the loop.
  const std::vector<COM_INSTANCE> elements = Elements();
  for (const COM_INSTANCE& entry : elements) {
    ZONE_BANK_ELM* element = ZONE_BANK_ELM::From(entry);
    SCRIPT_ZONE* zone = element != nullptr ? element->GetZone() : nullptr;
    if (zone == nullptr) continue;
    const COM_INSTANCE zoneRef = element->GetZoneReference();
    // The bank's id in the zone is updated before the zone enters or leaves the target, and does
    // not depend on there being one.
    if (link)
      zone->FindBankElement(self);
    else
      zone->RemoveBankElement(self);
    if (areaObject != nullptr) {
      if (link)
        areaObject->AddEntity(zoneRef, 1, 1);
      else
        areaObject->RemoveEntity(zoneRef);
    } else if (world != nullptr) {
      if (link)
        world->AddEntity(zoneRef);
      else
        world->RemoveEntity(zoneRef);
    }
  }
}

// Reads nothing from the stream and ignores the version, so it has the same effect as the
// registered chunk reader.
void ZONE_BANK::ReadChunk(KCORE::IO_STREAM&, int32_t) { LinkZones(true); }

void ZONE_BANK::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ZONE_BANK>;
  CAM_BANK_ABC::BuildImageLayout(layout);
  // The three 32-bit words of the vector fill 136 to 148, which is the registered IMAGE_SIZE;
  // another field would have to raise that size too.
  layout.AddField(FIELDS::Vector<&ZONE_BANK::m_activeElements, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(
      ACTIVE_ELEMENTS_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* ZONE_BANK::GetMethodSignatures(int32_t& count) {
  count = ZONE_BANK_METHOD_COUNT;
  return ZONE_BANK_METHODS;
}

// The two flags passed on are link and area, so 19 gives (false, true): unlink, from an area.
// These four write no result. Other numbers pass to the base with the original argument pointer,
// from which nothing has been read yet.
void ZONE_BANK::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_LINK_TO_AREA: LinkToAreaOrWorld(reader.Object(), true, true); return;
    case METHOD_UNLINK_FROM_AREA: LinkToAreaOrWorld(reader.Object(), false, true); return;
    case METHOD_LINK_TO_WORLD: LinkToAreaOrWorld(reader.Object(), true, false); return;
    case METHOD_UNLINK_FROM_WORLD: LinkToAreaOrWorld(reader.Object(), false, false); return;
    default: CAM_BANK_ABC::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::SINT
