/*
 * Implements the boxes a remover bank is made of: an abstract element holding two strings, and a
 * concrete one that adds an axis-aligned box. The box can be filled by SetBox, from the corners of
 * a zone, from a chunk or from a stored image, and the chunk and image paths both end in SetBox.
 * Static descriptors tie each class to its construct and destruct functions, its chunk reader and
 * its image layout. Each derived copy or layout step runs the base version first, then adds the
 * box.
 */
#include "GameLayer/Sources/CameraBank/SectorRemoverBankElm.h"

#include <cstring>

#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptors below take the addresses of these functions, while the
// functions' own bodies come later.
void InitRemoverElmAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitSectorRemoverElmClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: a reference to the class itself makes no object.
KCOM::COMMUNICATOR_DESCRIPTOR s_removerElmAbcDescriptor(VYN_STRING(""), REMOVER_BANK_ELM_ABC::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(REMOVER_BANK_ELM_ABC)),
                                                        &InitRemoverElmAbcClass, VYN_STRING(""),
                                                        KCOM::COMMUNICATOR::GetClassDescriptor());

// Takes the abstract descriptor's address as its parent. Objects in one source file are
// initialised in order of definition, so keep the parent above this one.
KCOM::COMMUNICATOR_DESCRIPTOR s_sectorRemoverElmDescriptor(VYN_STRING(""), SECTOR_REMOVER_BANK_ELM::CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(SECTOR_REMOVER_BANK_ELM)),
                                                           &InitSectorRemoverElmClass, VYN_STRING(""),
                                                           &s_removerElmAbcDescriptor);

// Builds nothing: the base part of a concrete element is constructed by that element's own
// constructor.
int32_t ConstructRemoverElmAbc(void*, void*, void*) { return 0; }

// The untyped pointer is read as a COMMUNICATOR first and only then cast down, so callers must
// pass the address of that base. The destructor is virtual, so the most derived one runs; the
// memory itself is not freed here.
int32_t DestructRemoverElmAbc(void* self, void*, void*) {
  static_cast<REMOVER_BANK_ELM_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~REMOVER_BANK_ELM_ABC();
  return 0;
}

void InitRemoverElmAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructRemoverElmAbc, &DestructRemoverElmAbc);
  descriptor->SetAbstract();
}

void InitSectorRemoverElmClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SECTOR_REMOVER_BANK_ELM, &s_sectorRemoverElmDescriptor>(descriptor);
  // Version 1 alone is registered. Another version needs its number in this sequence and its own
  // length test, since ReadChunk checks one fixed size whatever version it is given.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<SECTOR_REMOVER_BANK_ELM>(descriptor, "SRBE_CHK",
                                                                     std::integer_sequence<int32_t, 1>());
}

// The size given here is the fixed 128 bytes of the stored image, not sizeof of the live object,
// which the descriptor above uses.
const KCORE::REGISTERED_IMAGE_LAYOUT s_sectorRemoverElmImage(KCORE::IMAGE_FAMILY_CLASS,
                                                             SECTOR_REMOVER_BANK_ELM::CLASS_ID,
                                                             SECTOR_REMOVER_BANK_ELM::IMAGE_SIZE,
                                                             "SECTOR_REMOVER_BANK_ELM",
                                                             &SECTOR_REMOVER_BANK_ELM::BuildImageLayout);

// The box's own layout, for writing its 80-byte image.
const KCORE::IMAGE_LAYOUT& RemoverBoxLayout() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT box(0, KCORE::AABB::IMAGE_SIZE, "AABB");
    KCORE::AABB::BuildImageLayout(box);
    return box;
  }();
  return layout;
}

// Bytes of "SRBE_CHK" version 1: six floats.
constexpr int32_t SECTOR_CHUNK_BYTES = 24;

}  // namespace

// ---------------------------------------------------------------- the abstract element

REMOVER_BANK_ELM_ABC::REMOVER_BANK_ELM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

REMOVER_BANK_ELM_ABC::~REMOVER_BANK_ELM_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* REMOVER_BANK_ELM_ABC::GetClassDescriptor() { return &s_removerElmAbcDescriptor; }

REMOVER_BANK_ELM_ABC* REMOVER_BANK_ELM_ABC::From(const COM_INSTANCE& reference) {
  // The handle's address is tested before it is followed, because a reference can be non-null
  // without pointing at a loaded object. An object of another class also ends as null.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<REMOVER_BANK_ELM_ABC>(reference.GetCommunicator(0));
}

void REMOVER_BANK_ELM_ABC::CopyFrom(const REMOVER_BANK_ELM_ABC* other) {
  if (other == nullptr || other == this) return;
  m_name = other->m_name;
  m_info = other->m_info;
}

void REMOVER_BANK_ELM_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<REMOVER_BANK_ELM_ABC>;
  // The two strings take 12 bytes each, 20 to 31 and 32 to 43, which ends exactly at the 44-byte
  // image size.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::String<&REMOVER_BANK_ELM_ABC::m_name>(NAME_OFFSET));
  layout.AddField(FIELDS::String<&REMOVER_BANK_ELM_ABC::m_info>(INFO_OFFSET));
}

// ---------------------------------------------------------------- the sector element

SECTOR_REMOVER_BANK_ELM::SECTOR_REMOVER_BANK_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : REMOVER_BANK_ELM_ABC(descriptor, handle) {}

SECTOR_REMOVER_BANK_ELM::~SECTOR_REMOVER_BANK_ELM() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* SECTOR_REMOVER_BANK_ELM::GetClassDescriptor() { return &s_sectorRemoverElmDescriptor; }

SECTOR_REMOVER_BANK_ELM* SECTOR_REMOVER_BANK_ELM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SECTOR_REMOVER_BANK_ELM>(reference.GetCommunicator(0));
}

void SECTOR_REMOVER_BANK_ELM::CopyFrom(const REMOVER_BANK_ELM_ABC* other) {
  REMOVER_BANK_ELM_ABC::CopyFrom(other);
  // Name and info come from any kind of element, but the box only from another sector element; for
  // other kinds this element keeps its present box.
  if (const auto* sector = KCOM::OfClass<SECTOR_REMOVER_BANK_ELM>(other); sector != nullptr && sector != this)
    m_box = sector->m_box;
}

// Arguments go in pairs by axis, minimum then maximum, unlike the stored forms, which hold three
// minimums followed by three maximums.
void SECTOR_REMOVER_BANK_ELM::SetBox(float minX, float maxX, float minY, float maxY, float minZ, float maxZ) {
  m_box.SetMinMax(minX, maxX, minY, maxY, minZ, maxZ);
}

void SECTOR_REMOVER_BANK_ELM::BuildFromZone(const COM_INSTANCE& zone) {
  SCRIPT_ZONE* z = SCRIPT_ZONE::From(zone);
  // A reference that gives no zone leaves the old box in place rather than emptying it.
  if (z == nullptr) return;
  // Face 3 is in each triple, so all four corners lie on that face; the other two run 1-5, 5-0,
  // 0-4, 4-1, which walks once round its rim.
  static constexpr int32_t FACES[4][3] = {{1, 5, 3}, {5, 0, 3}, {0, 4, 3}, {4, 1, 3}};
  VECTOR corners[8];
  for (int32_t i = 0; i < 4; ++i) {
    z->GetGlobalCorner(0, FACES[i][0], FACES[i][1], FACES[i][2], corners[i]);
    // The height is added along world y, whatever the zone's tilt or own height. With corners at y
    // 0 and y 20 the finished box reaches from 0 to 210.
    corners[i + 4] = corners[i] + VECTOR(0.0f, ZONE_BOX_HEIGHT, 0.0f);
  }
  // Points are gathered in a fresh, empty box. Adding them to m_box directly would keep the old
  // extent and only ever enlarge it.
  KCORE::AABB box;
  box.AddPoints(8, corners);
  m_box = box;
}

void SECTOR_REMOVER_BANK_ELM::DrawDebug(const COM_INSTANCE& primitiveSet) {
  SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(primitiveSet);
  if (set == nullptr || m_box.IsEmpty()) return;
  VECTOR corners[8];
  m_box.GetCorners(corners);
  DrawBankBoxEdges(*set, corners, COLOR(255, 255, 120, 0));
}

void SECTOR_REMOVER_BANK_ELM::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Tested before the first read, so a short chunk can never leave a box made of half-read values.
  // Bytes beyond the 24 are not looked at.
  if (BankChunkBytesLeft(stream) < SECTOR_CHUNK_BYTES) {
    const COM_HANDLE* handle = GetHandle();
    LogWarning("SECTOR_REMOVER_BANK_ELM %d : \"SRBE_CHK\" version %d is cut short; it is not applied",
               handle != nullptr ? handle->GetObjectId() : 0, version);
    return;
  }
  float v[6];
  // The indices below turn the stored order into axis pairs: values 1, 2, 3, 4, 5, 6 become x 1 to
  // 4, y 2 to 5 and z 3 to 6.
  for (float& f : v) stream.GetFloat(f);
  // Stored as the minimum, then the maximum.
  SetBox(v[0], v[3], v[1], v[4], v[2], v[5]);
}

void SECTOR_REMOVER_BANK_ELM::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // The base fields end at byte 44 and the box starts at 48, so bytes 44 to 47 belong to no field;
  // 48 plus 80 gives the full 128.
  REMOVER_BANK_ELM_ABC::BuildImageLayout(layout);
  // The box's image; its centre and size are derived again from its
  // minimum and maximum.
  layout.AddField(KCORE::IMAGE_FIELD{
      BOX_OFFSET, KCORE::AABB::IMAGE_SIZE, KCORE::IMAGE_FIELD_KIND::VALUE,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
        float minimum[3], maximum[3];
        // Offsets 16 and 32 count from the start of the box's image. Copying bytes avoids reading
        // floats through a pointer that may not be aligned for them.
        std::memcpy(minimum, source + 16, sizeof(minimum));
        std::memcpy(maximum, source + 32, sizeof(maximum));
        static_cast<SECTOR_REMOVER_BANK_ELM*>(static_cast<KCOM::COMMUNICATOR*>(live))
            ->SetBox(minimum[0], maximum[0], minimum[1], maximum[1], minimum[2], maximum[2]);
      },
      [](const void* live, uint8_t* destination, uint32_t width, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto* element = static_cast<const SECTOR_REMOVER_BANK_ELM*>(static_cast<const KCOM::COMMUNICATOR*>(live));
        // Writing goes through the box's complete layout, though reading back takes just the
        // minimum and maximum.
        RemoverBoxLayout().Encode(&element->m_box, destination, width, context);
      }});
}

}  // namespace VYN::SINT
