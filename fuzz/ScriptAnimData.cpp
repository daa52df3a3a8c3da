// Fuzzes what a fresh animation handle and a fresh timeline action read:
// "ANIM_CHK" versions 1 to 3, the settings part alone, the action's
// "ACT_CHK", the handle's stored image, and the handle's script methods 16
// to 43 by number with an argument block from the input (reference
// arguments come from a table of live objects, out arguments point at the
// harness's own floats). The first byte picks the form. Whatever the bytes,
// nothing is read outside them, a chunk cut short changes nothing, and the
// handle can be queried and written again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ActionFakes.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::ACTION_ABC;
using SINT::ANIM;

// Live objects that reference arguments may name (slot 0 is null).
struct LIVE_TABLE {
  COM_INSTANCE slots[4];
  LIVE_TABLE() {
    slots[1].CreateNew(M3D::ANIM_PC::CLASS_ID, VYN_STRING(""));
    slots[2].CreateNew(M3D::STREAM_ANIMATION::CLASS_ID, VYN_STRING(""));
    slots[3].CreateNew(ANIM::CLASS_ID, VYN_STRING(""));
    if (auto* clip = dynamic_cast<M3D::ANIM_PC*>(slots[1].GetCommunicator(0))) clip->SetNbFrames(60);
    if (auto* streamed = dynamic_cast<M3D::STREAM_ANIMATION*>(slots[2].GetCommunicator(0))) streamed->SetNbFrames(45);
  }
};

LIVE_TABLE& Live() {
  static LIVE_TABLE* table = new LIVE_TABLE();
  return *table;
}

// Out arguments of method 34.
float s_outFloats[3];

bool IsDefault(const ANIM& anim) {
  return anim.GetFlagA() && !anim.GetFlagB() && anim.GetRepeatCount() == 1 && anim.GetSpeed() == 1.0f &&
         anim.GetEndFrame() == -1.0f && anim.GetFlagG() && !anim.GetFlagF() && anim.GetAnimation().IsNull();
}

void CallMethod(ANIM& anim, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  const int32_t number = SINT::ANIM_ABC::FIRST_METHOD + bytes[0] % (ANIM::METHOD_SET_STREAM_ANIMATION - SINT::ANIM_ABC::FIRST_METHOD + 1);
  alignas(8) uint8_t block[16] = {};
  std::memcpy(block, bytes.data() + 1, std::min<size_t>(bytes.size() - 1, sizeof(block)));
  if (number == ANIM::METHOD_SET_ANIMATION || number == ANIM::METHOD_SET_STREAM_ANIMATION) {
    const uint32_t word = Live().slots[block[0] % 4].GetWord();
    std::memcpy(block, &word, 4);
  }
  if (number == SINT::ANIM_ABC::METHOD_GET_FACTORS) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t word = (block[i] & 1) != 0 ? P32<float>(&s_outFloats[i]).Raw() : 0;
      std::memcpy(block + 4 * i, &word, 4);
    }
  }
  alignas(8) uint8_t result[16] = {};
  COM_INSTANCE self(&anim);
  anim.GetDescriptor()->CallMethod(number, &self, result, block);
  if (number == ANIM::METHOD_GET_ANIMATION) std::launder(reinterpret_cast<COM_INSTANCE*>(result))->~COM_INSTANCE();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  Live();
  std::vector<uint8_t> bytes(data + 1, data + size);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE reference;
  if (!reference.CreateNew(ANIM::CLASS_ID, VYN_STRING(""))) __builtin_trap();
  auto* anim = dynamic_cast<ANIM*>(reference.GetCommunicator(0));
  if (anim == nullptr) __builtin_trap();
  void* instance = static_cast<KCOM::COMMUNICATOR*>(anim);
  switch (data[0] % 7) {
    case 0:
      ANIM::ReadChunkV1(&stream, instance);
      if (bytes.size() < ANIM::CHUNK_V1_SIZE && !IsDefault(*anim)) __builtin_trap();
      break;
    case 1:
      ANIM::ReadChunkV2(&stream, instance);
      if (bytes.size() < ANIM::CHUNK_V2_SIZE && !IsDefault(*anim)) __builtin_trap();
      break;
    case 2:
      ANIM::ReadChunkV3(&stream, instance);
      if (bytes.size() < ANIM::CHUNK_V3_SIZE && !IsDefault(*anim)) __builtin_trap();
      break;
    case 3:
      if (anim->ReadSettings(stream) != (bytes.size() >= ANIM::SETTINGS_SIZE)) __builtin_trap();
      break;
    case 4: {
      TEST::IDLE_ACTION action(ACTION_ABC::KIND_ANIMATION, ACTION_ABC::GetClassDescriptor());
      ACTION_ABC::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(&action));
      if (bytes.size() < ACTION_ABC::CHUNK_SIZE && action.GetKind() != ACTION_ABC::KIND_ANIMATION) __builtin_trap();
      break;
    }
    case 5: {
      // Packed ids are never bound here: nothing they hold is released.
      SetComInstanceReleaseDisabled(true);
      {
        ANIM image(ANIM::GetClassDescriptor(), nullptr);
        VYN::FUZZ::DecodeStoredImage(image, ANIM::CLASS_ID, bytes);
        image.GetFlagA();
      }
      SetComInstanceReleaseDisabled(false);
      break;
    }
    default:
      for (size_t at = 0; at < bytes.size(); at += 17)
        CallMethod(*anim, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 17, bytes.size()))));
      break;
  }
  anim->GetPlayTimeMs();
  anim->GetFrameCount();
  anim->GetDurationSeconds();
  anim->IsFinished();
  KCORE::MEM_STREAM out(64);
  out.SetWriteMode(true);
  anim->WriteChunk(out);
  if (out.GetSize() != ANIM::CHUNK_V3_SIZE) __builtin_trap();
  anim->ReleaseReferences();
  return 0;
}
