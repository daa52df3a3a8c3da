// Fuzzes what the shot banks read: the chunk bodies "SBE_CHK" (a shot's and
// a test path's embedded chunk streams) and "SBC_CHK" versions 1 to 4,
// whole chunk streams of a shot bank read through its registered readers
// (element records included), and the stored images of the bank and its
// element decoded through their layouts. The first byte picks the form, the
// second the version or the class. Whatever the bytes, nothing is read
// outside them, a bank holds no more elements than its bytes had 4-byte
// words, and every bank can still be collected along a plane and filtered,
// the filter leaving no match without a crossing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/CameraBank/ShotBank.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Shot/CsShot.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::CSSHOT;
using SINT::SHOT;
using SINT::SHOT_BANK;
using SINT::SHOT_BANK_ELM;

void CheckCount(int32_t elements, size_t bytes) {
  if (elements < 0 || static_cast<size_t>(elements) * 4 > bytes) __builtin_trap();
}

const VECTOR kOrigins[] = {VECTOR(0, 0, 0), VECTOR(1, 2, 3), VECTOR(-50, 0, 50), VECTOR(1e6f, -1e6f, 3)};
const VECTOR kDirections[] = {VECTOR(1, 0, 0), VECTOR(0, 0, -1), VECTOR(0.6f, 0, 0.8f), VECTOR(0, 0, 0)};

void ExerciseElement(SHOT_BANK_ELM& element) {
  for (const VECTOR& o : kOrigins)
    for (const VECTOR& d : kDirections) element.MatchAlongPoint(o, d);
  element.IsValid();
  element.GetLabel();
  if (SHOT* shot = element.GetShot()) shot->GetKeyCount();
}

// Collects along each origin and direction and filters: every match left
// has a crossing.
void ExerciseBank(SHOT_BANK& bank) {
  for (int32_t i = 0; i < bank.GetElementCount(); ++i)
    if (auto* element = dynamic_cast<SHOT_BANK_ELM*>(bank.GetElement(i))) ExerciseElement(*element);
  for (const VECTOR& o : kOrigins) {
    for (const VECTOR& d : kDirections) {
      bank.CollectAlongPoint(o, VECTOR(d.z, d.y, -d.x));
      const bool kept = bank.FilterMatches(PLANE(d.x, d.y, d.z, -d.Dot(o)), d, true);
      if (kept != (bank.GetMatchCount() > 0)) __builtin_trap();
      for (int32_t m = 0; m < bank.GetMatchCount(); ++m) {
        SHOT_BANK_ELM* match = bank.GetShotMatch(m);
        CSSHOT* path = match != nullptr ? match->GetCsShot() : nullptr;
        if (path == nullptr || path->GetPlaneCrossingCount() == 0) __builtin_trap();
      }
    }
  }
  bank.Contains(COM_INSTANCE());
  if (!bank.HasCurrentElement()) __builtin_trap();
}

void ExerciseBankImage(SHOT_BANK& bank) {
  bank.GetShotHoldTime();
  bank.GetElementCount();
  bank.GetMatchCount();
}

SHOT_BANK* MadeBank(COM_INSTANCE& reference) {
  if (!reference.CreateNewFromDescriptor(SHOT_BANK::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
  auto* bank = SHOT_BANK::From(reference);
  if (bank == nullptr) __builtin_trap();
  return bank;
}

void ReadBodies(uint8_t form, int32_t version, std::vector<uint8_t>& bytes) {
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE reference;
  SHOT_BANK* bank = MadeBank(reference);
  if (form == 0) {
    COM_INSTANCE element;
    bank->CreateElement(element);
    if (auto* e = SHOT_BANK_ELM::From(element)) e->ReadChunk(stream, 1);
    bank->AddElement(element);
  } else {
    bank->ReadChunk(stream, 1 + version % 4);
  }
  ExerciseBank(*bank);
}

void ReadStream(const std::vector<uint8_t>& bytes) {
  COM_INSTANCE reference;
  SHOT_BANK* bank = MadeBank(reference);
  reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(),
                                                 static_cast<int32_t>(bytes.size()));
  CheckCount(bank->GetElementCount(), bytes.size());
  ExerciseBank(*bank);
}

// The image decoded as the loader does (the operations pass over the
// packed ids it leaves, words that are no handle), the object destroyed
// as its image leaves it.
template <typename T>
void DecodeImage(int32_t classId, const std::vector<uint8_t>& bytes, void (*exercise)(T&)) {
  VYN::FUZZ::DecodeExerciseAndDestroy<T>(classId, bytes, exercise);
}

// An image's element references are packed ids that name nothing here.
void ExerciseElementImage(SHOT_BANK_ELM& element) {
  element.IsValid();
  element.GetLabel();
  element.GetShotRef();
  element.GetCsShotRef();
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
  switch (data[0] % 4) {
    case 0:
    case 1: ReadBodies(data[0] % 4, data[1], bytes); break;
    case 2: ReadStream(bytes); break;
    default:
      if (data[1] % 2 == 0)
        DecodeImage<SHOT_BANK>(SHOT_BANK::CLASS_ID, bytes, &ExerciseBankImage);
      else
        DecodeImage<SHOT_BANK_ELM>(SHOT_BANK_ELM::CLASS_ID, bytes, &ExerciseElementImage);
      break;
  }
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
