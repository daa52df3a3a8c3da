/*
 * Blurs a viewport for a limited time, with strength and offsets that change along the way. Script
 * calls or a data chunk fill in the settings; Start sends the start values to the viewport, and
 * each Update adds the time step to m_elapsed, has ComputeFrame work out the values for that
 * moment and hands them to Apply. Once the duration is reached, Update calls Stop, which ends the
 * run. The viewport is looked up afresh from m_viewport at each of these steps, so it may
 * disappear in mid-run. A static descriptor and a static image layout make the class known to the
 * object system.
 */
#include "GameLayer/Sources/ScriptFx/MotionBlurFx.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Seven values of four bytes: one kind, two amounts and four offsets, 7 * 4 = 28.
constexpr int64_t kMotionBlurChunkBytes = 28;

// One letter per argument, in the order MotionBlurMethod reads them: "ff" for method 21 matches
// two Float calls, "r" for 19 matches Handle. Change an entry together with its case in the
// switch.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE MOTION_BLUR_METHODS[] = {
    {16, "", '-'},  {17, "", '-'},   {18, "i", '-'},  {19, "r", '-'},
    {20, "i", '-'}, {21, "ff", '-'}, {22, "ii", '-'}, {23, "ii", '-'},
};

// Declared ahead because the descriptor below takes its address.
void InitMotionBlurFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_motionBlurFxDescriptor(VYN_STRING(""), MOTION_BLUR_FX::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(MOTION_BLUR_FX)),
                                                       &InitMotionBlurFxClass, VYN_STRING(""),
                                                       SCRIPT_FX_ABC::GetClassDescriptor());

// Nothing refers to this object by name; constructing it at program start is its whole use.
const KCORE::REGISTERED_IMAGE_LAYOUT s_motionBlurFxImage(KCORE::IMAGE_FAMILY_CLASS, MOTION_BLUR_FX::CLASS_ID,
                                                         MOTION_BLUR_FX::IMAGE_SIZE, "MOTION_BLUR_FX",
                                                         &MOTION_BLUR_FX::BuildImageLayout);

// Builds the effect in memory supplied by the caller and allocates nothing itself; the arguments
// pointer is the object's own handle.
int32_t ConstructMotionBlurFx(void* self, void*, void* arguments) {
  new (self) MOTION_BLUR_FX(&s_motionBlurFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Goes from void* to the base type first, so that the cast down to the effect can adjust the
// address. Only the destructor runs; the memory stays with the caller.
int32_t DestructMotionBlurFx(void* self, void*, void*) {
  static_cast<MOTION_BLUR_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~MOTION_BLUR_FX();
  return 0;
}

// Here self points to a reference, not to the effect. The null test has to precede the
// dereference, and callers must be ready for a null result.
MOTION_BLUR_FX* MotionBlurOf(void* self) {
  if (self == nullptr) return nullptr;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return MOTION_BLUR_FX::From(reference);
}

// Common body of the five script methods. It returns 0 in every case, also when there is no effect
// or the number is unknown, so a script cannot tell from the result whether anything changed.
int32_t MotionBlurMethod(void* self, int32_t number, void* arguments) {
  MOTION_BLUR_FX* effect = MotionBlurOf(self);
  if (effect == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case MOTION_BLUR_FX::METHOD_SET_VIEWPORT: {
      COM_HANDLE* handle = in.Handle();
      if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) {
        // No usable handle means "no viewport": the reference is emptied. An object of the wrong
        // class, tested below, leaves the former viewport in place instead.
        effect->SetViewport(COM_INSTANCE());
        break;
      }
      const KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
      if (descriptor == nullptr || !descriptor->IsKindOf(SCRIPT_VIEWPORT::CLASS_ID)) {
        LogWarning("MOTION_BLUR_FX, method 19 : the object (class %d) is no script viewport; nothing changes",
                   descriptor != nullptr ? descriptor->GetClassId() : 0);
        break;
      }
      effect->SetViewport(COM_INSTANCE(handle));
      break;
    }
    case MOTION_BLUR_FX::METHOD_SET_BLUR_KIND:
      effect->SetBlurKind(in.Int());
      break;
    case MOTION_BLUR_FX::METHOD_SET_AMOUNTS: {
      // Read into named locals because C++ does not fix the order in which call arguments are
      // evaluated; reading inside the call could swap start and end.
      const float start = in.Float();
      const float end = in.Float();
      effect->SetAmounts(start, end);
      break;
    }
    case MOTION_BLUR_FX::METHOD_SET_HORIZONTAL_OFFSETS: {
      const int32_t start = in.Int();
      const int32_t end = in.Int();
      effect->SetHorizontalOffsets(start, end);
      break;
    }
    case MOTION_BLUR_FX::METHOD_SET_VERTICAL_OFFSETS: {
      const int32_t start = in.Int();
      const int32_t end = in.Int();
      effect->SetVerticalOffsets(start, end);
      break;
    }
    default:
      break;
  }
  return 0;
}

// The registered callbacks receive no method number, so each number gets its own instantiation
// that carries it as a template argument.
template <int32_t Number>
int32_t MotionBlurMethodOf(void* self, void*, void* arguments) {
  return MotionBlurMethod(self, Number, arguments);
}

// A further script method needs a line here, a case in MotionBlurMethod and an entry in
// MOTION_BLUR_METHODS.
void InitMotionBlurFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructMotionBlurFx, &DestructMotionBlurFx);
  KSERV::AddScriptMethod(descriptor, MOTION_BLUR_FX::METHOD_SET_VIEWPORT,
                         &MotionBlurMethodOf<MOTION_BLUR_FX::METHOD_SET_VIEWPORT>);
  KSERV::AddScriptMethod(descriptor, MOTION_BLUR_FX::METHOD_SET_BLUR_KIND,
                         &MotionBlurMethodOf<MOTION_BLUR_FX::METHOD_SET_BLUR_KIND>);
  KSERV::AddScriptMethod(descriptor, MOTION_BLUR_FX::METHOD_SET_AMOUNTS,
                         &MotionBlurMethodOf<MOTION_BLUR_FX::METHOD_SET_AMOUNTS>);
  KSERV::AddScriptMethod(descriptor, MOTION_BLUR_FX::METHOD_SET_HORIZONTAL_OFFSETS,
                         &MotionBlurMethodOf<MOTION_BLUR_FX::METHOD_SET_HORIZONTAL_OFFSETS>);
  KSERV::AddScriptMethod(descriptor, MOTION_BLUR_FX::METHOD_SET_VERTICAL_OFFSETS,
                         &MotionBlurMethodOf<MOTION_BLUR_FX::METHOD_SET_VERTICAL_OFFSETS>);
  descriptor->AddChunkReader("BLUR_FX", 1, &MOTION_BLUR_FX::ReadChunkV1);
}

// An offset truncated toward zero, kept inside the int range.
int32_t MotionBlurOffset(double value) {
  // Only NaN differs from itself. It has to be caught here, since clamp would let it through and
  // converting it to int is undefined.
  if (!(value == value)) return 0;
  // Both limits are exact in double, whereas float would round the upper one to 2147483648.
  // Examples: -3.7 gives -3, and 3e9 gives 2147483647.
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

}  // namespace

MOTION_BLUR_FX::MOTION_BLUR_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_FX_ABC(descriptor, handle) {}

MOTION_BLUR_FX::~MOTION_BLUR_FX() {
  // Only a viewport still loaded is put back: nothing is loaded again while
  // objects are being taken down.
  COM_HANDLE* viewport = m_viewport.GetHandle();
  // The order matters: IsLoaded goes through the handle, so the null and address tests must come
  // first.
  if (IsRunning() && viewport != nullptr && COM_HANDLE::IsHandleAddress(viewport) && viewport->IsLoaded())
    MOTION_BLUR_FX::Stop();
}

KCOM::COMMUNICATOR_DESCRIPTOR* MOTION_BLUR_FX::GetClassDescriptor() { return &s_motionBlurFxDescriptor; }

MOTION_BLUR_FX* MOTION_BLUR_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<MOTION_BLUR_FX>(handle->GetCommunicator(0));
}

void MOTION_BLUR_FX::InstanciateReferences(int32_t) { m_viewport.InstanciateFromPackedID(); }

void MOTION_BLUR_FX::ReleaseReferences() { m_viewport.Clear(); }

// The cap of one third leaves room for both ramps and the travel between them. A duration of 3000
// ms gives 666.67 ms, one of 900 ms gives 300; below 2000 ms the three phases are equally long.
float MOTION_BLUR_FX::RampTime(float duration) { return std::min(RAMP_MS, duration / 3.0f); }

// Depends only on the settings and elapsed, and changes nothing. Update ends the effect before
// calling this once elapsed has reached the duration, so a duration of 0 stops there instead of
// leading to a division by a ramp of 0.
MOTION_BLUR_FX::FRAME MOTION_BLUR_FX::ComputeFrame(float elapsed) const {
  const float duration = static_cast<float>(m_duration);
  const float g = RampTime(duration);
  FRAME frame{};
  // At elapsed == g the travel branch takes over with h = 0, which yields exactly the start values
  // the ramp was heading for.
  if (elapsed < g) {
    // Ramp-in.
    const float o = elapsed / g;
    // With a start amount of 0.9, halfway through the ramp gives 0.6 + 0.3 * 0.5 = 0.75; a start
    // offset of 15 gives 7.5, cut to 7.
    frame.amount = REST_AMOUNT + (m_startAmount - REST_AMOUNT) * o;
    frame.horizontal = MotionBlurOffset(static_cast<double>(static_cast<float>(m_horizontalStart) * o));
    frame.vertical = MotionBlurOffset(static_cast<double>(static_cast<float>(m_verticalStart) * o));
  } else if (elapsed > duration - g) {
    // Ramp-out.
    const float o = (elapsed - (duration - g)) / g;
    // For a duration of 900 and elapsed 750, g is 300 and o is (750 - 600) / 300 = 0.5: an end
    // amount of 1.0 gives 0.8 and an end offset of 10 gives 5.
    frame.amount = m_endAmount - (m_endAmount - REST_AMOUNT) * o;
    frame.horizontal = MotionBlurOffset(static_cast<double>(static_cast<float>(m_horizontalEnd) * (1.0f - o)));
    frame.vertical = MotionBlurOffset(static_cast<double>(static_cast<float>(m_verticalEnd) * (1.0f - o)));
  } else {
    // Travel.
    const float h = (elapsed - g) / (duration - 2.0f * g);
    // For a duration of 900 and elapsed 450, h is 150 / 300 = 0.5, so amounts 0.8 to 0.4 give 0.6.
    frame.amount = m_startAmount + (m_endAmount - m_startAmount) * h;
    // Subtracts in float because end - start could overflow as int when the two are large and of
    // opposite sign. From -10 to 5 at h = 0.5 gives -2.5, cut to -2.
    const auto travel = [h](int32_t start, int32_t end) {
      return MotionBlurOffset(
          static_cast<double>(static_cast<float>(start) + (static_cast<float>(end) - static_cast<float>(start)) * h));
    };
    frame.horizontal = travel(m_horizontalStart, m_horizontalEnd);
    frame.vertical = travel(m_verticalStart, m_verticalEnd);
  }
  return frame;
}

// The switch goes on last, after the values it puts to use. As this runs at every update, a switch
// turned off elsewhere during the run comes on again.
void MOTION_BLUR_FX::Apply(SCRIPT_VIEWPORT& viewport, const FRAME& frame) const {
  viewport.SetMotionBlurAmount(frame.amount);
  viewport.SetMotionBlurInsetX(frame.horizontal);
  viewport.SetMotionBlurInsetY(frame.vertical);
  viewport.SetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR, true);
}

void MOTION_BLUR_FX::Start() {
  SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(m_viewport);
  // Tested before the base Start, so a refused effect never enters the running state through this
  // call.
  if (viewport == nullptr) {
    LogWarning("MOTION_BLUR_FX %d : no script viewport to blur; it does not start", LogId());
    SetStopped(true);
    return;
  }
  SCRIPT_FX_ABC::Start();
  // Adding as unsigned lets the largest kind wrap round, where signed overflow would be undefined.
  // Kind 0 gives mode 1.
  viewport->SetMotionBlurMode(static_cast<int32_t>(static_cast<uint32_t>(m_blurKind) + 1u));
  Apply(*viewport, FRAME{m_startAmount, m_horizontalStart, m_verticalStart});
  // Without this reset a second run would continue from the time at which the last one ended.
  m_elapsed = 0.0f;
}

void MOTION_BLUR_FX::Update() {
  const float elapsed = m_elapsed + GetGameTimeStepMs();
  m_elapsed = elapsed;
  // Tested before any frame is computed, so ComputeFrame is not asked for a time at or past the
  // duration.
  if (elapsed >= static_cast<float>(m_duration)) {
    Stop();
    return;
  }
  // A viewport taken away while running: the effect runs out its time.
  if (SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(m_viewport)) Apply(*viewport, ComputeFrame(elapsed));
}

// A missing viewport skips only the switch; the base Stop still runs, so the effect ends either
// way. Amount, offsets and mode keep their last values on the viewport.
void MOTION_BLUR_FX::Stop() {
  if (SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(m_viewport))
    viewport->SetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR, false);
  SCRIPT_FX_ABC::Stop();
}

// ---------------------------------------------------------------- data

void MOTION_BLUR_FX::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<MOTION_BLUR_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // Checked before the first read, so the seven reads below have their bytes.
  if (static_cast<int64_t>(stream->GetSize()) - stream->GetPos() < kMotionBlurChunkBytes) {
    LogWarning("MOTION_BLUR_FX %d : \"BLUR_FX\" chunk cut short; nothing changes", self->LogId());
    return;
  }
  // Collected in locals first, so that a refused amount leaves the effect's settings untouched.
  int32_t kind = 0;
  float start = 0.0f;
  float end = 0.0f;
  int32_t offsets[4] = {};
  stream->GetInt(kind);
  stream->GetFloat(start);
  stream->GetFloat(end);
  for (int32_t& offset : offsets) stream->GetInt(offset);
  // Infinities are refused as well as NaN. The kind and offsets need no such test, as any int is
  // accepted.
  if (!std::isfinite(start) || !std::isfinite(end)) {
    LogWarning("MOTION_BLUR_FX %d : \"BLUR_FX\" holds an amount that is no number; nothing changes", self->LogId());
    return;
  }
  self->m_blurKind = kind;
  self->m_startAmount = start;
  self->m_endAmount = end;
  // The stored order is horizontal start, horizontal end, vertical start, vertical end.
  self->m_horizontalStart = offsets[0];
  self->m_horizontalEnd = offsets[1];
  self->m_verticalStart = offsets[2];
  self->m_verticalEnd = offsets[3];
}

// Base fields come first, then this class's own. The positions are those of the stored image and
// independent of the member order in the class; each end offset lies 4 bytes after its start, as
// in 48 and 52.
void MOTION_BLUR_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOTION_BLUR_FX>;
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<MOTION_BLUR_FX, &MOTION_BLUR_FX::m_viewport>(VIEWPORT_OFFSET));
  layout.AddField(FIELDS::Value<&MOTION_BLUR_FX::m_blurKind>(BLUR_KIND_OFFSET));
  layout.AddField(FIELDS::Value<&MOTION_BLUR_FX::m_startAmount>(START_AMOUNT_OFFSET));
  layout.AddField(FIELDS::Value<&MOTION_BLUR_FX::m_endAmount>(END_AMOUNT_OFFSET));
  layout.AddField(FIELDS::Value<&MOTION_BLUR_FX::m_horizontalStart>(HORIZONTAL_OFFSETS_OFFSET));
  layout.AddField(FIELDS::Value<&MOTION_BLUR_FX::m_horizontalEnd>(HORIZONTAL_OFFSETS_OFFSET + 4));
  layout.AddField(FIELDS::Value<&MOTION_BLUR_FX::m_verticalStart>(VERTICAL_OFFSETS_OFFSET));
  layout.AddField(FIELDS::Value<&MOTION_BLUR_FX::m_verticalEnd>(VERTICAL_OFFSETS_OFFSET + 4));
}

// The count follows from the table, so a new entry needs no change here. The table is static and
// stays owned by this code.
const KSERV::SCRIPT_METHOD_SIGNATURE* MOTION_BLUR_FX::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(MOTION_BLUR_METHODS) / sizeof(MOTION_BLUR_METHODS[0]));
  return MOTION_BLUR_METHODS;
}

}  // namespace VYN::SINT
