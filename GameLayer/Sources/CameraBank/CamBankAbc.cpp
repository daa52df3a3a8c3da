/*
 * Keeps an ordered list of references to camera bank elements, with an optional repulsor bank and
 * remover bank, and answers which elements fit a node, a point or three coordinates, with or
 * without a direction. Lookups run through two walks: Search stops at the first enabled element
 * that passes its test, while Collect leaves the positions of the passing elements in m_matches
 * for the GetMatch methods. Both walks consume m_resetPending, which enables the elements again,
 * so a lookup changes state. The list is filled by AddElement, from another bank or from a
 * "CBA_CHK" chunk; references stored as packed ids go through InstanciateReferences before use.
 */
#include "GameLayer/Sources/CameraBank/CamBankAbc.h"

#include <algorithm>

#include "GameLayer/Sources/CameraBank/CamBankElmAbc.h"
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBank.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the static descriptor below takes its address.
void InitCamBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: a reference to the class itself makes no object.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_camBankDescriptor(VYN_STRING(""), CAM_BANK_ABC::CLASS_ID, nullptr,
                                                            static_cast<int32_t>(sizeof(CAM_BANK_ABC)),
                                                            &InitCamBankClass, VYN_STRING(""),
                                                            KCOM::GetCommunicatorContainerDescriptor());

// Method number, argument letters, result letter. The rows must agree with CallMethod, which
// writes a bool for one method and reads one object for the other.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CAM_BANK_METHODS[] = {{16, "", 'b'}, {17, "r", '-'}};
constexpr int32_t CAM_BANK_METHOD_COUNT = static_cast<int32_t>(sizeof(CAM_BANK_METHODS) / sizeof(CAM_BANK_METHODS[0]));

// Builds nothing, in keeping with SetAbstract below; a concrete bank class has to bring its own
// constructor.
int32_t ConstructCamBank(void*, void*, void*) { return 0; }

// The untyped pointer is taken as a COMMUNICATOR first and then cast down, so that the compiler
// applies whatever base offset lies between the two types. The destructor is called explicitly;
// the storage is not freed here.
int32_t DestructCamBank(void* self, void*, void*) {
  static_cast<CAM_BANK_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~CAM_BANK_ABC();
  return 0;
}

void InitCamBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCamBank, &DestructCamBank);
  descriptor->SetAbstract();
  KSERV::AddScriptMethod(descriptor, CAM_BANK_ABC::METHOD_HAS_CURRENT_ELEMENT,
                         &KCOM::CLASS_REGISTRATION::Method<CAM_BANK_ABC, CAM_BANK_ABC::METHOD_HAS_CURRENT_ELEMENT>);
  KSERV::AddScriptMethod(descriptor, CAM_BANK_ABC::METHOD_ADD_ELEMENT,
                         &KCOM::CLASS_REGISTRATION::Method<CAM_BANK_ABC, CAM_BANK_ABC::METHOD_ADD_ELEMENT>);
  // Registers a reader for versions 1 to 6. A new version needs a number here as well as its size
  // and its fields in ReadChunk.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<CAM_BANK_ABC>(descriptor, "CBA_CHK",
                                                          std::integer_sequence<int32_t, 1, 2, 3, 4, 5, 6>());
}

}  // namespace

CAM_BANK_ABC::CAM_BANK_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

CAM_BANK_ABC::~CAM_BANK_ABC() {
  m_elements.clear();
  m_removerBank.Clear();
  m_repulsorBank.Clear();
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* CAM_BANK_ABC::GetClassDescriptor() { return &s_camBankDescriptor; }

// Gives null for an empty reference and for one that does not hold a handle address yet, such as a
// packed id still to be resolved; GetCommunicator is not reached in either case.
CAM_BANK_ABC* CAM_BANK_ABC::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<CAM_BANK_ABC>(reference.GetCommunicator(0));
}

// ---------------------------------------------------------------- references

void CAM_BANK_ABC::InstanciateReferences(int32_t value) {
  // The bank's own references are resolved before the base class does its part.
  BANK_ELEMENTS::Resolve(m_elements);
  InstanciateIfPacked(m_repulsorBank);
  InstanciateIfPacked(m_removerBank);
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
}

// Counterpart of InstanciateReferences, with the base class last here too. The name, distances and
// other plain settings stay.
void CAM_BANK_ABC::ReleaseReferences() {
  BANK_ELEMENTS::Release(m_elements);
  m_repulsorBank.Clear();
  m_removerBank.Clear();
  // Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
  // The positions would mean nothing once the elements are released.
  std::vector<int32_t>().swap(m_matches);
  COMMUNICATOR_CONTAINER::ReleaseReferences();
}

ZONE_BANK_REPULSOR* CAM_BANK_ABC::GetRepulsorBank() { return ZONE_BANK_REPULSOR::From(m_repulsorBank); }

SECTOR_REMOVER_BANK* CAM_BANK_ABC::GetRemoverBank() { return SECTOR_REMOVER_BANK::From(m_removerBank); }

// ---------------------------------------------------------------- copies

void CAM_BANK_ABC::CopyFrom(CAM_BANK_ABC* other) {
  // Copying from itself would append the list to itself while reading it.
  if (other == nullptr || other == this) return;
  m_name = other->m_name;
  m_info = other->m_info;
  m_changed = other->m_changed;
  m_minDistance = other->m_minDistance;
  m_maxDistance = other->m_maxDistance;
  m_maxScreenCoverage = other->m_maxScreenCoverage;
  m_orientationSmoothing = other->m_orientationSmoothing;
  m_baseBlendFactor = other->m_baseBlendFactor;
  m_resetPending = other->m_resetPending;
  m_collisionFlags = other->m_collisionFlags;
  // A source without a repulsor or remover bank leaves the one this bank already has. The element
  // list is not cleared here either: the source's elements are added behind those present.
  if (other->HasRepulsorBank()) m_repulsorBank = other->m_repulsorBank;
  if (other->HasRemoverBank()) m_removerBank = other->m_removerBank;
  // A bank copying itself is refused above.
  BANK_ELEMENTS::AppendCopies<CAM_BANK_ELM_ABC>(*this, *other);
}

// Looks the source up by name among objects of this bank's own class. Unlike CopyFrom it replaces
// the list instead of adding to it, and takes the references themselves, so both banks then share
// the same elements: disabling one through either bank shows in both. Apart from the list,
// m_changed is the one field taken.
void CAM_BANK_ABC::CopyElementsFromNamed(const VYN_STRING& name) {
  const KCOM::CLASS_DESCRIPTOR* descriptor = GetDescriptor();
  if (descriptor == nullptr) return;
  const int32_t classId = descriptor->GetClassId();
  const int32_t id = COM_SERVICE::GetIdByName(classId, name);
  // Id 0 means that no object has the name.
  if (id == 0) {
    LogWarning("CAM_BANK_ABC %d : no bank of class %d is named \"%s\"; nothing is copied", LogId(), classId,
               name.GetBuffer() != nullptr ? name.GetBuffer() : "");
    return;
  }
  COM_HANDLE* handle = COM_SERVICE::GetHandle(classId, id);
  if (handle == nullptr) return;
  const COM_INSTANCE named(handle);
  CAM_BANK_ABC* other = From(named);
  if (other == nullptr || other == this) return;
  m_changed = other->m_changed;
  m_elements = other->m_elements;
}

// Clearing first keeps a repeated call from listing a bank twice, but it also drops children added
// by other code. The address test leaves out references that are not resolved yet.
void CAM_BANK_ABC::AttachBanksAsChildren() {
  ClearChildren();
  if (!m_repulsorBank.IsNull() && COM_HANDLE::IsHandleAddress(m_repulsorBank.GetHandle()))
    AddChild(m_repulsorBank.GetHandle(), true);
  if (!m_removerBank.IsNull() && COM_HANDLE::IsHandleAddress(m_removerBank.GetHandle()))
    AddChild(m_removerBank.GetHandle(), true);
}

// ---------------------------------------------------------------- searches

template <typename TEST>
int32_t CAM_BANK_ABC::Search(TEST test) {
  // Returns the position of the first enabled element that passes, or -1, so list order is
  // priority. The count is fixed at the start, so elements appended while a test runs are not
  // visited; the second bound protects the index if a test shortens the list.
  const size_t count = m_elements.size();
  for (size_t i = 0; i < count && i < m_elements.size(); ++i) {
    CAM_BANK_ELM_ABC* element = CAM_BANK_ELM_ABC::From(m_elements[i]);
    if (element == nullptr) continue;
    // Enabling comes before the disabled check, so a pending reset already counts in this search.
    if (m_resetPending) element->SetDisabled(false);
    if (element->IsDisabled() || !test(element)) continue;
    if (m_resetPending) {
      // The walk stops at the match, so the elements behind it still need the reset. With four
      // elements and a match at 1, the walk has enabled 0 and 1 and this loop enables 2 and 3.
      for (size_t j = i + 1; j < m_elements.size(); ++j)
        if (CAM_BANK_ELM_ABC* later = CAM_BANK_ELM_ABC::From(m_elements[j])) later->SetDisabled(false);
    }
    m_resetPending = false;
    return static_cast<int32_t>(i);
  }
  // Without a match the walk has passed the whole list, so the reset is complete.
  m_resetPending = false;
  return -1;
}

template <typename TEST>
void CAM_BANK_ABC::Collect(TEST test) {
  // Drops the previous result, then stores positions in ascending order: if elements 1 and 3 of
  // four pass, m_matches is {1, 3}. There is no early stop, so a pending reset needs no second
  // loop as in Search.
  m_matches.clear();
  const size_t count = m_elements.size();
  for (size_t i = 0; i < count && i < m_elements.size(); ++i) {
    CAM_BANK_ELM_ABC* element = CAM_BANK_ELM_ABC::From(m_elements[i]);
    if (element == nullptr) continue;
    if (m_resetPending) element->SetDisabled(false);
    if (!element->IsDisabled() && test(element)) m_matches.push_back(static_cast<int32_t>(i));
  }
  m_resetPending = false;
}

// The FindElement methods differ in the test they hand to Search. The sign check comes before
// GetElement because a miss is an ordinary answer here, and GetElement would log a warning for -1.
CAM_BANK_ELM_ABC* CAM_BANK_ABC::FindElementAlongNode(M3D::NODE* node, const VECTOR& direction) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->MatchAlongNode(node, direction); });
  return i >= 0 ? GetElement(i) : nullptr;
}

CAM_BANK_ELM_ABC* CAM_BANK_ABC::FindElementAlongPoint(const VECTOR& point, const VECTOR& direction) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->MatchAlongPoint(point, direction); });
  return i >= 0 ? GetElement(i) : nullptr;
}

CAM_BANK_ELM_ABC* CAM_BANK_ABC::FindElementAlongCoords(float x, float y, float z, const VECTOR& direction) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->MatchAlongCoords(x, y, z, direction); });
  return i >= 0 ? GetElement(i) : nullptr;
}

// The variants without a direction ask whether the element contains the place, not whether it
// matches along a direction.
CAM_BANK_ELM_ABC* CAM_BANK_ABC::FindElementAtNode(M3D::NODE* node) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->ContainsNode(node); });
  return i >= 0 ? GetElement(i) : nullptr;
}

CAM_BANK_ELM_ABC* CAM_BANK_ABC::FindElementAtPoint(const VECTOR& point) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->ContainsPoint(point); });
  return i >= 0 ? GetElement(i) : nullptr;
}

CAM_BANK_ELM_ABC* CAM_BANK_ABC::FindElementAt(float x, float y, float z) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->ContainsCoords(x, y, z); });
  return i >= 0 ? GetElement(i) : nullptr;
}

// The current element is the last one in the list, whatever the latest search found; null when the
// list is empty.
CAM_BANK_ELM_ABC* CAM_BANK_ABC::GetCurrentElement() {
  return m_elements.empty() ? nullptr : CAM_BANK_ELM_ABC::From(m_elements.back());
}

// The FindPosition methods answer a miss with NoMatchPosition(), the same value GetCurrentPosition
// returns. Callers therefore cannot tell a miss from that position by the number alone.
int32_t CAM_BANK_ABC::FindPositionAlongNode(M3D::NODE* node, const VECTOR& direction) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->MatchAlongNode(node, direction); });
  return i >= 0 ? i : NoMatchPosition();
}

int32_t CAM_BANK_ABC::FindPositionAlongPoint(const VECTOR& point, const VECTOR& direction) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->MatchAlongPoint(point, direction); });
  return i >= 0 ? i : NoMatchPosition();
}

int32_t CAM_BANK_ABC::FindPositionAlongCoords(float x, float y, float z, const VECTOR& direction) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->MatchAlongCoords(x, y, z, direction); });
  return i >= 0 ? i : NoMatchPosition();
}

int32_t CAM_BANK_ABC::FindPositionAtNode(M3D::NODE* node) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->ContainsNode(node); });
  return i >= 0 ? i : NoMatchPosition();
}

int32_t CAM_BANK_ABC::FindPositionAtPoint(const VECTOR& point) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->ContainsPoint(point); });
  return i >= 0 ? i : NoMatchPosition();
}

int32_t CAM_BANK_ABC::FindPositionAt(float x, float y, float z) {
  const int32_t i = Search([&](CAM_BANK_ELM_ABC* e) { return e->ContainsCoords(x, y, z); });
  return i >= 0 ? i : NoMatchPosition();
}

int32_t CAM_BANK_ABC::GetCurrentPosition() { return NoMatchPosition(); }

// The Collect methods return nothing; the result is read through GetMatchCount, GetMatchPosition
// and GetMatch, and lasts until the next collection or ReleaseReferences.
void CAM_BANK_ABC::CollectAlongNode(M3D::NODE* node, const VECTOR& direction) {
  Collect([&](CAM_BANK_ELM_ABC* e) { return e->MatchAlongNode(node, direction); });
}

void CAM_BANK_ABC::CollectAlongPoint(const VECTOR& point, const VECTOR& direction) {
  Collect([&](CAM_BANK_ELM_ABC* e) { return e->MatchAlongPoint(point, direction); });
}

void CAM_BANK_ABC::CollectAlongCoords(float x, float y, float z, const VECTOR& direction) {
  Collect([&](CAM_BANK_ELM_ABC* e) { return e->MatchAlongCoords(x, y, z, direction); });
}

// Answers -1 for an index outside the matches and for a position past the end of the present list:
// a stored position 3 gives -1 once three elements remain. The check covers the range alone, so
// collect again after removing or reordering elements.
int32_t CAM_BANK_ABC::GetMatchPosition(int32_t index) const {
  if (index < 0 || index >= GetMatchCount()) return -1;
  const int32_t position = m_matches[static_cast<size_t>(index)];
  return position < static_cast<int32_t>(m_elements.size()) ? position : -1;
}

// Null can mean a missing match, which GetMatchRef logs, or an entry that CAM_BANK_ELM_ABC::From
// does not accept.
CAM_BANK_ELM_ABC* CAM_BANK_ABC::GetMatch(int32_t index) {
  COM_INSTANCE* entry = GetMatchRef(index);
  return entry != nullptr ? CAM_BANK_ELM_ABC::From(*entry) : nullptr;
}

// Points into the element vector, so the pointer must not be kept across a change of the list.
COM_INSTANCE* CAM_BANK_ABC::GetMatchRef(int32_t index) {
  const int32_t position = GetMatchPosition(index);
  if (position < 0) {
    LogWarning("CAM_BANK_ABC %d : match %d asked of %d", LogId(), index, GetMatchCount());
    return nullptr;
  }
  return &m_elements[static_cast<size_t>(position)];
}

// ---------------------------------------------------------------- the element list

void CAM_BANK_ABC::AddElement(const COM_INSTANCE& element) {
  BANK_ELEMENTS::Add(m_elements, element, "CAM_BANK_ABC", LogId());
}

// Removes what GetCurrentElement returns, so the element before it becomes current. The test is
// needed because pop_back on an empty vector is undefined.
void CAM_BANK_ABC::RemoveLastElement() {
  if (!m_elements.empty()) m_elements.pop_back();
}

void CAM_BANK_ABC::RemoveElement(const COM_INSTANCE& element) { BANK_ELEMENTS::RemoveFirst(m_elements, element); }

// As with GetMatchRef, the pointer is good until the list changes.
COM_INSTANCE* CAM_BANK_ABC::GetElementRef(int32_t index) {
  if (index < 0 || index >= GetElementCount()) {
    LogWarning("CAM_BANK_ABC %d : element %d asked of %d", LogId(), index, GetElementCount());
    return nullptr;
  }
  return &m_elements[static_cast<size_t>(index)];
}

CAM_BANK_ELM_ABC* CAM_BANK_ABC::GetElement(int32_t index) {
  COM_INSTANCE* entry = GetElementRef(index);
  return entry != nullptr ? CAM_BANK_ELM_ABC::From(*entry) : nullptr;
}

// m_matches is left as it is; GetMatchPosition then answers -1 for the old positions, since none
// lies inside an empty list.
void CAM_BANK_ABC::ClearElements() { m_elements.clear(); }

// A negative index stands for an element that is not in the list.
bool CAM_BANK_ABC::Contains(const COM_INSTANCE& element) { return IndexOf(element) >= 0; }

int32_t CAM_BANK_ABC::IndexOf(const COM_INSTANCE& element) { return BANK_ELEMENTS::IndexOf(m_elements, element); }

// ---------------------------------------------------------------- stored data

void CAM_BANK_ABC::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // The list is emptied before the size check, so a chunk that is cut short leaves the bank
  // without elements and with its settings unchanged.
  ClearElements();
  // Count, the floats of the version and the collision flags.
  const int32_t fixed = 4 + (version == 2 ? 16 : version >= 3 ? 20 : 0) + (version >= 6 ? 4 : 0);
  // Each value takes 4 bytes, which gives 4 for version 1, 20 for version 2, 24 for versions 3 to
  // 5 and 28 for version 6. Checking the sum once keeps a short chunk from changing some of the
  // settings and not others.
  if (BankChunkBytesLeft(stream) < fixed) {
    LogWarning("CAM_BANK_ABC %d : \"CBA_CHK\" version %d is cut short; it is not applied", LogId(), version);
    return;
  }
  int32_t count = 0;
  stream.GetInt(count);
  // Version 1 has no floats, so the bank keeps the values it had.
  if (version >= 2) {
    stream.GetFloat(m_minDistance);
    stream.GetFloat(m_maxDistance);
    // This float sits in the middle of the block from version 3 on. Reading it for version 2 would
    // take the orientation smoothing for the screen coverage and shift what follows.
    if (version >= 3) stream.GetFloat(m_maxScreenCoverage);
    stream.GetFloat(m_orientationSmoothing);
    stream.GetFloat(m_baseBlendFactor);
  }
  // The flags came with the latest version but lie before the bank records, so they must be read
  // here.
  if (version >= 6) stream.GetInt(m_collisionFlags);
  // The repulsor record (version 4 on), then the remover record (5 on):
  // {unused int32, object id}.
  struct BANK_RECORD {
    // First chunk version that carries the record; older versions skip it without reading from the
    // stream.
    int32_t minVersion;
    int32_t classId;
    void (CAM_BANK_ABC::*set)(const COM_INSTANCE&);
  };
  const BANK_RECORD records[] = {{4, REPULSOR_BANK_CLASS_ID, &CAM_BANK_ABC::SetRepulsorBank},
                                 {5, REMOVER_BANK_CLASS_ID, &CAM_BANK_ABC::SetRemoverBank}};
  // The rows stand in stream order, repulsor before remover, and must stay so.
  for (const BANK_RECORD& record : records) {
    if (version < record.minVersion) continue;
    // A cut from here on returns early: the settings already read stay applied, but no element is
    // read.
    if (BankChunkBytesLeft(stream) < 1) {
      LogWarning("CAM_BANK_ABC %d : \"CBA_CHK\" version %d is cut short before its bank records", LogId(), version);
      return;
    }
    // A flag says whether a record follows. When it is false there are no further bytes for this
    // bank, and the present reference stays.
    if (!ReadBankChunkBool(stream)) continue;
    // Two 32-bit integers, the unused one and the id.
    if (BankChunkBytesLeft(stream) < 8) {
      LogWarning("CAM_BANK_ABC %d : \"CBA_CHK\" version %d is cut short in a bank record", LogId(), version);
      return;
    }
    int32_t unused = 0, id = 0;
    // Read just to move the stream on to the id. The class comes from the table row, not from the
    // chunk.
    stream.GetInt(unused);
    stream.GetInt(id);
    (this->*record.set)(COM_INSTANCE(COM_SERVICE::GetHandle(record.classId, id)));
  }
  // The count opens the chunk while the element records close it, so it is carried past the bank
  // records to this call.
  ReadElementRecords(stream, count, version);
}

void CAM_BANK_ABC::ReadElementRecords(KCORE::IO_STREAM& stream, int32_t count, int32_t version) {
  // Passes the shared record reader one callback that makes an element and one that lists it, so
  // the reader needs no knowledge of this class. Elements from a chunk join through AddElement,
  // like those added by scripts.
  const BANK_RECORD_SOURCE source{"CAM_BANK_ABC", LogId(), "CBA_CHK", version};
  ReadBankElementRecords(
      stream, count, source,
      [this] {
        COM_INSTANCE element;
        CreateElement(element);
        return element;
      },
      [this](const COM_INSTANCE& element) { AddElement(element); });
}

// The base class lays out its part first. A new stored member needs a line here and an offset of
// its own; m_matches has none because it is just the result of the latest collection.
void CAM_BANK_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CAM_BANK_ABC>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(FIELDS::String<&CAM_BANK_ABC::m_name>(NAME_OFFSET));
  layout.AddField(FIELDS::String<&CAM_BANK_ABC::m_info>(INFO_OFFSET));
  layout.AddField(FIELDS::Bool<&CAM_BANK_ABC::m_changed>(CHANGED_OFFSET));
  layout.AddField(FIELDS::Bool<&CAM_BANK_ABC::m_resetPending>(RESET_PENDING_OFFSET));
  layout.AddField(
      FIELDS::Vector<&CAM_BANK_ABC::m_elements, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(ELEMENTS_OFFSET));
  layout.AddField(FIELDS::Value<&CAM_BANK_ABC::m_minDistance>(MIN_DISTANCE_OFFSET));
  layout.AddField(FIELDS::Value<&CAM_BANK_ABC::m_maxDistance>(MAX_DISTANCE_OFFSET));
  layout.AddField(FIELDS::Value<&CAM_BANK_ABC::m_maxScreenCoverage>(MAX_SCREEN_COVERAGE_OFFSET));
  layout.AddField(FIELDS::Value<&CAM_BANK_ABC::m_orientationSmoothing>(ORIENTATION_SMOOTHING_OFFSET));
  layout.AddField(FIELDS::Value<&CAM_BANK_ABC::m_baseBlendFactor>(BASE_BLEND_FACTOR_OFFSET));
  // The two banks use the reference kind of field, not a plain value: an image can leave them as
  // packed ids, which InstanciateReferences resolves.
  layout.AddField(ReferenceField<CAM_BANK_ABC, &CAM_BANK_ABC::m_repulsorBank>(REPULSOR_BANK_OFFSET));
  layout.AddField(ReferenceField<CAM_BANK_ABC, &CAM_BANK_ABC::m_removerBank>(REMOVER_BANK_OFFSET));
  layout.AddField(FIELDS::Value<&CAM_BANK_ABC::m_collisionFlags>(COLLISION_FLAGS_OFFSET));
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* CAM_BANK_ABC::GetMethodSignatures(int32_t& count) {
  // The table has static storage, so the returned pointer stays valid for the whole run.
  count = CAM_BANK_METHOD_COUNT;
  return CAM_BANK_METHODS;
}

// An unknown number does nothing, and the result is written for METHOD_HAS_CURRENT_ELEMENT alone,
// so a caller must not read it after the other method.
void CAM_BANK_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_HAS_CURRENT_ELEMENT: KSERV::StoreBoolResult(result, HasCurrentElement()); return;
    case METHOD_ADD_ELEMENT: {
      // Only a camera bank element joins: any other object (the bank itself,
      // another bank) is never one of its elements, and a bank its own list
      // held, or two banks holding each other, would never go.
      bool refused = false;
      // The decision rests on the flag, not on the reference: an empty reference that was not
      // refused still goes to AddElement.
      const COM_INSTANCE element = reader.ObjectOfClass(CAM_BANK_ELM_ABC::CLASS_ID, &refused);
      if (!refused) AddElement(element);
      return;
    }
    default: return;
  }
}

}  // namespace VYN::SINT
