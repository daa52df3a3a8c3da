/*
 * Holds an ordered list of camera obstacles and answers questions about a way between two points:
 * which obstacle it crosses nearest to its start, which one contains a point, and whether one lies
 * near either end. The base class walks the list and leaves the geometry to the elements' own
 * virtual tests; the zone bank adds an upright box per rectangle. List changes go through the
 * virtual AddElement, RemoveElement and ClearElements, where the zone bank marks its boxes out of
 * date, so UpdateBoxes has to run before GetBoxes is current again. Debug drawing goes through one
 * primitive set, which BeginDebug empties first.
 */
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"

#include <algorithm>
#include <cstring>

#include "3DEngine/Sources/Display/Viewport.h"
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptors below take the addresses of these functions, while the
// zone bank's function names its descriptor in turn.
void InitRepulsorBankAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitZoneRepulsorBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: a reference to the class itself makes no object.
KCOM::COMMUNICATOR_DESCRIPTOR s_repulsorBankAbcDescriptor(VYN_STRING(""), REPULSOR_BANK_ABC::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(REPULSOR_BANK_ABC)),
                                                          &InitRepulsorBankAbcClass, VYN_STRING(""),
                                                          KCOM::COMMUNICATOR::GetClassDescriptor());

// Stays below the abstract descriptor, whose address it takes as its base: objects in one source
// file are constructed in the order of their definitions, so the base descriptor is ready first.
KCOM::COMMUNICATOR_DESCRIPTOR s_zoneRepulsorBankDescriptor(VYN_STRING(""), ZONE_BANK_REPULSOR::CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(ZONE_BANK_REPULSOR)),
                                                           &InitZoneRepulsorBankClass, VYN_STRING(""),
                                                           &s_repulsorBankAbcDescriptor);

// The numbers 16 and 17 must stay equal to METHOD_SHOW_DEBUG and METHOD_HIDE_DEBUG, which the
// registration and the switch in CallMethod use.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE REPULSOR_BANK_METHODS[] = {{16, "r", '-'}, {17, "r", '-'}};
constexpr int32_t REPULSOR_BANK_METHOD_COUNT =
    static_cast<int32_t>(sizeof(REPULSOR_BANK_METHODS) / sizeof(REPULSOR_BANK_METHODS[0]));

// Builds nothing, since an abstract class has no objects of its own; it only fills the construct
// slot of the descriptor.
int32_t ConstructRepulsorBankAbc(void*, void*, void*) { return 0; }

// Goes back through COMMUNICATOR before stepping down to the bank, because a void pointer may only
// be cast to the type it was made from. The destructor is virtual, so the call runs that of the
// object's real class; the memory itself is not freed here.
int32_t DestructRepulsorBankAbc(void* self, void*, void*) {
  static_cast<REPULSOR_BANK_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~REPULSOR_BANK_ABC();
  return 0;
}

// The script methods and the "RB_CHK" reader are registered here, on the abstract class; the zone
// bank's function below adds nothing but its own construct and destruct.
void InitRepulsorBankAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructRepulsorBankAbc, &DestructRepulsorBankAbc);
  descriptor->SetAbstract();
  KSERV::AddScriptMethod(
      descriptor, REPULSOR_BANK_ABC::METHOD_SHOW_DEBUG,
      &KCOM::CLASS_REGISTRATION::Method<REPULSOR_BANK_ABC, REPULSOR_BANK_ABC::METHOD_SHOW_DEBUG>);
  KSERV::AddScriptMethod(
      descriptor, REPULSOR_BANK_ABC::METHOD_HIDE_DEBUG,
      &KCOM::CLASS_REGISTRATION::Method<REPULSOR_BANK_ABC, REPULSOR_BANK_ABC::METHOD_HIDE_DEBUG>);
  // The integer sequence lists the chunk versions that get a reader, here version 1 alone; a new
  // version has to be added to it and handled in ReadChunk.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<REPULSOR_BANK_ABC>(descriptor, "RB_CHK",
                                                               std::integer_sequence<int32_t, 1>());
}

void InitZoneRepulsorBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ZONE_BANK_REPULSOR, &s_zoneRepulsorBankDescriptor>(descriptor);
}

// Ties the class id to the image size and to the function that describes the fields. A stored
// member that is added or moved needs its offset, IMAGE_SIZE and BuildImageLayout changed
// together.
const KCORE::REGISTERED_IMAGE_LAYOUT s_zoneRepulsorBankImage(KCORE::IMAGE_FAMILY_CLASS, ZONE_BANK_REPULSOR::CLASS_ID,
                                                             ZONE_BANK_REPULSOR::IMAGE_SIZE, "ZONE_BANK_REPULSOR",
                                                             &ZONE_BANK_REPULSOR::BuildImageLayout);

// An oriented box as a vector element: its 144-byte image (centre at 16,
// axes at 32, 48, 64, scaled axes at 80, 96, 112, half extents at 128), the
// virtual-table word left out; the scaled axes are derived again.
void ReadRepulsorBoxVector(const uint8_t* at, VECTOR& v) {
  float f[3];
  std::memcpy(f, at, sizeof(f));
  v.Set(f[0], f[1], f[2]);
}

// Writes 12 bytes of a 16-byte slot; the slot's last word is left as the destination buffer has
// it.
void WriteRepulsorBoxVector(uint8_t* at, const VECTOR& v) {
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(at, f, sizeof(f));
}

const KCORE::IMAGE_LAYOUT& RepulsorBoxLayout() {
  // Built on the first call and shared afterwards, so it does not depend on the order in which
  // static objects of other source files are constructed.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, KCORE::OBB::IMAGE_SIZE, "OBB");
    // The field begins at byte 16 of the image, so the offsets inside both functions are 16 less
    // than the image's: the centre is at 0, the first axis at 16 (image 32) and the half extents
    // at 112 (image 128).
    element.AddField(KCORE::IMAGE_FIELD{
        16, KCORE::OBB::IMAGE_SIZE - 16, KCORE::IMAGE_FIELD_KIND::VALUE,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
          VECTOR centre, axes[3];
          ReadRepulsorBoxVector(source, centre);
          // Reads the unit axes at 16, 32 and 48 and passes over the scaled ones at 64, 80 and 96,
          // since Set is given axes and half extents separately.
          for (int32_t i = 0; i < 3; ++i) ReadRepulsorBoxVector(source + 16 * (i + 1), axes[i]);
          float extents[3];
          std::memcpy(extents, source + 112, sizeof(extents));
          static_cast<KCORE::OBB*>(live)->Set(centre, axes[0], axes[1], axes[2], extents[0], extents[1], extents[2]);
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          const auto* box = static_cast<const KCORE::OBB*>(live);
          WriteRepulsorBoxVector(destination, box->GetCenter());
          // One pass writes both groups: for i = 1 the axis goes to 32 (image 48) and the scaled
          // axis to 80 (image 96).
          for (int32_t i = 0; i < 3; ++i) {
            WriteRepulsorBoxVector(destination + 16 * (i + 1), box->GetAxis(i));
            WriteRepulsorBoxVector(destination + 16 * (i + 4), box->GetScaledAxis(i));
          }
          const float extents[3] = {box->GetExtent(0), box->GetExtent(1), box->GetExtent(2)};
          std::memcpy(destination + 112, extents, sizeof(extents));
        }});
    return element;
  }();
  return layout;
}

}  // namespace

// ---------------------------------------------------------------- the abstract bank

REPULSOR_BANK_ABC::REPULSOR_BANK_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle), m_debugPrimitives(SCRIPT_PRIMITIVE_SET::Create()) {}

REPULSOR_BANK_ABC::~REPULSOR_BANK_ABC() {
  m_elements.clear();
  m_debugPrimitives.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* REPULSOR_BANK_ABC::GetClassDescriptor() { return &s_repulsorBankAbcDescriptor; }

// A reference that is null or does not hold a handle address is refused before its communicator is
// asked for; what is then found still has to pass the class test.
REPULSOR_BANK_ABC* REPULSOR_BANK_ABC::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<REPULSOR_BANK_ABC>(reference.GetCommunicator(0));
}

void REPULSOR_BANK_ABC::InstanciateReferences(int32_t) {
  BANK_ELEMENTS::Resolve(m_elements);
  m_debugPrimitives.Clear();
}

void REPULSOR_BANK_ABC::ReleaseReferences() {
  BANK_ELEMENTS::Release(m_elements);
  m_debugPrimitives.Clear();
}

void REPULSOR_BANK_ABC::AddElement(const COM_INSTANCE& element) {
  BANK_ELEMENTS::Add(m_elements, element, "REPULSOR_BANK_ABC", LogId());
}

void REPULSOR_BANK_ABC::RemoveElement(const COM_INSTANCE& element) { BANK_ELEMENTS::RemoveFirst(m_elements, element); }

void REPULSOR_BANK_ABC::ClearElements() { m_elements.clear(); }

// Null for an index out of range and also for an entry that From refuses, which is why the loops
// over the list test each element before using it.
REPULSOR_BANK_ELM_ABC* REPULSOR_BANK_ABC::GetElement(int32_t index) const {
  const COM_INSTANCE* entry = BANK_ELEMENTS::At(m_elements, index);
  return entry != nullptr ? REPULSOR_BANK_ELM_ABC::From(*entry) : nullptr;
}

bool REPULSOR_BANK_ABC::FindNearestCrossing(const VECTOR& from, const VECTOR& to, std::vector<POINT3D>& points,
                                            std::vector<int32_t>& indices) {
  // The limit is a squared distance: 2.5e9 is 50000 squared, so a crossing 50000 or more away from
  // from is passed over.
  float best = FARTHEST_CROSSING;
  int32_t bestIndex = -1;
  for (int32_t i = 0; i < GetElementCount(); ++i) {
    REPULSOR_BANK_ELM_ABC* element = GetElement(i);
    // CrossesSegment refills the element's own crossing list, so the crossings read below belong
    // to this segment and not to an earlier question.
    if (element == nullptr || !element->CrossesSegment(from, to)) continue;
    for (const POINT3D& crossing : element->GetCrossings()) {
      const float square = (crossing - from).GetSquareLength();
      // Strictly less: of two crossings at the same distance, the one met first in list order
      // wins.
      if (square < best) {
        best = square;
        bestIndex = i;
      }
    }
  }
  // Leaves points and indices untouched when nothing is crossed, so a caller has to go by the
  // returned value and not by their contents.
  if (bestIndex < 0) return false;
  // The best element's crossings are those of its own test: no later
  // element's test changed them.
  REPULSOR_BANK_ELM_ABC* element = GetElement(bestIndex);
  if (element == nullptr) return false;
  // The points are replaced but the index is appended, so a caller that reuses indices over
  // several calls gathers one index per successful call. All crossings of the chosen element are
  // handed over, not just the nearest.
  points = element->GetCrossings();
  indices.push_back(bestIndex);
  return true;
}

// List order decides between overlapping obstacles: the search stops at the first one that
// contains the point, even when a later one has its centre nearer.
bool REPULSOR_BANK_ABC::FindElementContaining(const VECTOR& point, int32_t& index) {
  for (int32_t i = 0; i < GetElementCount(); ++i) {
    REPULSOR_BANK_ELM_ABC* element = GetElement(i);
    if (element != nullptr && element->Contains(point)) {
      index = i;
      return true;
    }
  }
  index = -1;
  return false;
}

// Stops at the first hit and does not tell which element it was. For zone elements it tests the
// circle with its margin, which is wider than the one FindElementContaining goes by.
bool REPULSOR_BANK_ABC::AnyElementNear(const VECTOR& from, const VECTOR& to) {
  for (int32_t i = 0; i < GetElementCount(); ++i) {
    REPULSOR_BANK_ELM_ABC* element = GetElement(i);
    if (element != nullptr && element->NearSegmentEnds(from, to)) return true;
  }
  return false;
}

SCRIPT_PRIMITIVE_SET* REPULSOR_BANK_ABC::BeginDebug(const COM_INSTANCE& viewport) {
  // Checked before the viewport is asked, so a bank without a set, such as one read from an image,
  // does not call out at all.
  if (SCRIPT_PRIMITIVE_SET::From(m_debugPrimitives) == nullptr) return nullptr;
  const COM_INSTANCE engineViewport = BankEngineViewport(viewport);
  // The answer may have changed the bank's set: it is found again.
  SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(m_debugPrimitives);
  M3D::VIEWPORT* engine = BankViewportOf(engineViewport);
  if (set == nullptr || engine == nullptr) return nullptr;
  // The set joins the viewport before it is emptied; the caller then fills it, so the lines of an
  // earlier drawing do not pile up.
  engine->AddCameraHandle(set->GetNodeHandle());
  set->Clear();
  return set;
}

// The elements draw into the set that BeginDebug has just emptied, so BeginDebug must succeed
// first; null from it means there is nothing to draw into or to show it in.
void REPULSOR_BANK_ABC::ShowDebug(const COM_INSTANCE& viewport) {
  if (BeginDebug(viewport) == nullptr) return;
  for (int32_t i = 0; i < GetElementCount(); ++i)
    if (REPULSOR_BANK_ELM_ABC* element = GetElement(i)) element->DrawDebug(m_debugPrimitives);
}

// Removes the viewport's camera handles as a whole, not this bank's node alone. The primitives
// stay in the set until the next BeginDebug or release.
void REPULSOR_BANK_ABC::HideDebug(const COM_INSTANCE& viewport) {
  const COM_INSTANCE engineViewport = BankEngineViewport(viewport);
  if (M3D::VIEWPORT* engine = BankViewportOf(engineViewport)) engine->ClearCameraHandles();
}

void REPULSOR_BANK_ABC::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // A virtual call: on a zone bank it also drops the boxes, so a bank that is read again keeps
  // nothing of its former obstacles.
  ClearElements();
  const BANK_RECORD_SOURCE source{"REPULSOR_BANK_ABC", LogId(), "RB_CHK", version};
  // The two functions handed over call the virtual CreateElement and AddElement, so the derived
  // bank chooses the element class and a zone bank marks its boxes out of date for each record
  // added.
  BANK_ELEMENTS::ReadCounted(
      stream, source,
      [this] {
        COM_INSTANCE element;
        CreateElement(element);
        return element;
      },
      [this](const COM_INSTANCE& element) { AddElement(element); });
}

void REPULSOR_BANK_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<REPULSOR_BANK_ABC>;
  // A vector takes three 32-bit words in the image, so the element list at 24 ends at 36, which is
  // this class's IMAGE_SIZE and the place where the zone bank's boxes begin.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(UnkeptReferenceField<REPULSOR_BANK_ABC, &REPULSOR_BANK_ABC::m_debugPrimitives>(DEBUG_PRIMITIVES_OFFSET));
  layout.AddField(
      FIELDS::Vector<&REPULSOR_BANK_ABC::m_elements, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(ELEMENTS_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* REPULSOR_BANK_ABC::GetMethodSignatures(int32_t& count) {
  count = REPULSOR_BANK_METHOD_COUNT;
  return REPULSOR_BANK_METHODS;
}

void REPULSOR_BANK_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_SHOW_DEBUG: ShowDebug(reader.Object()); return;
    case METHOD_HIDE_DEBUG: HideDebug(reader.Object()); return;
    // An unknown number does nothing. Neither method returns a value, so result is never written.
    default: return;
  }
}

// ---------------------------------------------------------------- the zone repulsor bank

ZONE_BANK_REPULSOR::ZONE_BANK_REPULSOR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : REPULSOR_BANK_ABC(descriptor, handle) {}

ZONE_BANK_REPULSOR::~ZONE_BANK_REPULSOR() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ZONE_BANK_REPULSOR::GetClassDescriptor() { return &s_zoneRepulsorBankDescriptor; }

ZONE_BANK_REPULSOR* ZONE_BANK_REPULSOR::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ZONE_BANK_REPULSOR>(reference.GetCommunicator(0));
}

void ZONE_BANK_REPULSOR::ReleaseReferences() {
  m_boxes.clear();
  REPULSOR_BANK_ABC::ReleaseReferences();
}

// The present boxes stay readable but old until UpdateBoxes runs; adding several elements in a row
// therefore costs a single rebuild.
void ZONE_BANK_REPULSOR::AddElement(const COM_INSTANCE& element) {
  REPULSOR_BANK_ABC::AddElement(element);
  m_boxesDirty = true;
}

// Marks the boxes even when the element was not in the list; that costs no more than one needless
// rebuild.
void ZONE_BANK_REPULSOR::RemoveElement(const COM_INSTANCE& element) {
  REPULSOR_BANK_ABC::RemoveElement(element);
  m_boxesDirty = true;
}

// Unlike adding or removing, this empties the boxes at once, so GetBoxes does not go on showing
// obstacles that are gone.
void ZONE_BANK_REPULSOR::ClearElements() {
  REPULSOR_BANK_ABC::ClearElements();
  m_boxes.clear();
  m_boxesDirty = true;
}

// Hands back a null reference when no instance could be made.
void ZONE_BANK_REPULSOR::CreateElement(COM_INSTANCE& element) {
  COM_HANDLE* handle = ZONE_BANK_REPULSOR_ELM::GetClassDescriptor()->CreateInstance();
  element = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

void ZONE_BANK_REPULSOR::UpdateBoxes() {
  if (!m_boxesDirty) return;
  // Lowered before the loop, so a list change that happens while the elements are being fetched
  // raises it again and is not lost.
  m_boxesDirty = false;
  m_boxes.clear();
  const VECTOR up(0.0f, 1.0f, 0.0f);
  for (int32_t i = 0; i < GetElementCount(); ++i) {
    auto* element = KCOM::OfClass<ZONE_BANK_REPULSOR_ELM>(GetElement(i));
    KCORE::OBB flat;
    // Elements without a fitted rectangle get no box, so a box's index need not be the index of
    // its element.
    if (element == nullptr || !element->FitBox(flat)) continue;
    // Stood up: the former second axis becomes the third, turned so that it
    // lies on the positive side of the first, and the vertical comes second.
    const VECTOR& first = flat.GetAxis(0);
    VECTOR third = flat.GetAxis(1);
    // The test is the dot product of third with first x up. With first (1, 0, 0) and third (0, 0,
    // -1) it gives -1, and third becomes (0, 0, 1). Turning an axis round leaves the box's volume
    // as it was, since a box reaches equally far both ways.
    if (first.x * third.z - first.z * third.x <= 0.0f) third.Negate();
    KCORE::OBB box;
    // The extents change places with their axes: the rectangle's second half extent goes to the
    // third axis and the vertical gets 200. A rectangle at height 50 thus gives a box from -150 to
    // 250.
    box.Set(flat.GetCenter(), first, up, third, flat.GetExtent(0), BOX_HALF_HEIGHT, flat.GetExtent(1));
    m_boxes.push_back(box);
  }
}

// Draws the boxes as the last UpdateBoxes left them and does not rebuild them. It replaces the
// base's drawing, so the elements' own DrawDebug is not called here.
void ZONE_BANK_REPULSOR::ShowDebug(const COM_INSTANCE& viewport) {
  if (m_boxes.empty()) return;
  // The viewport's answer may let the bank go: it lives until the drawing
  // is over.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  SCRIPT_PRIMITIVE_SET* set = BeginDebug(viewport);
  if (set == nullptr) return;
  // The alpha comes first: opaque, full red, full green, no blue.
  const COLOR yellow(255, 255, 255, 0);
  VECTOR corners[8];
  for (const KCORE::OBB& box : m_boxes) {
    box.GetCorners(corners);
    DrawBankBoxEdges(*set, corners, yellow);
  }
}

void ZONE_BANK_REPULSOR::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ZONE_BANK_REPULSOR>;
  // The base's fields come first; the zone bank's own follow at 36 and 48.
  REPULSOR_BANK_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Vector<&ZONE_BANK_REPULSOR::m_boxes, &RepulsorBoxLayout>(BOXES_OFFSET));
  layout.AddField(FIELDS::Bool<&ZONE_BANK_REPULSOR::m_boxesDirty>(BOXES_DIRTY_OFFSET));
}

}  // namespace VYN::SINT
