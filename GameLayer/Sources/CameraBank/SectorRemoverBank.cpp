/*
 * Keeps an ordered list of box elements and derives from it a contiguous array holding one box per
 * element. The abstract bank owns the list, its chunk reading, copying and debug drawing, and
 * relies on virtual calls so that the concrete bank decides what an element is and learns of list
 * changes. Those changes only mark the array stale, so UpdateBoxes has to run before GetBoxes
 * reflects them. Static descriptors register both classes, and the stored image carries the
 * elements but not the array.
 */
#include "GameLayer/Sources/CameraBank/SectorRemoverBank.h"

#include <algorithm>
#include <cstring>

#include "3DEngine/Sources/Display/Viewport.h"
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBankElm.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptors below take these addresses, while the second function's
// body names a descriptor in turn.
void InitRemoverBankAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitSectorRemoverBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: a reference to the class itself makes no object.
KCOM::COMMUNICATOR_DESCRIPTOR s_removerBankAbcDescriptor(VYN_STRING(""), REMOVER_BANK_ABC::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(REMOVER_BANK_ABC)),
                                                         &InitRemoverBankAbcClass, VYN_STRING(""),
                                                         KCOM::COMMUNICATOR::GetClassDescriptor());

// Stays below its parent descriptor: objects in one source file are initialised in order of
// definition, so the parent is built before its address is passed on here.
KCOM::COMMUNICATOR_DESCRIPTOR s_sectorRemoverBankDescriptor(VYN_STRING(""), SECTOR_REMOVER_BANK::CLASS_ID, nullptr,
                                                            static_cast<int32_t>(sizeof(SECTOR_REMOVER_BANK)),
                                                            &InitSectorRemoverBankClass, VYN_STRING(""),
                                                            &s_removerBankAbcDescriptor);

int32_t ConstructRemoverBankAbc(void*, void*, void*) { return 0; }

// The pointer must address the object's COMMUNICATOR part, hence the cast through that type. The
// destructor is virtual, so a derived bank is torn down whole; its memory is not freed here.
int32_t DestructRemoverBankAbc(void* self, void*, void*) {
  static_cast<REMOVER_BANK_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~REMOVER_BANK_ABC();
  return 0;
}

void InitRemoverBankAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructRemoverBankAbc, &DestructRemoverBankAbc);
  descriptor->SetAbstract();
  KCOM::CLASS_REGISTRATION::AddChunkReaders<REMOVER_BANK_ABC>(descriptor, "RBA_CHK",
                                                              std::integer_sequence<int32_t, 1>());
}

void InitSectorRemoverBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SECTOR_REMOVER_BANK, &s_sectorRemoverBankDescriptor>(descriptor);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_sectorRemoverBankImage(KCORE::IMAGE_FAMILY_CLASS, SECTOR_REMOVER_BANK::CLASS_ID,
                                                              SECTOR_REMOVER_BANK::IMAGE_SIZE, "SECTOR_REMOVER_BANK",
                                                              &SECTOR_REMOVER_BANK::BuildImageLayout);

}  // namespace

// ---------------------------------------------------------------- the abstract bank

REMOVER_BANK_ABC::REMOVER_BANK_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle), m_debugPrimitives(SCRIPT_PRIMITIVE_SET::Create()) {}

// Lets the elements go before the primitive set. Left to the language, members would be destroyed
// in reverse order of declaration, the set first.
REMOVER_BANK_ABC::~REMOVER_BANK_ABC() {
  m_elements.clear();
  m_debugPrimitives.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* REMOVER_BANK_ABC::GetClassDescriptor() { return &s_removerBankAbcDescriptor; }

// The null and handle address tests come before GetCommunicator, so it is not called on a
// reference that fails them.
REMOVER_BANK_ABC* REMOVER_BANK_ABC::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<REMOVER_BANK_ABC>(reference.GetCommunicator(0));
}

// This also drops the set made by the constructor, so ShowDebug and HideDebug return at once
// afterwards.
void REMOVER_BANK_ABC::InstanciateReferences(int32_t) {
  BANK_ELEMENTS::Resolve(m_elements);
  m_debugPrimitives.Clear();
}

void REMOVER_BANK_ABC::ReleaseReferences() {
  BANK_ELEMENTS::Release(m_elements);
  m_debugPrimitives.Clear();
}

void REMOVER_BANK_ABC::AddElement(const COM_INSTANCE& element) {
  BANK_ELEMENTS::Add(m_elements, element, "REMOVER_BANK_ABC", LogId());
}

void REMOVER_BANK_ABC::RemoveElementAt(int32_t index) {
  BANK_ELEMENTS::RemoveAt(m_elements, index, "REMOVER_BANK_ABC", LogId());
}

void REMOVER_BANK_ABC::RemoveElement(const COM_INSTANCE& element) { BANK_ELEMENTS::RemoveFirst(m_elements, element); }

void REMOVER_BANK_ABC::ClearElements() { m_elements.clear(); }

COM_INSTANCE* REMOVER_BANK_ABC::GetElementRef(int32_t index) { return BANK_ELEMENTS::At(m_elements, index); }

// Null covers both an index out of range and an entry that is no loaded remover element, so
// callers looping over the list must test each answer.
REMOVER_BANK_ELM_ABC* REMOVER_BANK_ABC::GetElement(int32_t index) {
  COM_INSTANCE* entry = GetElementRef(index);
  return entry != nullptr ? REMOVER_BANK_ELM_ABC::From(*entry) : nullptr;
}

bool REMOVER_BANK_ABC::Contains(const COM_INSTANCE& element) { return IndexOf(element) >= 0; }

int32_t REMOVER_BANK_ABC::IndexOf(const COM_INSTANCE& element) { return BANK_ELEMENTS::IndexOf(m_elements, element); }

void REMOVER_BANK_ABC::ShowDebug(const COM_INSTANCE& viewport) {
  if (SCRIPT_PRIMITIVE_SET::From(m_debugPrimitives) == nullptr) return;
  const COM_INSTANCE engineViewport = BankEngineViewport(viewport);
  // The answer may have changed the bank's set: it is found again.
  SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(m_debugPrimitives);
  M3D::VIEWPORT* engine = BankViewportOf(engineViewport);
  if (set == nullptr || engine == nullptr) return;
  engine->AddCameraHandle(set->GetNodeHandle());
  // Emptied before drawing, so repeated calls replace the shapes instead of piling them up.
  set->Clear();
  for (int32_t i = 0; i < GetElementCount(); ++i)
    if (REMOVER_BANK_ELM_ABC* element = GetElement(i)) element->DrawDebug(m_debugPrimitives);
}

// Only detaches the node: the shapes stay in the set until the next ShowDebug empties it. As
// there, the set is looked up again after the viewport query.
void REMOVER_BANK_ABC::HideDebug(const COM_INSTANCE& viewport) {
  if (SCRIPT_PRIMITIVE_SET::From(m_debugPrimitives) == nullptr) return;
  const COM_INSTANCE engineViewport = BankEngineViewport(viewport);
  SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(m_debugPrimitives);
  M3D::VIEWPORT* engine = BankViewportOf(engineViewport);
  if (set != nullptr && engine != nullptr) engine->RemoveCameraHandle(set->GetNodeHandle());
}

// Elements already in this bank stay: with 2 here and 3 in the other, the list ends with 5.
// Copying a bank onto itself is refused, as it would append to the list being read.
void REMOVER_BANK_ABC::CopyFromBank(REMOVER_BANK_ABC* other) {
  if (other == nullptr || other == this) return;
  m_name = other->m_name;
  m_info = other->m_info;
  BANK_ELEMENTS::AppendCopies<REMOVER_BANK_ELM_ABC>(*this, *other);
}

void REMOVER_BANK_ABC::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // A virtual call: in a sector bank it also releases the box array and marks it stale, so even a
  // chunk with a count of 0 leads to a rebuild.
  ClearElements();
  const BANK_RECORD_SOURCE source{"REMOVER_BANK_ABC", LogId(), "RBA_CHK", version};
  BANK_ELEMENTS::ReadCounted(
      stream, source,
      [this] {
        COM_INSTANCE element;
        // The derived class picks the element type here, and the virtual AddElement below lets it
        // note the list change.
        CreateElement(element);
        return element;
      },
      [this](const COM_INSTANCE& element) { AddElement(element); });
}

void REMOVER_BANK_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<REMOVER_BANK_ABC>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::String<&REMOVER_BANK_ABC::m_name>(NAME_OFFSET));
  layout.AddField(FIELDS::String<&REMOVER_BANK_ABC::m_info>(INFO_OFFSET));
  layout.AddField(
      FIELDS::Vector<&REMOVER_BANK_ABC::m_elements, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(ELEMENTS_OFFSET));
  layout.AddField(UnkeptReferenceField<REMOVER_BANK_ABC, &REMOVER_BANK_ABC::m_debugPrimitives>(DEBUG_PRIMITIVES_OFFSET));
}

// ---------------------------------------------------------------- the sector remover bank

SECTOR_REMOVER_BANK::SECTOR_REMOVER_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : REMOVER_BANK_ABC(descriptor, handle) {}

SECTOR_REMOVER_BANK::~SECTOR_REMOVER_BANK() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* SECTOR_REMOVER_BANK::GetClassDescriptor() { return &s_sectorRemoverBankDescriptor; }

SECTOR_REMOVER_BANK* SECTOR_REMOVER_BANK::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SECTOR_REMOVER_BANK>(reference.GetCommunicator(0));
}

// Swapping with a temporary frees the storage, which clear() would keep. Pointers handed out by
// GetBoxes dangle from here on. The stale flag is left to the caller.
void SECTOR_REMOVER_BANK::ReleaseBoxes() {
  std::vector<KCORE::AABB>().swap(m_boxes);
  m_hasBoxes = false;
}

void SECTOR_REMOVER_BANK::ReleaseReferences() {
  ReleaseBoxes();
  REMOVER_BANK_ABC::ReleaseReferences();
}

void SECTOR_REMOVER_BANK::CreateElement(COM_INSTANCE& element) {
  COM_HANDLE* handle = SECTOR_REMOVER_BANK_ELM::GetClassDescriptor()->CreateInstance();
  // A failed creation leaves a null reference, which AddElement refuses.
  element = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

void SECTOR_REMOVER_BANK::AddElement(const COM_INSTANCE& element) {
  REMOVER_BANK_ABC::AddElement(element);
  // Set even when the base refused the element; the cost is one needless rebuild. The old array
  // stays readable meanwhile: with 3 boxes built, GetBoxes still answers 3 after an addition, and
  // 4 once UpdateBoxes has run.
  m_boxesDirty = true;
}

void SECTOR_REMOVER_BANK::RemoveElementAt(int32_t index) {
  REMOVER_BANK_ABC::RemoveElementAt(index);
  m_boxesDirty = true;
}

void SECTOR_REMOVER_BANK::RemoveElement(const COM_INSTANCE& element) {
  REMOVER_BANK_ABC::RemoveElement(element);
  m_boxesDirty = true;
}

// Unlike adding or removing, this drops the array at once, so GetBoxes answers null and -1 until
// the next UpdateBoxes.
void SECTOR_REMOVER_BANK::ClearElements() {
  REMOVER_BANK_ABC::ClearElements();
  ReleaseBoxes();
  m_boxesDirty = true;
}

// The flag starts false, so a new bank whose list was never touched gets no array, while one that
// was cleared gets an array of 0 boxes. The boxes are copies: a later change to an element's own
// box does not show until the list changes and this runs again.
void SECTOR_REMOVER_BANK::UpdateBoxes() {
  if (!m_boxesDirty) return;
  m_boxesDirty = false;
  ReleaseBoxes();
  const int32_t count = GetElementCount();
  // Room for one at least: an empty array is still an array.
  m_boxes.reserve(static_cast<size_t>(std::max(count, 1)));
  for (int32_t i = 0; i < count; ++i) {
    const auto* element = KCOM::OfClass<SECTOR_REMOVER_BANK_ELM>(GetElement(i));
    // The empty box is a placeholder that keeps box i matched to element i.
    m_boxes.push_back(element != nullptr ? element->GetBox() : KCORE::AABB());
  }
  m_hasBoxes = true;
}

// A count of 0 means an array that exists but is empty; -1 means there is none. The pointer stays
// valid only until the array is next rebuilt or released.
void SECTOR_REMOVER_BANK::GetBoxes(const KCORE::AABB*& boxes, int32_t& count) const {
  if (!m_hasBoxes) {
    boxes = nullptr;
    count = -1;
    return;
  }
  boxes = m_boxes.data();
  count = static_cast<int32_t>(m_boxes.size());
}

// An element already in this bank can match itself, or an earlier entry with the same box.
int32_t SECTOR_REMOVER_BANK::IndexOfSameBox(const COM_INSTANCE& element) {
  const SECTOR_REMOVER_BANK_ELM* given = SECTOR_REMOVER_BANK_ELM::From(element);
  if (given == nullptr) return -1;
  const KCORE::AABB& box = given->GetBox();
  for (int32_t i = 0; i < GetElementCount(); ++i) {
    const auto* other = KCOM::OfClass<SECTOR_REMOVER_BANK_ELM>(GetElement(i));
    if (other == nullptr) continue;
    const KCORE::AABB& candidate = other->GetBox();
    // The first three tests allow a tolerance, but the squared radius must be identical, so boxes
    // that differ by a tiny amount can still count as different.
    if (candidate.GetCenter().IsEqual(box.GetCenter()) && candidate.GetMinimum().IsEqual(box.GetMinimum()) &&
        candidate.GetMaximum().IsEqual(box.GetMaximum()) && candidate.GetSquareRadius() == box.GetSquareRadius())
      return i;
  }
  return -1;
}

// When the other bank is null or this one, nothing is copied, yet UpdateBoxes still brings pending
// list changes into the array.
void SECTOR_REMOVER_BANK::CopyFrom(SECTOR_REMOVER_BANK* other) {
  CopyFromBank(other);
  UpdateBoxes();
}

void SECTOR_REMOVER_BANK::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // The base fields end at 60. The single field added below spans both remaining words, the array
  // at 60 and the flag at 64, and so ends at 68, the image size.
  REMOVER_BANK_ABC::BuildImageLayout(layout);
  // The array is not kept: written as no array, and a bank read from an
  // image is marked to build it again from its elements.
  layout.AddField(KCORE::IMAGE_FIELD{
      BOXES_OFFSET, 8, KCORE::IMAGE_FIELD_KIND::VALUE,
      [](void* live, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
        // The stored bytes are ignored on reading: whatever flag was written, the bank starts
        // without an array and marked stale.
        auto* bank = static_cast<SECTOR_REMOVER_BANK*>(static_cast<KCOM::COMMUNICATOR*>(live));
        bank->ReleaseBoxes();
        bank->m_boxesDirty = true;
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
        const auto* bank = static_cast<const SECTOR_REMOVER_BANK*>(static_cast<const KCOM::COMMUNICATOR*>(live));
        const uint32_t words[2] = {0, bank->m_boxesDirty ? 1u : 0u};
        std::memcpy(destination, words, sizeof(words));
      }});
}

}  // namespace VYN::SINT
