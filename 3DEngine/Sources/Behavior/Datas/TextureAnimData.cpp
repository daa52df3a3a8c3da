/*
 * Animates the texture matrix of materials from five key curves. On each application the curves
 * are evaluated at the current time, combined into one matrix and set on every target that is a
 * material. Targets arrive through AddTarget or a chunk, and both ways pass through KeepMaterial,
 * which blanks foreign objects but keeps their slots. The remaining code registers the class with
 * its script methods and chunk readers, and maps the live object onto its stored image.
 */
#include "3DEngine/Sources/Behavior/Datas/TextureAnimData.h"

#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor needs its address, while its body in turn names the
// descriptor.
void InitTextureAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_textureAnimDescriptor(VYN_STRING(""), TEXTURE_ANIM_DATA::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(TEXTURE_ANIM_DATA)),
                                                      &InitTextureAnimClass, VYN_STRING(""));

const KCORE::REGISTERED_IMAGE_LAYOUT s_textureAnimImage(KCORE::IMAGE_FAMILY_CLASS, TEXTURE_ANIM_DATA::CLASS_ID,
                                                        TEXTURE_ANIM_DATA::IMAGE_SIZE, "TEXTURE_ANIM_DATA",
                                                        &TEXTURE_ANIM_DATA::BuildImageLayout);

// Script methods 16 to 24.
constexpr VALUE_ANIM_DATA::ACTION TEXTURE_ANIM_ACTIONS[] = {
    VALUE_ANIM_DATA::PLAY,      VALUE_ANIM_DATA::STOP,     VALUE_ANIM_DATA::PLAY_BACKWARDS,
    VALUE_ANIM_DATA::APPLY_START, VALUE_ANIM_DATA::APPLY_END, VALUE_ANIM_DATA::SET_LOOP,
    VALUE_ANIM_DATA::PAUSE,     VALUE_ANIM_DATA::RESUME,   VALUE_ANIM_DATA::IS_PLAYING};

// N runs from 0 to 8 and is also the index CallMethod uses in TEXTURE_ANIM_ACTIONS. A new action
// therefore needs the table, the sequence length in InitTextureAnimClass and the bounds in
// CallMethod changed together.
template <int32_t... N>
void AddTextureAnimMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &KCOM::CLASS_REGISTRATION::Method<TEXTURE_ANIM_DATA, 16 + N>), ...);
}

void InitTextureAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TEXTURE_ANIM_DATA, &s_textureAnimDescriptor>(descriptor);
  AddTextureAnimMethods(descriptor, std::make_integer_sequence<int32_t, 9>());
  // One reader for each chunk version from 0 to 2; a further version needs a longer sequence here
  // besides its branch in ReadChunk.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<TEXTURE_ANIM_DATA>(descriptor, "TEXTUREANIMINFOS",
                                                               std::make_integer_sequence<int32_t, 3>());
}

// Translation by (x, y) of texture coordinates (u, v, 1).
MATRIX TextureTranslation(float x, float y) {
  MATRIX t = MATRIX::IDENTITY;
  t.m[2][0] = x;
  t.m[2][1] = y;
  return t;
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* TEXTURE_ANIM_DATA::GetClassDescriptor() { return &s_textureAnimDescriptor; }

TEXTURE_ANIM_DATA::TEXTURE_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : VALUE_ANIM_DATA(descriptor, handle, TEXTURE, false) {}

TEXTURE_ANIM_DATA::~TEXTURE_ANIM_DATA() = default;

// Not const, because evaluating a curve moves the search start cached in it.
float TEXTURE_ANIM_DATA::EvaluateChannel(float time, int32_t channel) {
  if (channel < 0 || channel >= CHANNEL_COUNT) return 0.0f;
  return TimedKeysEvaluateMode(m_channels[channel], time, GetMode());
}

// With row vectors the factors act from left to right: move the pivot to the origin, turn, scale,
// move back, then offset. V runs the other way, hence the opposite signs, and the fixed point is
// (pu, -pv). With pivot U 0.5, scale 2 and no turn or offset, u = 1 becomes 0.5, then 1, then 1.5,
// while u = 0.5 stays put.
void TEXTURE_ANIM_DATA::ComputeMatrix(float time, MATRIX& out) {
  const float angle = EvaluateChannel(time, ROTATION);
  // A scale curve without keys evaluates to 0, not 1, which collapses that coordinate, so both
  // scale curves need keys for the texture to keep its extent.
  const float su = EvaluateChannel(time, SCALE_U), sv = EvaluateChannel(time, SCALE_V);
  const float ou = EvaluateChannel(time, OFFSET_U), ov = EvaluateChannel(time, OFFSET_V);
  const bool pivot = m_pivotU != 0.0f || m_pivotV != 0.0f;
  MATRIX rotation = MATRIX::IDENTITY;
  // Degrees to radians, pi / 180.
  rotation.SetRotationZ(angle * 0.01745329f);
  MATRIX scale = MATRIX::IDENTITY;
  scale.m[0][0] = su;
  scale.m[1][1] = sv;
  out = MATRIX::IDENTITY;
  if (pivot) out.SetMul3x3(TextureTranslation(-m_pivotU, m_pivotV), rotation);
  else out.SetMul3x3(out, rotation);
  // From here out is operand and destination at once, so SetMul3x3 has to accept that.
  out.SetMul3x3(out, scale);
  if (pivot) out.SetMul3x3(out, TextureTranslation(m_pivotU, -m_pivotV));
  out.SetMul3x3(out, TextureTranslation(ou, -ov));
}

void TEXTURE_ANIM_DATA::ApplyCurrent() {
  MATRIX matrix;
  // Computed once before the loop, so all targets share one matrix even in random mode, where
  // every evaluation may draw a new value.
  ComputeMatrix(GetTime(), matrix);
  for (COM_INSTANCE& target : m_targets) {
    // Empty slots are normal here: they stand for targets that KeepMaterial has blanked.
    if (target.IsNull()) continue;
    if (auto* material = dynamic_cast<MATERIAL_ABC*>(target.GetCommunicator(0))) {
      material->SetTextureMatrix(matrix);
      material->EnableTextureMatrix(true);
    }
  }
}

void TEXTURE_ANIM_DATA::CopySearchStartsTo(VALUE_ANIM_DATA& other) const {
  auto* copy = dynamic_cast<TEXTURE_ANIM_DATA*>(&other);
  if (copy == nullptr) return;
  // Only the cached search positions pass to the other animation, not the keys; a receiver of
  // another class is left untouched.
  for (int32_t i = 0; i < CHANNEL_COUNT; ++i) copy->m_channels[i].searchStart = m_channels[i].searchStart;
}

void TEXTURE_ANIM_DATA::KeepMaterial(COM_INSTANCE& target) {
  // A null target passes without a warning.
  if (target.IsNull() || IsReferenceOfClass(target, MATERIAL_ABC::CLASS_ID)) return;
  if (!m_foreignLogged) {
    m_foreignLogged = true;
    LogWarning("TEXTURE_ANIM_DATA : a target of class %d is not a material; it is ignored",
               target.GetHandle() != nullptr ? target.GetHandle()->GetClassId() : -1);
  }
  // Blanked rather than removed, so the positions of the other targets and the count stay as
  // announced.
  target.Clear();
}

void TEXTURE_ANIM_DATA::AddTarget(const COM_INSTANCE& target) {
  COM_INSTANCE kept(target);
  KeepMaterial(kept);
  m_targets.push_back(kept);
  // The count mirrors the size of m_targets and has its own place in the stored image, so whatever
  // changes one must change the other, as ReadChunk does.
  ++m_targetCount;
}

void TEXTURE_ANIM_DATA::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number < 16 || number > 24) return;
  // Number 18, for example, gives index 2, PLAY_BACKWARDS.
  CallAction(TEXTURE_ANIM_ACTIONS[number - 16], arguments, result);
}

void TEXTURE_ANIM_DATA::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Everything is read aside first: a chunk that does not hold what it
  // announces changes nothing.
  TIMED_KEYS channels[CHANNEL_COUNT];
  // The curves lie in the chunk in the order of the CHANNEL enum.
  for (TIMED_KEYS& channel : channels) {
    if (!TimedKeysRead(stream, channel)) return LogRefused("TEXTURE_ANIM_DATA", version);
  }
  if (StreamBytesLeft(stream) < 4) return LogRefused("TEXTURE_ANIM_DATA", version);
  int32_t count = 0;
  stream.GetInt(count);
  // Each target needs at least 8 bytes, so a huge count is turned down before the vector is
  // allocated. The product is taken in 64 bits because count * 8 could overflow an int32_t.
  if (count < 0 || int64_t(count) * 8 > StreamBytesLeft(stream)) return LogRefused("TEXTURE_ANIM_DATA", version);
  std::vector<COM_INSTANCE> targets(static_cast<size_t>(count));
  for (COM_INSTANCE& target : targets) {
    ReadComInstance(stream, target);
    KeepMaterial(target);
  }
  float pivotU = 0.0f, pivotV = 0.0f;
  if (version >= 2) {
    if (StreamBytesLeft(stream) < 8) return LogRefused("TEXTURE_ANIM_DATA", version);
    stream.GetFloat(pivotU);
    stream.GetFloat(pivotV);
  }
  int32_t mode = 0;
  bool loop = false, playing = IsPlaying();
  if (!ReadPlayTail(stream, version >= 1, mode, loop, playing)) return LogRefused("TEXTURE_ANIM_DATA", version);

  // No refusal can happen from here on, so the object takes over all the values together.
  for (int32_t i = 0; i < CHANNEL_COUNT; ++i) m_channels[i] = std::move(channels[i]);
  m_targets = std::move(targets);
  m_targetCount = count;
  // Chunks before version 2 carry no pivot and leave the present one as it is.
  if (version >= 2) SetPivot(pivotU, pivotV);
  SetPlayTail(mode, loop, playing);
  Register();
}

// ---------------------------------------------------------------- image

template <int32_t I>
void TEXTURE_ANIM_DATA::AddChannelField(KCORE::IMAGE_LAYOUT& layout) {
  // The index is a template parameter so that the two lambdas need no capture. Channel 3 starts at
  // 20 + 120 = 140, and the fifth curve ends at 220, where the pivot begins.
  layout.AddField(KCORE::IMAGE_FIELD{
      20 + 40 * I, 40, KCORE::IMAGE_FIELD_KIND::VALUE,
      [](void* live, const uint8_t* source, uint32_t width, KCORE::IMAGE_DECODE_CONTEXT* context) {
        TimedKeysImageLayout().Decode(&static_cast<TEXTURE_ANIM_DATA*>(live)->m_channels[I], source, width, context);
      },
      [](const void* live, uint8_t* destination, uint32_t width, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        TimedKeysImageLayout().Encode(&static_cast<const TEXTURE_ANIM_DATA*>(live)->m_channels[I], destination, width,
                                      context);
      },
      &TimedKeysImageLayout()});
}

void TEXTURE_ANIM_DATA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<TEXTURE_ANIM_DATA>;
  layout.AddField(F::VTable(0));
  AddChannelField<0>(layout);
  AddChannelField<1>(layout);
  AddChannelField<2>(layout);
  AddChannelField<3>(layout);
  AddChannelField<4>(layout);
  layout.AddField(F::Value<&TEXTURE_ANIM_DATA::m_pivotU>(220));
  layout.AddField(F::Value<&TEXTURE_ANIM_DATA::m_pivotV>(224));
  // The target vector fills the 12 bytes from 228 to 239 and the count the 4 bytes before the play
  // state at 244.
  AddTargetFields(layout, 228, 240);
  AddPlayStateFields(layout, 244);
}

}  // namespace VYN::M3D
