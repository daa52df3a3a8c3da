// Fuzzes what the camera, repulsor and remover banks read: the chunk bodies
// "CBA_CHK" versions 1 to 6 (through a bank class of the harness's own,
// class 6532, whose elements, class 6533, read "FZBE_CHK"), "RB_CHK",
// "ZBRE_CHK", "RBA_CHK" and "SRBE_CHK", whole chunk streams read through
// the classes' registered readers, and the stored images of the repulsor
// and remover banks and elements decoded through their layouts. The first
// byte picks the form, the second the version or the class. Whatever the
// bytes, nothing is read outside them, no bank holds more elements than its
// chunk had 4-byte words, a repulsor element has four corners or none, and
// every bank can still be searched, brought up to date and drawn.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/CameraBank/CamBankAbc.h"
#include "GameLayer/Sources/CameraBank/CamBankElmAbc.h"
#include "GameLayer/Sources/CameraBank/Repulsor.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBank.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBankElm.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

// Each input is turned into one bank or bank element, filled from the bytes after a two-byte
// prefix, and then put through its queries. LLVMFuzzerTestOneInput picks ReadBodies, ReadStreams
// or DecodeImages, and each hands its object to the matching Exercise function. A broken rule ends
// in __builtin_trap, which the fuzzer sees as a crash. The two harness classes stand in for a
// concrete camera bank and its element, and reach the engine through the static descriptors below.
// The pointer here makes the link need the engine's three-argument operator new.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::CAM_BANK_ABC;
using SINT::CAM_BANK_ELM_ABC;
using SINT::SECTOR_REMOVER_BANK;
using SINT::SECTOR_REMOVER_BANK_ELM;
using SINT::ZONE_BANK_REPULSOR;
using SINT::ZONE_BANK_REPULSOR_ELM;

// An element that contains what lies within its radius of the origin.
class FUZZ_BANK_ELM : public CAM_BANK_ELM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6533;
  FUZZ_BANK_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_BANK_ELM_ABC(descriptor, handle) {}
  bool MatchAlongNode(M3D::NODE*, const VECTOR&) override { return false; }
  // The harness passes the direction (1, 0, 0) throughout, so there the distance test alone
  // decides. With a radius of 4, (1, 2, 3) matches at length 3.74 and (-50, 0, 50) does not.
  bool MatchAlongPoint(const VECTOR& p, const VECTOR& d) override { return ContainsPoint(p) && d.x > 0.0f; }
  bool MatchAlongCoords(float x, float y, float z, const VECTOR& d) override {
    return MatchAlongPoint(VECTOR(x, y, z), d);
  }
  bool ContainsNode(M3D::NODE*) override { return false; }
  // The comparison is strict, so a radius of zero contains nothing, not even the origin. The same
  // holds for a negative or NaN radius.
  bool ContainsPoint(const VECTOR& p) override { return p.GetLength() < m_radius; }
  bool ContainsCoords(float x, float y, float z) override { return ContainsPoint(VECTOR(x, y, z)); }
  void CopyFromNamed(const VYN_STRING&) override {}
  // "FZBE_CHK" version 1: the radius; disabled when it is negative.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t) {
    stream.GetFloat(m_radius);
    // A NaN radius is not below zero, so such an element stays enabled while it contains no point.
    SetDisabled(m_radius < 0.0f);
  }

 private:
  float m_radius = 0.0f;
};

class FUZZ_CAM_BANK : public CAM_BANK_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6532;
  FUZZ_CAM_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_BANK_ABC(descriptor, handle) {}
  // Defined further down, because it needs the element's descriptor, which itself needs the
  // complete element class.
  void CreateElement(COM_INSTANCE& element) override;
  // Answers from the element count alone; no current element is looked up.
  bool HasCurrentElement() override { return GetElementCount() > 0; }
};

// Declared ahead because each descriptor takes the address of its init function, while the init
// function's body names the descriptor.
void InitFuzzBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitFuzzCamBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size is that of the concrete class, so m_radius is counted in it. The base class's size
// would leave that field out.
KCOM::COMMUNICATOR_DESCRIPTOR s_fuzzBankElmDescriptor(VYN_STRING(""), FUZZ_BANK_ELM::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(FUZZ_BANK_ELM)),
                                                      &InitFuzzBankElmClass, VYN_STRING(""),
                                                      CAM_BANK_ELM_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_fuzzCamBankDescriptor(VYN_STRING(""), FUZZ_CAM_BANK::CLASS_ID, nullptr,
                                                                static_cast<int32_t>(sizeof(FUZZ_CAM_BANK)),
                                                                &InitFuzzCamBankClass, VYN_STRING(""),
                                                                CAM_BANK_ABC::GetClassDescriptor());

void InitFuzzBankElmClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<FUZZ_BANK_ELM, &s_fuzzBankElmDescriptor>(descriptor);
  // The sequence lists version 1 itself. std::make_integer_sequence<int32_t, 1> would list version
  // 0 instead.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<FUZZ_BANK_ELM>(descriptor, "FZBE_CHK", std::integer_sequence<int32_t, 1>());
}

// No chunk reader is added here, since the class has no ReadChunk of its own: the one that
// ReadBodies calls on it is inherited from CAM_BANK_ABC.
void InitFuzzCamBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<FUZZ_CAM_BANK, &s_fuzzCamBankDescriptor>(descriptor);
}

void FUZZ_CAM_BANK::CreateElement(COM_INSTANCE& element) {
  COM_HANDLE* handle = s_fuzzBankElmDescriptor.CreateInstance();
  // A failed creation gives the caller an empty reference, replacing whatever it held.
  element = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

// At most one element per four bytes of the chunk.
void CheckCount(int32_t elements, size_t bytes) {
  // Ten bytes allow two elements (8 <= 10) but not three (12 > 10). The sign is tested first,
  // because the cast would turn a negative count into a large unsigned one.
  if (elements < 0 || static_cast<size_t>(elements) * 4 > bytes) __builtin_trap();
}

void ExerciseCamBank(CAM_BANK_ABC& bank) {
  const VECTOR points[] = {VECTOR(0, 0, 0), VECTOR(1, 2, 3), VECTOR(-50, 0, 50)};
  for (const VECTOR& p : points) {
    bank.FindElementAtPoint(p);
    const int32_t position = bank.FindPositionAlongPoint(p, VECTOR(1, 0, 0));
    // -1 is accepted as "no element"; any other answer has to be a valid position in the bank.
    if (position < -1 || position >= bank.GetElementCount()) __builtin_trap();
    // Asked for before each collection. Were matches to pile up from point to point, one element
    // of radius 4 would count twice, at (0, 0, 0) and (1, 2, 3), and trip the check below.
    bank.RequestReset();
    bank.CollectAlongCoords(p.x, p.y, p.z, VECTOR(1, 0, 0));
    if (bank.GetMatchCount() > bank.GetElementCount()) __builtin_trap();
    // The loop goes one past the last match on purpose, so GetMatch is also asked for an index out
    // of range, and for index 0 when nothing matched.
    for (int32_t i = 0; i <= bank.GetMatchCount(); ++i) bank.GetMatch(i);
  }
  // These run on an empty bank too. Their results are dropped, so what is tested is that the calls
  // end without fault.
  bank.GetCurrentElement();
  bank.HasCurrentElement();
  bank.GetRepulsorBank();
  bank.GetRemoverBank();
  bank.AttachBanksAsChildren();
}

void ExerciseRepulsorBank(ZONE_BANK_REPULSOR& bank) {
  for (int32_t i = 0; i < bank.GetElementCount(); ++i) {
    // The cast gives null for an empty slot or an element of another class, and the corner rule is
    // then not applied.
    auto* element = dynamic_cast<ZONE_BANK_REPULSOR_ELM*>(bank.GetElement(i));
    if (element != nullptr && element->GetCornerCount() != 0 && element->GetCornerCount() != 4) __builtin_trap();
  }
  bank.UpdateBoxes();
  // Fewer boxes than elements is allowed, more is not.
  if (bank.GetBoxCount() > bank.GetElementCount()) __builtin_trap();
  COM_INSTANCE repulsor = SINT::ZONE_REPULSOR::Create();
  if (SINT::ZONE_REPULSOR* r = SINT::ZONE_REPULSOR::From(repulsor)) {
    // The repulsor is given the very bank under test, by its handle, so that CorrectPoint works on
    // the elements just read.
    r->SetRepulsorBank(COM_INSTANCE(bank.GetHandle()));
    const int32_t result = r->CorrectPoint(VECTOR(-100, 0, 0), VECTOR(0, 0, 1), VECTOR(100, 0, 0));
    if (result < 0 || result > 3) __builtin_trap();
    // The first and last points are the same here, which tries the case of no distance between
    // them.
    r->CorrectPoint(VECTOR(0, 0, 0), VECTOR(1, 0, 1), VECTOR(0, 0, 0));
  }
  bank.AnyElementNear(VECTOR(0, 0, 0), VECTOR(10, 0, 10));
  bank.ShowDebug(COM_INSTANCE());
}

void ExerciseRemoverBank(SECTOR_REMOVER_BANK& bank) {
  bank.UpdateBoxes();
  // Both outputs start empty, so a GetBoxes that sets neither passes the check as a bank without
  // boxes.
  const KCORE::AABB* boxes = nullptr;
  int32_t count = 0;
  bank.GetBoxes(boxes, count);
  if (count > bank.GetElementCount() || (count > 0 && boxes == nullptr)) __builtin_trap();
  // Touches each box, so that a count larger than the memory behind the pointer shows under a
  // sanitizer.
  for (int32_t i = 0; i < count; ++i) boxes[i].GetSquareRadius();
  // The count is tested first because the reference to element 0 is dereferenced.
  if (bank.GetElementCount() > 0) bank.IndexOfSameBox(*bank.GetElementRef(0));
  bank.ShowDebug(COM_INSTANCE());
}

// Creates an object into the caller's reference and returns a plain pointer to it. The caller
// keeps the reference for as long as it uses the pointer. A failure traps, since no input byte has
// been read into the object yet.
template <typename T>
T* Made(COM_INSTANCE& reference, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  if (!reference.CreateNewFromDescriptor(descriptor, VYN_STRING(""))) __builtin_trap();
  T* object = dynamic_cast<T*>(reference.GetCommunicator(0));
  if (object == nullptr) __builtin_trap();
  return object;
}

void ReadBodies(uint8_t form, int32_t version, std::vector<uint8_t>& bytes) {
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE reference;
  switch (form) {
    case 0: {
      auto* bank = Made<FUZZ_CAM_BANK>(reference, &s_fuzzCamBankDescriptor);
      // The byte wraps onto versions 1 to 6: 0 gives 1, 5 gives 6, and 6 gives 1 again. The other
      // forms here ignore it and read version 1.
      bank->ReadChunk(stream, 1 + version % 6);
      CheckCount(bank->GetElementCount(), bytes.size());
      ExerciseCamBank(*bank);
      break;
    }
    case 1: {
      auto* bank = Made<ZONE_BANK_REPULSOR>(reference, ZONE_BANK_REPULSOR::GetClassDescriptor());
      bank->ReadChunk(stream, 1);
      CheckCount(bank->GetElementCount(), bytes.size());
      ExerciseRepulsorBank(*bank);
      break;
    }
    case 2: {
      auto* bank = Made<ZONE_BANK_REPULSOR>(reference, ZONE_BANK_REPULSOR::GetClassDescriptor());
      COM_INSTANCE element;
      bank->CreateElement(element);
      if (auto* e = ZONE_BANK_REPULSOR_ELM::From(element)) e->ReadChunk(stream, 1);
      // The harness adds this element itself, so CheckCount is left out: with an empty body, one
      // element against zero bytes would trap.
      bank->AddElement(element);
      ExerciseRepulsorBank(*bank);
      break;
    }
    case 3: {
      auto* bank = Made<SECTOR_REMOVER_BANK>(reference, SECTOR_REMOVER_BANK::GetClassDescriptor());
      bank->ReadChunk(stream, 1);
      CheckCount(bank->GetElementCount(), bytes.size());
      ExerciseRemoverBank(*bank);
      break;
    }
    default: {
      auto* bank = Made<SECTOR_REMOVER_BANK>(reference, SECTOR_REMOVER_BANK::GetClassDescriptor());
      COM_INSTANCE element;
      bank->CreateElement(element);
      if (auto* e = SECTOR_REMOVER_BANK_ELM::From(element)) e->ReadChunk(stream, 1);
      // Added after its body is read, and without CheckCount, as in the repulsor element's case.
      bank->AddElement(element);
      ExerciseRemoverBank(*bank);
      break;
    }
  }
}

// Whole chunk streams through the registered readers.
void ReadStreams(int32_t which, const std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  const void* data = bytes.empty() ? nullptr : bytes.data();
  COM_INSTANCE reference;
  switch (which % 3) {
    case 0: {
      auto* bank = Made<FUZZ_CAM_BANK>(reference, &s_fuzzCamBankDescriptor);
      reference.GetHandle()->ReadChunksReportMissing(data, length);
      // The limit is taken from the whole stream, chunk headers included, so it is looser than for
      // a bare body.
      CheckCount(bank->GetElementCount(), bytes.size());
      ExerciseCamBank(*bank);
      break;
    }
    case 1: {
      auto* bank = Made<ZONE_BANK_REPULSOR>(reference, ZONE_BANK_REPULSOR::GetClassDescriptor());
      reference.GetHandle()->ReadChunksReportMissing(data, length);
      CheckCount(bank->GetElementCount(), bytes.size());
      ExerciseRepulsorBank(*bank);
      break;
    }
    default: {
      auto* bank = Made<SECTOR_REMOVER_BANK>(reference, SECTOR_REMOVER_BANK::GetClassDescriptor());
      reference.GetHandle()->ReadChunksReportMissing(data, length);
      CheckCount(bank->GetElementCount(), bytes.size());
      ExerciseRemoverBank(*bank);
      break;
    }
  }
}

// The image decoded as the loader does (the operations pass over the
// packed ids it leaves, words that are no handle), the object destroyed
// as its image leaves it.
template <typename T>
void DecodeImage(int32_t classId, const std::vector<uint8_t>& bytes, void (*exercise)(T&)) {
  VYN::FUZZ::DecodeExerciseAndDestroy<T>(classId, bytes, exercise);
}

void ExerciseRepulsorElement(ZONE_BANK_REPULSOR_ELM& element) {
  // Asked before BuildFromPoints, so these two meet the element as its image left it, and the loop
  // below meets it rebuilt.
  element.CrossesSegment(VECTOR(-100, 0, 0), VECTOR(100, 0, 0));
  element.Contains(VECTOR(0, 0, 0));
  element.BuildFromPoints();
  // Six goes past the four corners an element may have, so indices 4 and 5 are out of range, and
  // all six are when it has none.
  for (int32_t i = 0; i < 6; ++i) {
    element.GetCorner(i);
    element.GetEdge(i);
    element.GetEdgeNormal(i);
  }
}

void ExerciseRemoverElement(SECTOR_REMOVER_BANK_ELM& element) { element.GetBox().GetSquareRadius(); }

// Each case must name one class three times. The compiler ties the exercise function to the
// template type, but nothing here ties the class id to them.
void DecodeImages(int32_t which, const std::vector<uint8_t>& bytes) {
  switch (which % 4) {
    case 0: DecodeImage<ZONE_BANK_REPULSOR>(ZONE_BANK_REPULSOR::CLASS_ID, bytes, &ExerciseRepulsorBank); break;
    case 1:
      DecodeImage<ZONE_BANK_REPULSOR_ELM>(ZONE_BANK_REPULSOR_ELM::CLASS_ID, bytes, &ExerciseRepulsorElement);
      break;
    case 2: DecodeImage<SECTOR_REMOVER_BANK>(SECTOR_REMOVER_BANK::CLASS_ID, bytes, &ExerciseRemoverBank); break;
    default:
      DecodeImage<SECTOR_REMOVER_BANK_ELM>(SECTOR_REMOVER_BANK_ELM::CLASS_ID, bytes, &ExerciseRemoverElement);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A local static, so the lambda runs on the first input and is skipped afterwards.
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  // Two bytes are needed for the selectors. At the upper limit 4094 bytes remain, which CheckCount
  // holds to 1023 elements.
  if (size < 2 || size > (1u << 12)) return 0;
  // Copied because the stream takes a non-const pointer, while the fuzzer's input must stay
  // unchanged.
  std::vector<uint8_t> bytes(data + 2, data + size);
  // 0 to 4 are single bodies, 5 is a chunk stream and 6 an image. A first byte of 12 gives 5, and
  // a second byte of 4 then picks the repulsor bank (4 % 3 = 1).
  const uint8_t form = data[0] % 7;
  if (form < 5)
    ReadBodies(form, data[1], bytes);
  else if (form == 5)
    ReadStreams(data[1], bytes);
  else
    DecodeImages(data[1], bytes);
  // Comes after the readers have returned, when their local references are already gone, so that
  // objects do not gather from input to input.
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
