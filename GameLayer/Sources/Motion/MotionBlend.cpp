/*
 * Gives access to the windows of a possible transition and converts them to and from stored
 * images. The indexed getters and setters all rest on the bounds check in GetWindow. On the image
 * side, OwnedRecordsField calls the helpers in a fixed order: enter, resolve the slots, take one
 * record per slot, leave. Their budget and depth are kept per thread, and the depth must return to
 * 0, or the next decode starts without a full budget.
 */
#include "GameLayer/Sources/Motion/MotionBlend.h"

#include "GameLayer/Sources/Motion/MotionBlendImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Records one decode of an outer image may make.
constexpr uint32_t kRecordBudget = 1u << 16;

thread_local uint32_t t_recordsLeft = kRecordBudget;
thread_local int32_t t_recordDepth = 0;

void BuildBlendWindowLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOTION_BLEND_WINDOW>;
  layout.AddField(FIELDS::Value<&MOTION_BLEND_WINDOW::sourcePhaseFrom>(0));
  layout.AddField(FIELDS::Value<&MOTION_BLEND_WINDOW::sourcePhaseTo>(4));
  layout.AddField(FIELDS::Value<&MOTION_BLEND_WINDOW::targetPhaseFrom>(8));
  layout.AddField(FIELDS::Value<&MOTION_BLEND_WINDOW::targetPhaseTo>(12));
  layout.AddField(FIELDS::Value<&MOTION_BLEND_WINDOW::blendLength>(16));
  // Only a stored byte of 1 counts as set: 1 gives 1, while 2 or 255 gives 0.
  layout.AddField(KCORE::IMAGE_FIELD{20, 1, KCORE::IMAGE_FIELD_KIND::VALUE,
                                     [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
                                       static_cast<MOTION_BLEND_WINDOW*>(live)->startFlag = source[0] == 1 ? 1 : 0;
                                     },
                                     [](const void* live, uint8_t* destination, uint32_t,
                                        KCORE::IMAGE_ENCODE_CONTEXT*) {
                                       destination[0] = static_cast<const MOTION_BLEND_WINDOW*>(live)->startFlag;
                                     }});
}

}  // namespace

// ---------------------------------------------------------------- image helpers

namespace MOTION_IMAGE {

// The depth is tested before it goes up, so a first call sees 0 and refills the budget, while a
// call made inside it sees 1 or more and leaves the budget as spent so far.
bool EnterRecordDecode() {
  if (t_recordDepth++ == 0) {
    t_recordsLeft = kRecordBudget;
    return true;
  }
  return false;
}

// Runs once for each EnterRecordDecode, also after a loop that broke off early. The argument is
// not used, since the depth alone decides who is outermost.
void LeaveRecordDecode(bool) { --t_recordDepth; }

// The caller takes a record before it decodes one, so a slot that leads nowhere costs budget as
// well. With 65536 spent, the next call warns and the caller's loop ends.
bool TakeRecord() {
  if (t_recordsLeft == 0) {
    LogWarning("motion kit image: more than %u records; the rest are passed over", kRecordBudget);
    return false;
  }
  --t_recordsLeft;
  return true;
}

const uint8_t* ResolveRecordSlots(const uint8_t* words, const char* name, uint32_t& count,
                                  KCORE::IMAGE_DECODE_CONTEXT* context) {
  count = 0;
  uint32_t w[3];
  std::memcpy(w, words, sizeof(w));
  if (w[0] == 0 && w[1] == 0) return nullptr;
  // The test for an end below the begin has to come before the subtraction, which is unsigned and
  // would wrap. {0x100, 0x10C, 0x110} passes: 12 bytes, hence 3 slots.
  if (context == nullptr || w[0] == 0 || w[1] < w[0] || (w[1] - w[0]) % 4 != 0 || w[2] < w[1]) {
    LogWarning("IMAGE_LAYOUT %s: a vector of records {0x%08X, 0x%08X, 0x%08X} makes no sense", name, w[0], w[1], w[2]);
    return nullptr;
  }
  const uint8_t* slots = context->ResolveBlock(w[0], w[1] - w[0]);
  if (slots != nullptr) count = (w[1] - w[0]) / 4;
  return slots;
}

void EncodeRecordSlots(uint8_t* destination, const std::vector<uint32_t>& slots, KCORE::IMAGE_ENCODE_CONTEXT* context) {
  uint32_t words[3] = {0, 0, 0};
  // An empty vector is written as three zero words, the form ResolveRecordSlots takes as empty
  // without a warning. Otherwise the capacity word repeats the end, so it never lies below it,
  // which the reader would refuse.
  if (!slots.empty() && context != nullptr) {
    context->EncodeSlotRange(slots.data(), static_cast<uint32_t>(slots.size()), words[0], words[1]);
    words[2] = words[1];
  }
  std::memcpy(destination, words, sizeof(words));
}

}  // namespace MOTION_IMAGE

// ---------------------------------------------------------------- window

const KCORE::IMAGE_LAYOUT& MOTION_BLEND_WINDOW::GetImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT built(0, IMAGE_SIZE, "MOTION_BLEND_WINDOW");
    BuildBlendWindowLayout(built);
    return built;
  }();
  return layout;
}

// ---------------------------------------------------------------- blender info

MOTION_BLEND_WINDOW* MOTION_BLENDER_INFO::GetWindow(int32_t i) const {
  // The const of the info covers only the pointers, so the window returned can be changed; the
  // setters below depend on that. The pointer is borrowed and dies with RemoveWindow or with the
  // info.
  if (i < 0 || i >= GetWindowCount()) return nullptr;
  return m_windows[static_cast<size_t>(i)].get();
}

void MOTION_BLENDER_INFO::RemoveWindow(int32_t i) {
  // Erasing destroys the window. A kit's list of open windows holds an info with a window index,
  // so indexes gathered before the removal may name another window or none.
  if (i < 0 || i >= GetWindowCount()) return;
  m_windows.erase(m_windows.begin() + i);
}

float MOTION_BLENDER_INFO::GetSourceStart(int32_t i) const {
  const MOTION_BLEND_WINDOW* w = GetWindow(i);
  return w != nullptr ? w->sourcePhaseFrom : 0.0f;
}
float MOTION_BLENDER_INFO::GetSourceEnd(int32_t i) const {
  const MOTION_BLEND_WINDOW* w = GetWindow(i);
  return w != nullptr ? w->sourcePhaseTo : 0.0f;
}
float MOTION_BLENDER_INFO::GetTargetStart(int32_t i) const {
  const MOTION_BLEND_WINDOW* w = GetWindow(i);
  return w != nullptr ? w->targetPhaseFrom : 0.0f;
}
float MOTION_BLENDER_INFO::GetTargetEnd(int32_t i) const {
  const MOTION_BLEND_WINDOW* w = GetWindow(i);
  return w != nullptr ? w->targetPhaseTo : 0.0f;
}
void MOTION_BLENDER_INFO::SetSourceStart(int32_t i, float value) {
  if (MOTION_BLEND_WINDOW* w = GetWindow(i)) w->sourcePhaseFrom = value;
}
void MOTION_BLENDER_INFO::SetSourceEnd(int32_t i, float value) {
  if (MOTION_BLEND_WINDOW* w = GetWindow(i)) w->sourcePhaseTo = value;
}
void MOTION_BLENDER_INFO::SetTargetStart(int32_t i, float value) {
  if (MOTION_BLEND_WINDOW* w = GetWindow(i)) w->targetPhaseFrom = value;
}
void MOTION_BLENDER_INFO::SetTargetEnd(int32_t i, float value) {
  if (MOTION_BLEND_WINDOW* w = GetWindow(i)) w->targetPhaseTo = value;
}
float MOTION_BLENDER_INFO::GetSourceLength(int32_t i) const { return GetSourceEnd(i) - GetSourceStart(i); }
float MOTION_BLENDER_INFO::GetTargetLength(int32_t i) const { return GetTargetEnd(i) - GetTargetStart(i); }
int32_t MOTION_BLENDER_INFO::GetBlendLength(int32_t i) const {
  const MOTION_BLEND_WINDOW* w = GetWindow(i);
  return w != nullptr ? w->blendLength : 0;
}
void MOTION_BLENDER_INFO::SetBlendLength(int32_t i, int32_t length) {
  if (MOTION_BLEND_WINDOW* w = GetWindow(i)) w->blendLength = length;
}
uint8_t MOTION_BLENDER_INFO::GetWindowFlag(int32_t i) const {
  const MOTION_BLEND_WINDOW* w = GetWindow(i);
  return w != nullptr ? w->startFlag : 0;
}
void MOTION_BLENDER_INFO::SetWindowFlag(int32_t i, uint8_t flag) {
  if (MOTION_BLEND_WINDOW* w = GetWindow(i)) w->startFlag = flag;
}

const KCORE::IMAGE_LAYOUT& MOTION_BLENDER_INFO::GetImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<MOTION_BLENDER_INFO>;
    KCORE::IMAGE_LAYOUT built(0, IMAGE_SIZE, "MOTION_BLENDER_INFO");
    built.AddField(FIELDS::Value<&MOTION_BLENDER_INFO::m_sourceIndex>(SOURCE_OFFSET));
    built.AddField(FIELDS::Value<&MOTION_BLENDER_INFO::m_targetIndex>(TARGET_OFFSET));
    built.AddField(OwnedRecordsField<MOTION_BLENDER_INFO, MOTION_BLEND_WINDOW, &MOTION_BLENDER_INFO::m_windows,
                                     &MOTION_BLEND_WINDOW::GetImageLayout>(WINDOWS_OFFSET));
    return built;
  }();
  return layout;
}

}  // namespace VYN::SINT
