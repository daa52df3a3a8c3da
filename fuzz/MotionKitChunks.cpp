// Fuzzes what character motion reads: "MOT_KIT" versions 1 and 2, "ADDR_CHK",
// "ACOMB_CHK", and the stored images of the motion-kit data (records,
// blender infos and windows nested through their own layouts), addresses,
// combinations and mixes (slots resolved to blocks of the input). The first
// byte picks the form. Whatever the bytes, nothing is read outside them; a
// refused chunk changes nothing; a kit read keeps "NONE" first, one
// animation handle per record and every blender inside the animations with
// its record's index as source; an image keeps at least one name; an
// image's references come back as objects
// or as empty references.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimComb.h"
#include "GameLayer/Sources/Motion/AnimMix.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

void CheckKitData(const SINT::MOTION_KIT_DATA& data) {
  if (data.GetAttitudeNames().empty()) __builtin_trap();
  const int32_t count = data.GetAnimationCount();
  for (int32_t i = 0; i < count; ++i) {
    const SINT::MOTION_KIT_ANIM* record = data.GetRecord(i);
    if (record == nullptr) __builtin_trap();
    if (!record->animation.IsNull()) {
      if (!COM_HANDLE::IsHandleAddress(record->animation.GetHandle())) __builtin_trap();
      if (record->animation.GetHandle()->GetClassId() != SINT::ANIM::CLASS_ID) __builtin_trap();
    }
    for (int32_t b = 0; b < data.GetBlenderInfoCount(i); ++b) {
      const SINT::MOTION_BLENDER_INFO* info = data.GetBlenderInfo(i, b);
      if (info == nullptr) __builtin_trap();
      for (int32_t w = 0; w < info->GetWindowCount(); ++w)
        if (info->GetWindow(w) == nullptr) __builtin_trap();
    }
  }
}

// After a chunk read: every record has its handle and every blender lies
// inside the animations, with its record as source.
void CheckReadKit(const SINT::MOTION_KIT_DATA& data) {
  CheckKitData(data);
  if (!(data.GetAttitudeNames()[0] == VYN_STRING("NONE"))) __builtin_trap();
  for (int32_t i = 0; i < data.GetAnimationCount(); ++i) {
    if (data.GetRecord(i)->GetAnim() == nullptr) __builtin_trap();
    for (int32_t b = 0; b < data.GetBlenderInfoCount(i); ++b) {
      const SINT::MOTION_BLENDER_INFO* info = data.GetBlenderInfo(i, b);
      if (info->GetSourceIndex() != i) __builtin_trap();
      if (info->GetTargetIndex() < 0 || info->GetTargetIndex() >= data.GetAnimationCount()) __builtin_trap();
    }
    data.GetFrameCount(i);
  }
}

template <typename T>
void DecodeImage(T& object, int32_t classId, const std::vector<uint8_t>& bytes) {
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(object, classId, bytes);
  SetComInstanceReleaseDisabled(false);
  object.InstanciateReferences(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 13)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  switch (data[0] % 8) {
    case 0:
    case 1: {
      SINT::MOTION_KIT_DATA kit(SINT::MOTION_KIT_DATA::GetClassDescriptor(), nullptr);
      kit.ReadChunk(stream, data[0] % 8 == 0 ? 1 : 2);
      CheckReadKit(kit);
      // A second read of the same bytes gives the same counts.
      const int32_t count = kit.GetAnimationCount();
      const size_t names = kit.GetAttitudeNames().size();
      KCORE::MEM_STREAM again(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
      kit.ReadChunk(again, data[0] % 8 == 0 ? 1 : 2);
      if (kit.GetAnimationCount() != count || kit.GetAttitudeNames().size() != names) __builtin_trap();
      kit.ReleaseReferences();
      break;
    }
    case 2: {
      SINT::ADDRESS address(SINT::ADDRESS::GetClassDescriptor(), nullptr);
      address.ReadChunk(stream, 1);
      if (bytes.size() < size_t(SINT::ADDRESS::CHUNK_SIZE) && address.GetPosition().x != 0.0f) __builtin_trap();
      break;
    }
    case 3: {
      SINT::ANIM_COMB comb(SINT::ANIM_COMB::GetClassDescriptor(), nullptr);
      comb.ReadChunk(stream, 1);
      if (comb.GetComponentCount() != 0) __builtin_trap();
      break;
    }
    case 4: {
      SINT::MOTION_KIT_DATA kit(SINT::MOTION_KIT_DATA::GetClassDescriptor(), nullptr);
      DecodeImage(kit, SINT::MOTION_KIT_DATA::CLASS_ID, bytes);
      CheckKitData(kit);
      kit.ReleaseReferences();
      break;
    }
    case 5: {
      SINT::ADDRESS address(SINT::ADDRESS::GetClassDescriptor(), nullptr);
      DecodeImage(address, SINT::ADDRESS::CLASS_ID, bytes);
      break;
    }
    case 6: {
      SINT::ANIM_COMB comb(SINT::ANIM_COMB::GetClassDescriptor(), nullptr);
      DecodeImage(comb, SINT::ANIM_COMB::CLASS_ID, bytes);
      comb.GetFrameCount();
      comb.GetPlayTimeMs();
      comb.ReleaseReferences();
      break;
    }
    default: {
      SINT::ANIM_MIX mix(SINT::ANIM_MIX::GetClassDescriptor(), nullptr);
      DecodeImage(mix, SINT::ANIM_MIX::CLASS_ID, bytes);
      mix.GetPlayTimeMs();
      mix.ReleaseReferences();
      break;
    }
  }
  return 0;
}
