/*
 * Alternates a script entity between moving freely and being pinned to a captured global pose.
 * Script handlers turn a handle into the effect and store the camera and both times; Update then
 * reads those fields every frame, so a change counts from the next update, even in mid phase.
 * Update is a two-state machine on m_holding: Capture fills the held pose when a free phase ends,
 * and the following updates write it back until the hold time is used up. Start must run first, as
 * it resets the counters this cycle relies on.
 */
#include "GameLayer/Sources/ScriptFx/CameraSlowMotionFx.h"

#include <cmath>
#include <limits>
#include <new>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// The letters match what the handlers read: "r" for the handle of method 19, "i" for the integers
// of 20 and 21.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CAMERA_SLOW_MOTION_METHODS[] = {
    {16, "", '-'}, {17, "", '-'}, {18, "i", '-'}, {19, "r", '-'}, {20, "i", '-'}, {21, "i", '-'},
};

// Declared ahead because the descriptor below takes its address, while its body needs the
// construct function, which in turn needs the descriptor.
void InitCameraSlowMotionFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_cameraSlowMotionFxDescriptor(VYN_STRING(""), CAMERA_SLOW_MOTION_FX::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(CAMERA_SLOW_MOTION_FX)),
                                                             &InitCameraSlowMotionFxClass, VYN_STRING(""),
                                                             SCRIPT_FX_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_cameraSlowMotionFxImage(KCORE::IMAGE_FAMILY_CLASS,
                                                               CAMERA_SLOW_MOTION_FX::CLASS_ID,
                                                               CAMERA_SLOW_MOTION_FX::IMAGE_SIZE,
                                                               "CAMERA_SLOW_MOTION_FX",
                                                               &CAMERA_SLOW_MOTION_FX::BuildImageLayout);

// Builds the effect in memory the caller supplies; arguments carries the object's own handle.
int32_t ConstructCameraSlowMotionFx(void* self, void*, void* arguments) {
  new (self) CAMERA_SLOW_MOTION_FX(&s_cameraSlowMotionFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor only; the memory stays with the caller. The cast goes through
// KCOM::COMMUNICATOR because the pointer received is to that base.
int32_t DestructCameraSlowMotionFx(void* self, void*, void*) {
  static_cast<CAMERA_SLOW_MOTION_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~CAMERA_SLOW_MOTION_FX();
  return 0;
}

// Here self points to a COM_INSTANCE, not to the effect. A null pointer, an empty reference, a bad
// handle address or an object of another class gives null, on which the handlers below do nothing.
CAMERA_SLOW_MOTION_FX* CameraSlowMotionOf(void* self) {
  if (self == nullptr) return nullptr;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return CAMERA_SLOW_MOTION_FX::From(reference);
}

int32_t CameraSlowMotionSetCameraMethod(void* self, void*, void* arguments) {
  CAMERA_SLOW_MOTION_FX* effect = CameraSlowMotionOf(self);
  if (effect == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  COM_HANDLE* handle = in.Handle();
  // No usable handle means "no camera": the current one is dropped. An object of the wrong class,
  // tested further down, leaves the current camera in place instead.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) {
    effect->SetCamera(COM_INSTANCE());
    return 0;
  }
  const COM_INSTANCE camera(handle);
  if (SCRIPT_ENTITY_ABC::From(camera) == nullptr) {
    LogWarning("CAMERA_SLOW_MOTION_FX, method 19 : the object (class %d) is no script entity; nothing changes",
               handle->GetClassId());
    return 0;
  }
  effect->SetCamera(camera);
  return 0;
}

// The value is stored unchecked. With 0 or less, the free phase ends on the first update that
// tests it, since the counter starts at 0.
int32_t CameraSlowMotionSetCaptureIntervalMethod(void* self, void*, void* arguments) {
  CAMERA_SLOW_MOTION_FX* effect = CameraSlowMotionOf(self);
  if (effect == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  effect->SetCaptureInterval(in.Int());
  return 0;
}

// The value is stored unchecked. With 0 or less, a hold ends on the update after its capture
// without the camera being pinned at all.
int32_t CameraSlowMotionSetHoldTimeMethod(void* self, void*, void* arguments) {
  CAMERA_SLOW_MOTION_FX* effect = CameraSlowMotionOf(self);
  if (effect == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  effect->SetHoldTime(in.Int());
  return 0;
}

void InitCameraSlowMotionFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCameraSlowMotionFx, &DestructCameraSlowMotionFx);
  KSERV::AddScriptMethod(descriptor, CAMERA_SLOW_MOTION_FX::METHOD_SET_CAMERA, &CameraSlowMotionSetCameraMethod);
  KSERV::AddScriptMethod(descriptor, CAMERA_SLOW_MOTION_FX::METHOD_SET_CAPTURE_INTERVAL,
                         &CameraSlowMotionSetCaptureIntervalMethod);
  KSERV::AddScriptMethod(descriptor, CAMERA_SLOW_MOTION_FX::METHOD_SET_HOLD_TIME, &CameraSlowMotionSetHoldTimeMethod);
  descriptor->AddChunkReader("CAMSM_FX", 1, &CAMERA_SLOW_MOTION_FX::ReadChunkV1);
}

// A counter advanced by whole milliseconds, held at the int32 range.
int32_t SlowMotionAdvanced(int32_t counter, int32_t ms) {
  // Summed in 64 bits so the test sees the true value: 2147483640 + 16 yields 2147483647 rather
  // than wrapping to a negative counter, which would restart the timing. Only the upper end is
  // tested because Update passes no negative ms.
  const int64_t sum = static_cast<int64_t>(counter) + ms;
  return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                   : static_cast<int32_t>(sum);
}

}  // namespace

CAMERA_SLOW_MOTION_FX::CAMERA_SLOW_MOTION_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_FX_ABC(descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* CAMERA_SLOW_MOTION_FX::GetClassDescriptor() { return &s_cameraSlowMotionFxDescriptor; }

CAMERA_SLOW_MOTION_FX* CAMERA_SLOW_MOTION_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<CAMERA_SLOW_MOTION_FX>(handle->GetCommunicator(0));
}

// Looked up again on each call instead of keeping a pointer, so a camera cleared or replaced
// between frames is noticed by the next update.
SCRIPT_ENTITY_ABC* CAMERA_SLOW_MOTION_FX::Camera() const {
  return m_camera.IsNull() ? nullptr : SCRIPT_ENTITY_ABC::From(m_camera);
}

void CAMERA_SLOW_MOTION_FX::ReleaseReferences() { m_camera.Clear(); }

void CAMERA_SLOW_MOTION_FX::CollectChildren(KCOM::COMMUNICATOR_CONTAINER* container) {
  if (container == nullptr || m_camera.IsNull() || !m_camera.IsDatabankObject()) return;
  container->AddChild(m_camera.GetHandle(), true);
}

void CAMERA_SLOW_MOTION_FX::Capture(SCRIPT_ENTITY_ABC& camera) {
  const POINT3D position = camera.GetGlobalPosition();
  m_heldPosition = VECTOR(position.x, position.y, position.z);
  m_heldOrientation = camera.GetGlobalRotation();
}

void CAMERA_SLOW_MOTION_FX::Start() {
  SCRIPT_ENTITY_ABC* camera = Camera();
  // Tested before the base's Start, so that a refused effect has not been started when it is
  // marked stopped.
  if (camera == nullptr) {
    LogWarning("CAMERA_SLOW_MOTION_FX %d : no camera; the slow motion does not start", LogId());
    SetStopped(true);
    return;
  }
  SCRIPT_FX_ABC::Start();
  Capture(*camera);
  m_totalTime = 0;
  m_sinceCapture = 0;
  // m_holdElapsed needs no reset here: it is read only while holding, and entering a hold sets it
  // to 0.
  m_holding = false;
}

void CAMERA_SLOW_MOTION_FX::Update() {
  // 1. Whole milliseconds of this frame.
  const float step = GetGameTimeStepMs();
  // A step of 16.7 counts as 16 and one below 1 ms as 0. Zero, negative, NaN and infinite steps
  // also count as 0; converting the last two to an integer would be undefined.
  const int32_t ms = std::isfinite(step) && step > 0.0f ? static_cast<int32_t>(step) : 0;
  SCRIPT_ENTITY_ABC* camera = Camera();
  // 2.
  if (m_holding) {
    // With both times at 100 and 16 ms frames, counting updates from 0, update 7 captures (counter
    // 112), updates 8 to 13 pin (16 to 96), and update 14 (112) lets go.
    if (m_holdElapsed < m_holdTime) {
      if (camera != nullptr) {
        camera->SetGlobalPosition(POINT3D(m_heldPosition.x, m_heldPosition.y, m_heldPosition.z));
        camera->SetGlobalRotation(m_heldOrientation);
      }
    } else {
      // Restarting the counter here makes the free phase last a full interval, as it also ran on
      // during the hold. The test below still runs in this update, so an interval of 0 or less
      // captures again at once.
      m_sinceCapture = 0;
      m_holding = false;
    }
  }
  // 3.
  if (!m_holding && m_sinceCapture >= m_captureInterval) {
    // Without a camera the phases keep their rhythm and the previously held pose stays.
    if (camera != nullptr) Capture(*camera);
    m_holdElapsed = 0;
    m_holding = true;
  }
  // 4. The rest of the update still runs.
  if (m_duration != 0 && m_totalTime >= m_duration) Stop();
  // 5.
  m_totalTime = SlowMotionAdvanced(m_totalTime, ms);
  m_sinceCapture = SlowMotionAdvanced(m_sinceCapture, ms);
  // Runs in both phases, which is harmless to the free one because a capture zeroes it. On the
  // capturing update it goes from 0 to that frame's ms.
  m_holdElapsed = SlowMotionAdvanced(m_holdElapsed, ms);
}

void CAMERA_SLOW_MOTION_FX::ReadChunkV1(KCORE::IO_STREAM*, void*) {}

void CAMERA_SLOW_MOTION_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CAMERA_SLOW_MOTION_FX>;
  // The base describes its own fields first; those of this class follow from offset 32 on.
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<CAMERA_SLOW_MOTION_FX, &CAMERA_SLOW_MOTION_FX::m_camera>(
      CAMERA_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_SLOW_MOTION_FX::m_captureInterval>(CAPTURE_INTERVAL_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_SLOW_MOTION_FX::m_holdTime>(HOLD_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_SLOW_MOTION_FX::m_totalTime>(TOTAL_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_SLOW_MOTION_FX::m_sinceCapture>(SINCE_CAPTURE_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_SLOW_MOTION_FX::m_holdElapsed>(HOLD_ELAPSED_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_SLOW_MOTION_FX::m_heldPosition>(HELD_POSITION_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_SLOW_MOTION_FX::m_heldOrientation>(HELD_ORIENTATION_OFFSET));
  layout.AddField(FIELDS::Bool<&CAMERA_SLOW_MOTION_FX::m_holding>(HOLDING_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* CAMERA_SLOW_MOTION_FX::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(CAMERA_SLOW_MOTION_METHODS) / sizeof(CAMERA_SLOW_MOTION_METHODS[0]));
  return CAMERA_SLOW_MOTION_METHODS;
}

}  // namespace VYN::SINT
