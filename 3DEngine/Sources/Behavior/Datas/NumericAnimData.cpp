/*
 * Defines two animations that drive object attributes, one along a float curve and one along a
 * colour curve. The descriptors and image layouts at the top tie each class id to its constructor,
 * script methods, chunk readers and stored layout. A chunk is read into locals, moved into the
 * members once every part has been read, and the animation is then registered. ApplyCurrent
 * samples the curve at the present time and passes the value to the attribute code of the base
 * class. Both classes share one action table, so their method numbers mean the same thing.
 */
#include "3DEngine/Sources/Behavior/Datas/NumericAnimData.h"

#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

// Declared ahead because each descriptor takes the address of its init function, while that
// function's body names the descriptor as a template argument.
void InitNumericAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitColorAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_numericAnimDescriptor(VYN_STRING(""), NUMERIC_ANIM_DATA::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(NUMERIC_ANIM_DATA)),
                                                      &InitNumericAnimClass, VYN_STRING(""));
KCOM::COMMUNICATOR_DESCRIPTOR s_colorAnimDescriptor(VYN_STRING(""), COLOR_ANIM_DATA::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(COLOR_ANIM_DATA)),
                                                    &InitColorAnimClass, VYN_STRING(""));

// Ties the class id and the image size to the function that describes the fields, so IMAGE_SIZE
// and the offsets in BuildImageLayout have to change together.
const KCORE::REGISTERED_IMAGE_LAYOUT s_numericAnimImage(KCORE::IMAGE_FAMILY_CLASS, NUMERIC_ANIM_DATA::CLASS_ID,
                                                        NUMERIC_ANIM_DATA::IMAGE_SIZE, "NUMERIC_ANIM_DATA",
                                                        &NUMERIC_ANIM_DATA::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_colorAnimImage(KCORE::IMAGE_FAMILY_CLASS, COLOR_ANIM_DATA::CLASS_ID,
                                                      COLOR_ANIM_DATA::IMAGE_SIZE, "COLOR_ANIM_DATA",
                                                      &COLOR_ANIM_DATA::BuildImageLayout);

using ACTION = VALUE_ANIM_DATA::ACTION;

// Script methods from 16: the numeric animation's nine, of which the
// colour animation has the first eight.
constexpr ACTION ATTRIBUTE_ANIM_ACTIONS[] = {VALUE_ANIM_DATA::PLAY,        VALUE_ANIM_DATA::STOP,
                                             VALUE_ANIM_DATA::PLAY_BACKWARDS, VALUE_ANIM_DATA::APPLY_START,
                                             VALUE_ANIM_DATA::APPLY_END,   VALUE_ANIM_DATA::PAUSE,
                                             VALUE_ANIM_DATA::RESUME,      VALUE_ANIM_DATA::IS_PLAYING,
                                             VALUE_ANIM_DATA::SET_LOOP};

// The fold registers one method for each N, numbered 16 + N: a sequence of nine gives 16 to 24.
// The number is also a template argument, so each entry is a separate function.
template <typename T, int32_t... N>
void AddAttributeAnimMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &KCOM::CLASS_REGISTRATION::Method<T, 16 + N>), ...);
}

// The nine methods must agree with the upper bound of 24 in CallMethod and with the nine entries
// of the action table. The sequence of two registers chunk versions 0 and 1.
void InitNumericAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<NUMERIC_ANIM_DATA, &s_numericAnimDescriptor>(descriptor);
  AddAttributeAnimMethods<NUMERIC_ANIM_DATA>(descriptor, std::make_integer_sequence<int32_t, 9>());
  KCOM::CLASS_REGISTRATION::AddChunkReaders<NUMERIC_ANIM_DATA>(descriptor, "NUMERICANIMINFOS",
                                                               std::make_integer_sequence<int32_t, 2>());
}

void InitColorAnimClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<COLOR_ANIM_DATA, &s_colorAnimDescriptor>(descriptor);
  AddAttributeAnimMethods<COLOR_ANIM_DATA>(descriptor, std::make_integer_sequence<int32_t, 8>());
  KCOM::CLASS_REGISTRATION::AddChunkReaders<COLOR_ANIM_DATA>(descriptor, "COLORANIMINFOS",
                                                             std::make_integer_sequence<int32_t, 2>());
}

// Reads a key count, then that many keys of 20 bytes each. The count is checked against the bytes
// left before any key is read, so a damaged count cannot start a huge loop: 3 keys need 60 bytes.
// The product is taken in 64 bits because a large count times 20 would overflow 32. A count of 0
// succeeds and gives an empty curve.
bool ReadColorCurve(KCORE::IO_STREAM& stream, COLOR_KEYS& curve) {
  if (StreamBytesLeft(stream) < 4) return false;
  int32_t count = 0;
  stream.GetInt(count);
  if (count < 0 || int64_t(count) * 20 > StreamBytesLeft(stream)) return false;
  for (int32_t i = 0; i < count; ++i) {
    COLOR_KEY key;
    key.value.Read(stream);
    stream.GetFloat(key.time);
    ColorKeysAppend(curve, key);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- numeric

KCOM::COMMUNICATOR_DESCRIPTOR* NUMERIC_ANIM_DATA::GetClassDescriptor() { return &s_numericAnimDescriptor; }

NUMERIC_ANIM_DATA::NUMERIC_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ATTRIBUTE_ANIM_DATA(descriptor, handle, NUMERIC) {}

NUMERIC_ANIM_DATA::~NUMERIC_ANIM_DATA() = default;

void NUMERIC_ANIM_DATA::ApplyCurrent() {
  float value = Evaluate(GetTime());
  ApplyToAttributes(&value, GetFloatType(), false);
}

// Only the position where the key search starts is copied, not the keys. An object of another
// class is left as it is.
void NUMERIC_ANIM_DATA::CopySearchStartsTo(VALUE_ANIM_DATA& other) const {
  if (auto* copy = dynamic_cast<NUMERIC_ANIM_DATA*>(&other)) copy->m_curve.searchStart = m_curve.searchStart;
}

// Numbers map to the table by subtracting 16: 16 is PLAY at index 0 and 24 is SET_LOOP at index 8.
// Other numbers return with the result untouched.
void NUMERIC_ANIM_DATA::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number < 16 || number > 24) return;
  CallAction(ATTRIBUTE_ANIM_ACTIONS[number - 16], arguments, result);
}

void NUMERIC_ANIM_DATA::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Everything is read aside first: a chunk that does not hold what it
  // announces changes nothing.
  TIMED_KEYS curve;
  TARGET_LIST list;
  // These starting values are what SetPlayTail receives for anything the tail reader does not fill
  // in; playing starts from the present state.
  int32_t mode = 0;
  bool loop = true, playing = IsPlaying();
  // The calls run in stream order, curve, targets, then play tail, and the first failure stops the
  // rest.
  if (!TimedKeysRead(stream, curve) || !ReadTargetList(stream, list) ||
      !ReadPlayTail(stream, version >= 1, mode, loop, playing))
    return LogRefused("NUMERIC_ANIM_DATA", version);
  // Nothing can be refused from here on. Registration comes last, once the curve, targets and play
  // state are all in place.
  m_curve = std::move(curve);
  SetTargetList(std::move(list));
  SetPlayTail(mode, loop, playing);
  Register();
}

void NUMERIC_ANIM_DATA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<NUMERIC_ANIM_DATA>;
  layout.AddField(F::VTable(0));
  // The curve takes 40 bytes, from 20 up to the target vector at 60. AddTargetFields gets two
  // offsets because the target count, at 96, is stored apart from its vector, after the attribute
  // names and indices.
  layout.AddField(F::Embedded<&NUMERIC_ANIM_DATA::m_curve, &TimedKeysImageLayout>(20));
  AddTargetFields(layout, 60, 96);
  AddAttributeFields(layout, 72);
  AddPlayStateFields(layout, 100);
}

// ---------------------------------------------------------------- colour

KCOM::COMMUNICATOR_DESCRIPTOR* COLOR_ANIM_DATA::GetClassDescriptor() { return &s_colorAnimDescriptor; }

COLOR_ANIM_DATA::COLOR_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ATTRIBUTE_ANIM_DATA(descriptor, handle, COLOUR) {}

COLOR_ANIM_DATA::~COLOR_ANIM_DATA() = default;

void COLOR_ANIM_DATA::ApplyCurrent() {
  COLOR value;
  Evaluate(value, GetTime());
  ApplyToAttributes(&value, GetColorType(), true);
}

void COLOR_ANIM_DATA::CopySearchStartsTo(VALUE_ANIM_DATA& other) const {
  if (auto* copy = dynamic_cast<COLOR_ANIM_DATA*>(&other)) copy->m_curve.searchStart = m_curve.searchStart;
}

void COLOR_ANIM_DATA::CallMethod(int32_t number, const void* arguments, void* result) {
  // The bound is one lower than for the numeric animation: 23 is IS_PLAYING, and 24, SET_LOOP, is
  // ignored here.
  if (number < 16 || number > 23) return;
  CallAction(ATTRIBUTE_ANIM_ACTIONS[number - 16], arguments, result);
}

// Follows the same read-aside order as the numeric chunk. A chunk with 0 keys is valid: it still
// replaces the curve, the targets and the play state, and only the registration is skipped.
void COLOR_ANIM_DATA::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  COLOR_KEYS curve;
  TARGET_LIST list;
  int32_t mode = 0;
  bool loop = true, playing = IsPlaying();
  if (!ReadColorCurve(stream, curve) || !ReadTargetList(stream, list) ||
      !ReadPlayTail(stream, version >= 1, mode, loop, playing))
    return LogRefused("COLOR_ANIM_DATA", version);
  m_curve = std::move(curve);
  SetTargetList(std::move(list));
  SetPlayTail(mode, loop, playing);
  // An animation without keys has nothing to play: it stays out of the
  // manager.
  if (!m_curve.keys.empty()) Register();
}

void COLOR_ANIM_DATA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<COLOR_ANIM_DATA>;
  // The offsets equal those of the numeric animation, since both curves take 40 bytes in the
  // image; only the curve's own layout function differs.
  layout.AddField(F::VTable(0));
  layout.AddField(F::Embedded<&COLOR_ANIM_DATA::m_curve, &ColorKeysImageLayout>(20));
  AddTargetFields(layout, 60, 96);
  AddAttributeFields(layout, 72);
  AddPlayStateFields(layout, 100);
}

}  // namespace VYN::M3D
