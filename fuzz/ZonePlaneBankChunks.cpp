// Fuzzes what the zone and plane banks read: the chunk bodies "ZBE_CHK"
// (a zone's embedded chunk stream), "ZBC_CHK", "PBE_CHK" (a plane's
// embedded chunk stream) and "PBC_CHK" versions 1 to 3, whole chunk streams
// of both banks read through their registered readers (element records
// included), and the stored images of the banks and their elements decoded
// through their layouts. The first byte picks the form, the second the
// version or the class. Whatever the bytes, nothing is read outside them, a
// bank holds no more elements than its bytes had 4-byte words, the active
// stack holds only elements of the bank, and every bank can still be
// searched, told of its zones and copied.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/CameraBank/PlaneBank.h"
#include "GameLayer/Sources/CameraBank/PlaneBankElm.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::PLANE_BANK;
using SINT::PLANE_BANK_ELM;
using SINT::ZONE_BANK;
using SINT::ZONE_BANK_ELM;

// At most one element per four bytes.
void CheckCount(int32_t elements, size_t bytes) {
  if (elements < 0 || static_cast<size_t>(elements) * 4 > bytes) __builtin_trap();
}

const VECTOR kPoints[] = {VECTOR(0, 0, 0), VECTOR(1, 2, 3), VECTOR(-50, 0, 50), VECTOR(1e6f, -1e6f, 3)};

void ExerciseZoneElement(ZONE_BANK_ELM& element) {
  for (const VECTOR& p : kPoints) element.ContainsPoint(p);
  float r[4];
  element.GetZoneRect(r[0], r[1], r[2], r[3]);
  for (int32_t kind = -1; kind <= 4; ++kind) {
    element.GetZoneMember(kind, 0);
    const int32_t setting = element.GetZoneListSetting(kind);
    if (setting < 0 || setting > 3) __builtin_trap();
  }
  element.GetZoneName();
}

// Every operation, on a bank whose stack may hold anything (an image's).
void ExerciseZoneBankImage(ZONE_BANK& bank) {
  for (const VECTOR& p : kPoints) bank.FindElementAtPoint(p);
  bank.GetCurrentElement();
  bank.GetCurrentPosition();
  for (int32_t i = 0; i < bank.GetActiveElementCount(); ++i) bank.GetActiveElement(i);
  bank.OnZoneOccupied(COM_INSTANCE());
  bank.OnZoneEmptied(COM_INSTANCE());
}

// A bank read from chunks: its stack follows its zones' events.
void ExerciseZoneBank(ZONE_BANK& bank) {
  for (int32_t i = 0; i < bank.GetElementCount(); ++i) {
    auto* element = dynamic_cast<ZONE_BANK_ELM*>(bank.GetElement(i));
    if (element == nullptr) continue;
    ExerciseZoneElement(*element);
    bank.OnZoneOccupied(element->GetZoneReference());
  }
  if (bank.GetActiveElementCount() > bank.GetElementCount()) __builtin_trap();
  const int32_t position = bank.GetCurrentPosition();
  if (position < -1 || position >= bank.GetElementCount()) __builtin_trap();
  for (const VECTOR& p : kPoints) bank.FindElementAtPoint(p);
  bank.GetCurrentElement();
  for (int32_t i = 0; i < bank.GetElementCount(); ++i)
    if (auto* element = dynamic_cast<ZONE_BANK_ELM*>(bank.GetElement(i)))
      bank.OnZoneEmptied(element->GetZoneReference());
  if (bank.HasCurrentElement()) __builtin_trap();
}

void ExercisePlaneElement(PLANE_BANK_ELM& element) {
  for (const VECTOR& p : kPoints) element.ContainsPoint(p);
  element.GetLabel();
}

void ExercisePlaneBank(PLANE_BANK& bank) {
  for (int32_t i = 0; i < bank.GetElementCount(); ++i)
    if (auto* element = dynamic_cast<PLANE_BANK_ELM*>(bank.GetElement(i))) ExercisePlaneElement(*element);
  for (const VECTOR& p : kPoints) {
    const int32_t position = bank.FindPositionAtPoint(p);
    if (position < -1 || position >= bank.GetElementCount()) __builtin_trap();
  }
  if (!bank.HasCurrentElement()) __builtin_trap();
  bank.GetCameraDistance();
}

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
      auto* bank = Made<ZONE_BANK>(reference, ZONE_BANK::GetClassDescriptor());
      COM_INSTANCE element;
      bank->CreateElement(element);
      if (auto* e = ZONE_BANK_ELM::From(element)) e->ReadChunk(stream, 1);
      bank->AddElement(element);
      // "ZBC_CHK" links the zone just read.
      bank->ReadChunk(stream, 1);
      ExerciseZoneBank(*bank);
      break;
    }
    case 1: {
      auto* bank = Made<PLANE_BANK>(reference, PLANE_BANK::GetClassDescriptor());
      COM_INSTANCE element;
      bank->CreateElement(element);
      if (auto* e = PLANE_BANK_ELM::From(element)) e->ReadChunk(stream, 1);
      bank->AddElement(element);
      ExercisePlaneBank(*bank);
      break;
    }
    default: {
      auto* bank = Made<PLANE_BANK>(reference, PLANE_BANK::GetClassDescriptor());
      bank->ReadChunk(stream, 1 + version % 3);
      ExercisePlaneBank(*bank);
      break;
    }
  }
}

// Whole chunk streams through the registered readers.
void ReadStreams(int32_t which, const std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  const void* data = bytes.empty() ? nullptr : bytes.data();
  COM_INSTANCE reference;
  if (which % 2 == 0) {
    auto* bank = Made<ZONE_BANK>(reference, ZONE_BANK::GetClassDescriptor());
    reference.GetHandle()->ReadChunksReportMissing(data, length);
    CheckCount(bank->GetElementCount(), bytes.size());
    ExerciseZoneBank(*bank);
  } else {
    auto* bank = Made<PLANE_BANK>(reference, PLANE_BANK::GetClassDescriptor());
    reference.GetHandle()->ReadChunksReportMissing(data, length);
    CheckCount(bank->GetElementCount(), bytes.size());
    ExercisePlaneBank(*bank);
  }
}

// The image decoded as the loader does (the operations pass over the
// packed ids it leaves, words that are no handle), the object destroyed
// as its image leaves it.
template <typename T>
void DecodeImage(int32_t classId, const std::vector<uint8_t>& bytes, void (*exercise)(T&)) {
  VYN::FUZZ::DecodeExerciseAndDestroy<T>(classId, bytes, exercise);
}

void DecodeImages(int32_t which, const std::vector<uint8_t>& bytes) {
  switch (which % 4) {
    case 0: DecodeImage<ZONE_BANK>(ZONE_BANK::CLASS_ID, bytes, &ExerciseZoneBankImage); break;
    case 1: DecodeImage<ZONE_BANK_ELM>(ZONE_BANK_ELM::CLASS_ID, bytes, &ExerciseZoneElement); break;
    case 2: DecodeImage<PLANE_BANK>(PLANE_BANK::CLASS_ID, bytes, &ExercisePlaneBank); break;
    default: DecodeImage<PLANE_BANK_ELM>(PLANE_BANK_ELM::CLASS_ID, bytes, &ExercisePlaneElement); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 2 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 2, data + size);
  const uint8_t form = data[0] % 5;
  if (form < 3)
    ReadBodies(form, data[1], bytes);
  else if (form == 3)
    ReadStreams(data[1], bytes);
  else
    DecodeImages(data[1], bytes);
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
