/*
 * Turns a stick pair into yaw and pitch offsets laid over the orientation of the camera's node.
 * Step advances the icon's own clock and calls Update, which splits the node's rotation into
 * pitch, heading and remainder, moves both offsets towards their targets, smooths them and writes
 * the recomposed rotation back. Activate and UpdateMatrix restart the offsets from zero.
 * Construction and destruction maintain a file-wide list, which UpdateCameraIcons walks. Script
 * calls arrive through callbacks made for one method number each and end in CallMethod.
 */
#include "GameLayer/Sources/Camera/CameraIcon.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/WalkedList.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitCameraIconClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_cameraIconDescriptor(VYN_STRING(""), SCRIPT_CAMERA_ICO::CLASS_ID, nullptr,
                                                               static_cast<int32_t>(sizeof(SCRIPT_CAMERA_ICO)),
                                                               &InitCameraIconClass, VYN_STRING(""),
                                                               SCRIPT_CAMERA::GetClassDescriptor());

int32_t ConstructCameraIcon(void* self, void*, void* arguments) {
  new (self) SCRIPT_CAMERA_ICO(&s_cameraIconDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructCameraIcon(void* self, void*, void*) {
  // The address is that of the COMMUNICATOR base, so the cast goes through that type to reach the
  // full object. Only the destructor runs; the memory itself is not freed here.
  static_cast<SCRIPT_CAMERA_ICO*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_CAMERA_ICO();
  return 0;
}

// Number, argument letters and result letter of each method; '-' stands for no result. The length
// of this table decides how many callbacks are registered, so a new row needs a METHOD value and a
// case in CallMethod.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CAMERA_ICON_METHODS[] = {
    {140, "ii", '-'},
    {141, "", '-'},
    {142, "", '-'},
    {143, "", '-'},
};
constexpr int32_t CAMERA_ICON_METHOD_COUNT =
    static_cast<int32_t>(sizeof(CAMERA_ICON_METHODS) / sizeof(CAMERA_ICON_METHODS[0]));

// The callback is not told which method was called, so the number is part of the function itself.
// The first argument is the address of a reference, not of the object; an empty reference, or one
// that does not hold a handle address, is ignored and the result stays unwritten.
template <int32_t N>
int32_t CameraIconMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SCRIPT_CAMERA_ICO* icon = SCRIPT_CAMERA_ICO::From(reference)) icon->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddCameraIconMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, SCRIPT_CAMERA_ICO::METHOD_SET_STICK + N,
                          &CameraIconMethod<SCRIPT_CAMERA_ICO::METHOD_SET_STICK + N>),
   ...);
}

void InitCameraIconClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCameraIcon, &DestructCameraIcon);
  SCRIPT_CAMERA_ICO::RegisterScriptMethods(descriptor);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_cameraIconImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_CAMERA_ICO::CLASS_ID,
                                                       SCRIPT_CAMERA_ICO::IMAGE_SIZE, "SCRIPT_CAMERA_ICO",
                                                       &SCRIPT_CAMERA_ICO::BuildImageLayout);

// The list of camera icons, in creation order.
using CAMERA_ICON_LIST = KCORE::WALKED_LIST<SCRIPT_CAMERA_ICO>;

// Made on first use and never freed, so an icon that is destroyed while the program exits can
// still take itself out.
CAMERA_ICON_LIST& CameraIconList() {
  static CAMERA_ICON_LIST* list = new CAMERA_ICON_LIST();
  return *list;
}

// Degrees of yaw per input-axis unit, set on the first active update of the
// run.
float s_yawScale = 0.0f;

constexpr float AXIS_MAX = static_cast<float>(KCORE::INPUT_DEVICE_ABC::GetAxisMax());

// One offset's step towards its target at the given speed.
float StepTowards(float current, float target, float delta, float elapsed, float speed) {
  // The distance allowed this time: 16 ms at 0.1 degree per ms is 1.6, so an offset 5 degrees
  // short moves by 1.6, and one 1 degree short lands exactly on the target instead of passing it.
  const float reach = elapsed * speed;
  if (reach < std::fabs(delta)) {
    if (std::fabs(delta) < SCRIPT_CAMERA_ICO::MIN_STEP) return current;
    return delta > 0.0f ? current + reach : current - reach;
  }
  return target;
}

// The first Euler angle (about X, radians, in [-pi, pi]) of a rotation:
// atan2(2 (w x + y z), 1 - 2 (x^2 + y^2)). The whole half turn counts, so
// that a camera looking straight down still has room upwards.
float EulerAngleAboutX(const QUATERNION& q) {
  return std::atan2(2.0f * (q.w * q.x + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
}

QUATERNION Product(const QUATERNION& a, const QUATERNION& b) {
  QUATERNION q;
  q.SetMul(a, b);
  return q;
}

}  // namespace

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_CAMERA_ICO::GetClassDescriptor() { return &s_cameraIconDescriptor; }

void SCRIPT_CAMERA_ICO::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_CAMERA_ICO>;
  SCRIPT_CAMERA::BuildImageLayout(layout);
  layout.AddField(FIELDS::Bool<&SCRIPT_CAMERA_ICO::m_firstPerson>(FIRST_PERSON_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_stickX>(STICK_X_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_stickY>(STICK_Y_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_CAMERA_ICO::m_active>(ACTIVE_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_currentYaw>(CURRENT_YAW_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_currentPitch>(CURRENT_PITCH_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_smoothing>(SMOOTHING_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_lastUpdateTime>(LAST_UPDATE_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_angularSpeed>(ANGULAR_SPEED_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_clock>(CLOCK_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_yawRotation>(YAW_ROTATION_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_CAMERA_ICO::m_pitchRotation>(PITCH_ROTATION_OFFSET));
}

SCRIPT_CAMERA_ICO::SCRIPT_CAMERA_ICO(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_CAMERA(descriptor, handle) {
  CameraIconList().Append(this);
}

SCRIPT_CAMERA_ICO::~SCRIPT_CAMERA_ICO() { CameraIconList().RemoveFirst(this); }

COM_INSTANCE SCRIPT_CAMERA_ICO::Create() {
  COM_INSTANCE reference;
  reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
  return reference;
}

SCRIPT_CAMERA_ICO* SCRIPT_CAMERA_ICO::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_CAMERA_ICO>(reference.GetCommunicator(0));
}

void SCRIPT_CAMERA_ICO::Activate() {
  m_active = true;
  UpdateMatrix();
}

void SCRIPT_CAMERA_ICO::UpdateMatrix() {
  // The offsets, the stick and the smoothed rotations go back together: a rotation left over here
  // would be blended into the next Update as the previous one. This happens even when there is no
  // node.
  m_currentYaw = 0.0f;
  m_currentPitch = 0.0f;
  m_stickX = 0;
  m_stickY = 0;
  m_yawRotation = QUATERNION();
  m_pitchRotation = QUATERNION();
  M3D::NODE* node = GetNode();
  if (node == nullptr) {
    WarnNoNode("UpdateMatrix");
    return;
  }
  QUATERNION pitch, heading, remainder;
  node->GetGlobalMatrix();
  node->DecomposeGlobalMatrix(pitch, heading, remainder);
  // remainder x heading x (no yaw offset) x pitch x (no pitch offset)
  SetGlobalMatrix(Product(Product(remainder, heading), pitch));
}

float SCRIPT_CAMERA_ICO::PitchRoom(const QUATERNION& pitch, int32_t stickY) {
  // A quarter turn about X towards the stick's side of the vertical.
  const float x = stickY >= 0 ? -QUARTER_TURN_COMPONENT : QUARTER_TURN_COMPONENT;
  const QUATERNION limit(QUARTER_TURN_COMPONENT, x, 0.0f, 0.0f);
  QUATERNION inverse;
  inverse.SetInverse(pitch);
  // What is left to turn from the present pitch to the limit. With a pitch of -30 degrees about X
  // and the stick at 0 or above, the limit is -90 and the room 60; with the stick below 0 the
  // limit is +90, the difference 120, and the cap gives 90.
  const QUATERNION difference = Product(limit, inverse);
  const float room = std::fabs(EulerAngleAboutX(difference) * SCRIPT_CAMERA::RADIANS_TO_DEGREES);
  return room > MAX_PITCH_ROOM_DEGREES ? MAX_PITCH_ROOM_DEGREES : room;
}

void SCRIPT_CAMERA_ICO::Update() {
  if (!m_active) {
    // Keeps the idle time out of the first active step, whose elapsed time would otherwise reach
    // back to the last active one and let the offsets jump.
    m_lastUpdateTime = m_clock;
    m_currentYaw = 0.0f;
    m_currentPitch = 0.0f;
    return;
  }
  if (s_yawScale == 0.0f) s_yawScale = FULL_YAW_DEGREES / AXIS_MAX;
  M3D::NODE* node = GetNode();
  if (node == nullptr) {
    m_lastUpdateTime = m_clock;
    return;
  }
  QUATERNION pitch, heading, remainder;
  node->GetGlobalMatrix();
  node->DecomposeGlobalMatrix(pitch, heading, remainder);

  // Full deflection uses up the room and no more: with 60 degrees left, a stick at 500 of 1000
  // asks for 30.
  const float room = PitchRoom(pitch, m_stickY);
  float yawTarget = static_cast<float>(m_stickX) * s_yawScale;
  const float pitchTarget = static_cast<float>(m_stickY) * room / AXIS_MAX;
  const float now = m_clock;
  const float elapsed = now - m_lastUpdateTime;
  // In first-person mode the target is a share of a turn for this frame: full deflection over 16
  // ms gives 90 x 16 / 500 = 2.88 degrees.
  if (m_firstPerson) {
    if (std::fabs(static_cast<float>(m_stickX)) / AXIS_MAX < FIRST_PERSON_DEAD_ZONE)
      yawTarget = 0.0f;
    else
      yawTarget *= elapsed / FIRST_PERSON_RATE_MS;
  }

  // Speeds that make both offsets arrive together.
  const float dYaw = yawTarget - m_currentYaw;
  const float dPitch = pitchTarget - m_currentPitch;
  float yawSpeed = 0.0f;
  float pitchSpeed = 0.0f;
  // A speed an image left at 0 or less (or not a number) moves nothing.
  if (m_angularSpeed > 0.0f) {
    // Time each offset would need on its own. The slower one keeps the full speed and the other is
    // slowed to fit: gaps of 45 and 30 degrees at 0.1 take 450 and 300 ms, so pitch moves at 30 /
    // 450 = 0.067. The tests keep a zero or tiny time out of the divisions.
    const float tYaw = std::fabs(dYaw) / m_angularSpeed;
    const float tPitch = std::fabs(dPitch) / m_angularSpeed;
    yawSpeed = m_angularSpeed;
    pitchSpeed = m_angularSpeed;
    if (tYaw > tPitch && std::fabs(tYaw) >= MIN_STEP && std::fabs(dPitch) > 0.0f)
      pitchSpeed = std::fabs(dPitch) / tYaw;
    else if (std::fabs(tPitch) >= MIN_STEP && std::fabs(dYaw) > 0.0f)
      yawSpeed = std::fabs(dYaw) / tPitch;
  }

  const float newYaw = StepTowards(m_currentYaw, yawTarget, dYaw, elapsed, yawSpeed);
  const float newPitch = StepTowards(m_currentPitch, pitchTarget, dPitch, elapsed, pitchSpeed);

  // Quaternions take half the angle, hence the half-degree factor. The minus sign matches
  // PitchRoom, whose limit for a stick at 0 or above is a negative turn about X; both must change
  // together.
  const float a = -newYaw * HALF_DEGREE_IN_RADIANS;
  const float b = -newPitch * HALF_DEGREE_IN_RADIANS;
  const QUATERNION yawOffset(std::cos(a), 0.0f, std::sin(a), 0.0f);
  const QUATERNION pitchOffset(std::cos(b), std::sin(b), 0.0f, 0.0f);
  QUATERNION smoothedYaw, smoothedPitch;
  // The weight goes to the third argument, the previous rotation: 0 would take the new offset at
  // once, 1 would never move. It applies per update, whatever the elapsed time.
  smoothedYaw.Slerp(m_smoothing, yawOffset, m_yawRotation);
  smoothedPitch.Slerp(m_smoothing, pitchOffset, m_pitchRotation);

  // remainder x heading x yaw offset x pitch x pitch offset
  const QUATERNION rotation =
      Product(Product(Product(Product(remainder, heading), smoothedYaw), pitch), smoothedPitch);
  // The smoothed rotations are kept for the next blend, but the angles are kept unsmoothed, so
  // smoothing does not slow the steps towards the targets.
  m_yawRotation = smoothedYaw;
  m_pitchRotation = smoothedPitch;
  m_currentYaw = newYaw;
  m_currentPitch = newPitch;
  SetGlobalMatrix(rotation);
  m_lastUpdateTime = now;
}

void SCRIPT_CAMERA_ICO::Step(float dtMs) {
  m_clock += dtMs;
  Update();
}

// ---------------------------------------------------------------------------
// The list of camera icons

void SCRIPT_CAMERA_ICO::UpdateCameraIcons(float dtMs) {
  CameraIconList().ForEach([dtMs](SCRIPT_CAMERA_ICO& icon) { icon.Step(dtMs); });
}

void SCRIPT_CAMERA_ICO::ClearCameraIcons() { CameraIconList().Clear(); }

int32_t SCRIPT_CAMERA_ICO::GetCameraIconCount() { return CameraIconList().GetEntryCount(); }

SCRIPT_CAMERA_ICO* SCRIPT_CAMERA_ICO::GetCameraIcon(int32_t index) { return CameraIconList().GetEntry(index); }

// ---------------------------------------------------------------------------
// Script methods

void SCRIPT_CAMERA_ICO::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddCameraIconMethods(descriptor, std::make_integer_sequence<int32_t, CAMERA_ICON_METHOD_COUNT>());  // 140 to 143
}

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_CAMERA_ICO::GetMethodSignatures(int32_t& count) {
  count = CAMERA_ICON_METHOD_COUNT;
  return CAMERA_ICON_METHODS;
}

void SCRIPT_CAMERA_ICO::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_STICK: {
      // Read into a local first: the order in which function arguments are evaluated is not fixed,
      // and x comes before y in the block.
      const int32_t x = in.Int();
      SetStick(x, in.Int());
      return;
    }
    case METHOD_ACTIVATE: Activate(); return;
    case METHOD_DEACTIVATE: Deactivate(); return;
    case METHOD_UPDATE_MATRIX: UpdateMatrix(); return;
    default:
      // Numbers below 140 belong to the base class; those above 143 are ignored.
      if (number < METHOD_SET_STICK) SCRIPT_CAMERA::CallMethod(number, arguments, result);
      return;
  }
}

}  // namespace VYN::SINT
