/*
 * Implements the element of a shot bank: a label, a shot, and a cut-scene shot that serves as its
 * test path. The matching methods all come down to MatchAlongPoint, which cuts the test path with
 * a plane and leaves the crossings in the path for the bank to filter. Both references may still
 * be packed until InstanciateReferences has run, and until then the typed getters answer null and
 * nothing matches. Contents arrive by copy, by name, from a chunk or image, or through script
 * methods.
 */
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"

#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/Shot/CsShot.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitShotBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_shotBankElmDescriptor(VYN_STRING(""), SHOT_BANK_ELM::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(SHOT_BANK_ELM)),
                                                      &InitShotBankElmClass, VYN_STRING(""),
                                                      CAM_BANK_ELM_ABC::GetClassDescriptor());

// Arguments and results of methods 16 to 19 ('r' a reference).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE SHOT_BANK_ELM_METHODS[] = {
    {16, "r", '-'}, {17, "r", '-'}, {18, "", 'r'}, {19, "", 'r'}};
// Counted from the table, so adding a signature row cannot leave the count behind.
constexpr int32_t SHOT_BANK_ELM_METHOD_COUNT =
    static_cast<int32_t>(sizeof(SHOT_BANK_ELM_METHODS) / sizeof(SHOT_BANK_ELM_METHODS[0]));

void InitShotBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SHOT_BANK_ELM, &s_shotBankElmDescriptor>(descriptor);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<SHOT_BANK_ELM>(descriptor, "SBE_CHK", std::integer_sequence<int32_t, 1>());
  // A script method needs three things kept in step: its row in the signature table, its
  // registration here and its case in CallMethod. The two getters also name the class of the
  // object they return.
  KSERV::AddScriptMethod(descriptor, SHOT_BANK_ELM::METHOD_SET_SHOT,
                         &KCOM::CLASS_REGISTRATION::Method<SHOT_BANK_ELM, SHOT_BANK_ELM::METHOD_SET_SHOT>);
  KSERV::AddScriptMethod(descriptor, SHOT_BANK_ELM::METHOD_SET_CS_SHOT,
                         &KCOM::CLASS_REGISTRATION::Method<SHOT_BANK_ELM, SHOT_BANK_ELM::METHOD_SET_CS_SHOT>);
  KSERV::AddScriptMethod(descriptor, SHOT_BANK_ELM::METHOD_GET_SHOT,
                         &KCOM::CLASS_REGISTRATION::Method<SHOT_BANK_ELM, SHOT_BANK_ELM::METHOD_GET_SHOT>,
                         SHOT::GetClassDescriptor());
  KSERV::AddScriptMethod(descriptor, SHOT_BANK_ELM::METHOD_GET_CS_SHOT,
                         &KCOM::CLASS_REGISTRATION::Method<SHOT_BANK_ELM, SHOT_BANK_ELM::METHOD_GET_CS_SHOT>,
                         CSSHOT::GetClassDescriptor());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_shotBankElmImage(KCORE::IMAGE_FAMILY_CLASS, SHOT_BANK_ELM::CLASS_ID,
                                                        SHOT_BANK_ELM::IMAGE_SIZE, "SHOT_BANK_ELM",
                                                        &SHOT_BANK_ELM::BuildImageLayout);

// Tells a reference to a live object from one that is set but does not yet hold a handle's
// address. The handle must not be followed before this test.
bool IsLoadedReference(const COM_INSTANCE& reference) {
  return !reference.IsNull() && COM_HANDLE::IsHandleAddress(reference.GetHandle());
}

// A new dynamic object of the class, given the bytes of its own chunk
// stream.
COM_INSTANCE NewShotObjectFromChunks(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const std::vector<uint8_t>& bytes) {
  COM_HANDLE* handle = descriptor->CreateInstance();
  // Failure to create gives a null reference, which ReadChunk below passes on to the setters like
  // any other.
  if (handle == nullptr) return COM_INSTANCE();
  const COM_INSTANCE object(handle);
  // An empty block still yields an object, which is then given no stored data. The explicit null
  // is there because data() of an empty vector may return any pointer.
  handle->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  return object;
}

}  // namespace

SHOT_BANK_ELM::SHOT_BANK_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : CAM_BANK_ELM_ABC(descriptor, handle) {}

SHOT_BANK_ELM::~SHOT_BANK_ELM() {
  m_csShot.Clear();
  m_shot.Clear();
  m_label = VYN_STRING();
}

KCOM::COMMUNICATOR_DESCRIPTOR* SHOT_BANK_ELM::GetClassDescriptor() { return &s_shotBankElmDescriptor; }

SHOT_BANK_ELM* SHOT_BANK_ELM::From(const COM_INSTANCE& reference) {
  if (!IsLoadedReference(reference)) return nullptr;
  return KCOM::OfClass<SHOT_BANK_ELM>(reference.GetCommunicator(0));
}

void SHOT_BANK_ELM::InstanciateReferences(int32_t) {
  // Only packed references are resolved; one that already points at an object is left alone, so a
  // repeated call does no harm to it.
  InstanciateIfPacked(m_shot);
  InstanciateIfPacked(m_csShot);
}

// Afterwards both typed getters answer null, so the element stops matching until it is given a
// test path again.
void SHOT_BANK_ELM::ReleaseReferences() {
  m_shot.Clear();
  m_csShot.Clear();
}

// Does not resolve a packed reference; it reports null for it, just as for an empty one.
SHOT* SHOT_BANK_ELM::GetShot() const { return IsLoadedReference(m_shot) ? SHOT::From(m_shot) : nullptr; }

CSSHOT* SHOT_BANK_ELM::GetCsShot() const { return IsLoadedReference(m_csShot) ? CSSHOT::From(m_csShot) : nullptr; }

// ---------------------------------------------------------------- the crossing test

bool SHOT_BANK_ELM::MatchAlongPoint(const VECTOR& point, const VECTOR& direction) {
  CSSHOT* path = GetCsShot();
  // A direction of zero length has no plane across it, so nothing can match.
  if (path == nullptr || direction.IsNull(0.0f)) return false;
  // The plane through the point with the direction as its normal.
  const PLANE plane(direction.x, direction.y, direction.z, 0.0f);
  VECTOR u(0.0f, 0.0f, 0.0f);
  VECTOR v(0.0f, 0.0f, 0.0f);
  // The plane serves only to give two vectors lying in it; its distance of 0 does not matter,
  // because the point passed below fixes the position. For direction (0, 0, 1) and point (5, 0, 8)
  // the cut is at z = 8, which a path running from z 6 to z 10 crosses.
  plane.GetBasis(u, v);
  // More than a test: the crossings stay recorded in the path, where SHOT_BANK::FilterMatches
  // reads and thins them. Elements that share one path object share these records as well.
  return path->ComputePlaneCrossings(point, u, v) > 0;
}

bool SHOT_BANK_ELM::MatchAlongCoords(float x, float y, float z, const VECTOR& direction) {
  return MatchAlongPoint(VECTOR(x, y, z), direction);
}

bool SHOT_BANK_ELM::MatchAlongNode(M3D::NODE* node, const VECTOR& direction) {
  // The null test must stay on the left, since it keeps the position from being asked of a missing
  // node.
  return node != nullptr && MatchAlongPoint(node->GetGlobalPosition(), direction);
}

// ---------------------------------------------------------------- copies and names

void SHOT_BANK_ELM::CopyFrom(CAM_BANK_ELM_ABC* other) {
  CAM_BANK_ELM_ABC::CopyFrom(other);
  auto* element = KCOM::OfClass<SHOT_BANK_ELM>(other);
  // The base part is copied from any kind of element; label and shots need another shot element as
  // the source.
  if (element == nullptr || element == this) return;
  m_label = element->m_label;
  // The shots become separate objects, so this element does not end up sharing those of the
  // source. Where the source has no loaded shot the reference stays null and is still handed to
  // the setter below, so the source's lack is passed on too.
  COM_INSTANCE shot;
  if (SHOT* source = element->GetShot()) {
    shot = SHOT::Create();
    if (SHOT* copy = SHOT::From(shot)) copy->CopyFrom(source);
  }
  COM_INSTANCE path;
  if (CSSHOT* source = element->GetCsShot()) {
    path = CSSHOT::Create();
    if (CSSHOT* copy = CSSHOT::From(path)) copy->CopyFrom(source);
  }
  SetShot(shot);
  SetCsShot(path);
}

bool SHOT_BANK_ELM::IsValid() {
  const char* name = GetName().GetBuffer();
  // An element without a name counts as valid; only names that begin with the generated prefix do
  // not.
  if (name == nullptr) return true;
  // Compares just the length of the prefix, so whatever follows it in the name makes no
  // difference. Case matters.
  return std::strncmp(name, GENERATED_NAME_PREFIX, std::strlen(GENERATED_NAME_PREFIX)) != 0;
}

void SHOT_BANK_ELM::CopyFromNamed(const VYN_STRING& name) {
  const int32_t id = COM_SERVICE::GetIdByName(CLASS_ID, name);
  COM_HANDLE* handle = id != 0 ? COM_SERVICE::GetHandle(CLASS_ID, id) : nullptr;
  // Each step of the lookup falls through to null, so an unknown name, a missing handle and an
  // object of the wrong class all end in the one warning below.
  SHOT_BANK_ELM* named = handle != nullptr ? From(COM_INSTANCE(handle)) : nullptr;
  if (named == nullptr) {
    LogWarning("SHOT_BANK_ELM %d : no shot bank element is named \"%s\"; nothing is copied", LogId(),
               name.GetBuffer() != nullptr ? name.GetBuffer() : "");
    return;
  }
  if (named == this) return;
  // Unlike CopyFrom, this shares the objects themselves: a later change to the shot shows in both
  // elements. The label and the base fields stay as they are.
  m_shot = named->m_shot;
  m_csShot = named->m_csShot;
}

// ---------------------------------------------------------------- stored data

void SHOT_BANK_ELM::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Both blocks are measured before anything is made.
  std::vector<uint8_t> blocks[2];
  // Each block is a 4-byte length followed by that many bytes, the shot first and the test path
  // second. A shot of 100 bytes and a path of 40 take 4 + 100 + 4 + 40 = 148 bytes.
  for (std::vector<uint8_t>& block : blocks) {
    // Starts at -1 so that a stream too short to hold the length is refused by the same test as a
    // negative one.
    int32_t length = -1;
    if (BankChunkBytesLeft(stream) >= 4) stream.GetInt(length);
    // Checked before the resize, so a damaged length cannot ask for more memory than the chunk has
    // bytes left.
    if (length < 0 || length > BankChunkBytesLeft(stream)) {
      LogWarning("SHOT_BANK_ELM %d : \"SBE_CHK\" version %d holds a %s of %d bytes in %d; the shots are not read",
                 LogId(), version, &block == &blocks[0] ? "shot" : "test path", length,
                 BankChunkBytesLeft(stream));
      // Leaves the element's shots untouched even when the first block was good, because neither
      // object has been made yet.
      return;
    }
    block.resize(static_cast<size_t>(length));
    if (length > 0) stream.ReadAvailable(block.data(), length);
  }
  // Reached only with both blocks in memory, so the element takes over the shot and its test path
  // together.
  const COM_INSTANCE shot = NewShotObjectFromChunks(SHOT::GetClassDescriptor(), blocks[0]);
  const COM_INSTANCE path = NewShotObjectFromChunks(CSSHOT::GetClassDescriptor(), blocks[1]);
  SetShot(shot);
  SetCsShot(path);
}

void SHOT_BANK_ELM::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SHOT_BANK_ELM>;
  // The base element's fields go in first; the label and the two references then follow at their
  // own fixed offsets.
  CAM_BANK_ELM_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::String<&SHOT_BANK_ELM::m_label>(LABEL_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SHOT_BANK_ELM, &SHOT_BANK_ELM::m_shot>(SHOT_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SHOT_BANK_ELM, &SHOT_BANK_ELM::m_csShot>(CS_SHOT_OFFSET));
}

// ---------------------------------------------------------------- script side

const KSERV::SCRIPT_METHOD_SIGNATURE* SHOT_BANK_ELM::GetMethodSignatures(int32_t& count) {
  count = SHOT_BANK_ELM_METHOD_COUNT;
  return SHOT_BANK_ELM_METHODS;
}

void SHOT_BANK_ELM::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    // A shot, and a cut-scene shot: any other object (the element itself,
    // its bank) is refused, warned, and the element keeps what it had.
    case METHOD_SET_SHOT: {
      bool refused = false;
      const COM_INSTANCE shot = reader.ObjectOfClass(SHOT::CLASS_ID, &refused);
      // The flag, not the returned reference, decides whether the element changes.
      if (!refused) SetShot(shot);
      return;
    }
    case METHOD_SET_CS_SHOT: {
      bool refused = false;
      const COM_INSTANCE shot = reader.ObjectOfClass(CSSHOT::CLASS_ID, &refused);
      if (!refused) SetCsShot(shot);
      return;
    }
    case METHOD_GET_SHOT:
      // Hands on the stored reference itself, without the loaded test that GetShot applies.
      KSERV::StoreReferenceResult(result, m_shot);
      return;
    case METHOD_GET_CS_SHOT:
      KSERV::StoreReferenceResult(result, m_csShot);
      return;
    // For an unknown number the result is left unwritten, so the caller must not read it.
    default: return;
  }
}

}  // namespace VYN::SINT
