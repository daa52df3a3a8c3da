// Fuzzes the value animations: the chunks "TEXTUREANIMINFOS" 0 to 2,
// "NUMERICANIMINFOS" 0, 1 and "COLORANIMINFOS" 0, 1, and the stored images
// of the three classes (decoded through their layouts, slots resolved to
// blocks of the input itself). The first byte picks the class, the form and
// the version. Whatever the bytes, a reader stays inside them and never
// holds more keys or targets than the data could describe, and the curves
// then evaluate in every mode and the animation plays forwards and
// backwards without reading outside its keys. An image's targets are bound
// first, as the databank does before anything plays.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/NumericAnimData.h"
#include "3DEngine/Sources/Behavior/Datas/TextureAnimData.h"
#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

void Play(VALUE_ANIM_DATA& animation) {
  animation.Play();
  for (float dt : {16.0f, 250.0f, 1e6f}) animation.Update(dt);
  animation.PlayBackwards();
  for (float dt : {16.0f, 250.0f, 1e6f}) animation.Update(dt);
  animation.Stop();
  animation.CallAction(VALUE_ANIM_DATA::APPLY_END, nullptr, nullptr);
}

template <typename CURVE, typename EVALUATE>
void EvaluateAll(CURVE& curve, EVALUATE evaluate) {
  const float end = curve.keys.empty() ? 0.0f : curve.keys.back().time;
  for (int32_t mode = 0; mode < 5; ++mode)
    for (float t : {-1.0f, 0.0f, end * 0.5f, end, end + 1.0f}) evaluate(curve, t, mode);
}

void CheckTexture(TEXTURE_ANIM_DATA& animation, size_t size) {
  size_t keys = 0;
  for (int32_t i = 0; i < TEXTURE_ANIM_DATA::CHANNEL_COUNT; ++i) keys += animation.GetChannel(i).keys.size();
  if (keys * 8 + animation.GetTargets().size() * 8 > size) __builtin_trap();
  for (int32_t i = 0; i < TEXTURE_ANIM_DATA::CHANNEL_COUNT; ++i)
    EvaluateAll(animation.GetChannel(i), [](TIMED_KEYS& c, float t, int32_t m) { TimedKeysEvaluateMode(c, t, m); });
  Play(animation);
}

void CheckNumeric(NUMERIC_ANIM_DATA& animation, size_t size) {
  if (animation.GetCurve().keys.size() * 8 + animation.GetTargets().size() * 16 > size) __builtin_trap();
  // A chunk gives each target its name; an image's vectors are decoded
  // apart and may differ in length, which the animation tolerates.
  if (size < (1u << 20) && animation.GetAttributeNames().size() != animation.GetTargets().size()) __builtin_trap();
  EvaluateAll(animation.GetCurve(), [](TIMED_KEYS& c, float t, int32_t m) { TimedKeysEvaluateMode(c, t, m); });
  Play(animation);
}

void CheckColour(COLOR_ANIM_DATA& animation, size_t size) {
  if (animation.GetCurve().keys.size() * 20 + animation.GetTargets().size() * 16 > size) __builtin_trap();
  EvaluateAll(animation.GetCurve(), [](COLOR_KEYS& c, float t, int32_t m) { ColorKeysEvaluateMode(c, t, m); });
  Play(animation);
}

template <typename T>
void ReadChunk(T& animation, std::vector<uint8_t>& body, int32_t version) {
  KCORE::MEM_STREAM stream(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  animation.ReadChunk(stream, version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  // Packed ids from images are never bound here: nothing they hold is
  // released.
  SetComInstanceReleaseDisabled(true);
  const int32_t pick = data[0] % 10;
  if (pick <= 2 || pick == 7) {
    TEXTURE_ANIM_DATA animation(TEXTURE_ANIM_DATA::GetClassDescriptor(), nullptr);
    if (pick == 7) {
      FUZZ::DecodeStoredImage(animation, TEXTURE_ANIM_DATA::CLASS_ID, body);
      animation.InstanciateReferences(0);
    }
    else ReadChunk(animation, body, pick);
    CheckTexture(animation, pick == 7 ? 1u << 20 : body.size());
  } else if (pick <= 4 || pick == 8) {
    NUMERIC_ANIM_DATA animation(NUMERIC_ANIM_DATA::GetClassDescriptor(), nullptr);
    if (pick == 8) {
      FUZZ::DecodeStoredImage(animation, NUMERIC_ANIM_DATA::CLASS_ID, body);
      animation.InstanciateReferences(0);
    }
    else ReadChunk(animation, body, pick - 3);
    CheckNumeric(animation, pick == 8 ? 1u << 20 : body.size());
  } else {
    COLOR_ANIM_DATA animation(COLOR_ANIM_DATA::GetClassDescriptor(), nullptr);
    if (pick == 9) {
      FUZZ::DecodeStoredImage(animation, COLOR_ANIM_DATA::CLASS_ID, body);
      animation.InstanciateReferences(0);
    }
    else ReadChunk(animation, body, pick - 5);
    CheckColour(animation, pick == 9 ? 1u << 20 : body.size());
  }
  SetComInstanceReleaseDisabled(false);
  return 0;
}
