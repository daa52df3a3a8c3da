/*
 * Shakes a camera entity by adding sine waves to its rotation and position on six channels, three
 * turning and three shifting. Script methods or a stored chunk fill the ranges; DrawChannel picks
 * a random amplitude, period and redraw interval from them. Start zeroes the clocks and draws
 * every channel, and Update then advances the clocks, evaluates the waves and writes the camera's
 * pose. The pose and shake written last are remembered, so the next Update can tell whether
 * someone else moved the camera and, if not, replace the old shake instead of adding to it.
 */
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"

#include <cmath>
#include <new>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

// BuildImageLayout places both channel blocks at fixed offsets as whole values, so a member added
// to CHANNELS would no longer fit the stored form.
static_assert(sizeof(CAMERA_QUAKE_FX::CHANNELS) == 64, "the stored channel block is 64 bytes");

namespace {

// Wave uses this to turn a fraction of a period into the angle for the sine.
constexpr float kQuakeTwoPi = 6.2831855f;
constexpr float kQuakeDegreesToRadians = 0.01745329f;
// A turn of the camera by this much in any quaternion component counts as
// the owner's.
constexpr float kQuakeTurnTolerance = 0.00001f;
// 36 values of four bytes, 144 in all: 12 amplitudes, 6 rotation periods, 6 translation periods
// and 12 change intervals, as ReadChunkV1 takes them.
constexpr int32_t kQuakeChunkBytes = 36 * 4;

// The twelve-letter strings stand for six pairs, one pair per channel. The handlers read their
// arguments in this order and type, so a string and its handler have to change together.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CAMERA_QUAKE_METHODS[] = {
    {16, "", '-'},
    {17, "", '-'},
    {18, "i", '-'},
    {19, "r", '-'},
    {20, "ffffffffffff", '-'},
    {21, "iiiiiiiiiiii", '-'},
    {22, "iiiiiiiiiiii", '-'},
};

// Declared ahead because the descriptor needs its address, while the construct function it
// registers needs the descriptor.
void InitCameraQuakeFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_cameraQuakeFxDescriptor(VYN_STRING(""), CAMERA_QUAKE_FX::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(CAMERA_QUAKE_FX)),
                                                        &InitCameraQuakeFxClass, VYN_STRING(""),
                                                        SCRIPT_FX_ABC::GetClassDescriptor());

// Ties the class id and image size to BuildImageLayout, so the fields listed there must stay
// within IMAGE_SIZE.
const KCORE::REGISTERED_IMAGE_LAYOUT s_cameraQuakeFxImage(KCORE::IMAGE_FAMILY_CLASS, CAMERA_QUAKE_FX::CLASS_ID,
                                                          CAMERA_QUAKE_FX::IMAGE_SIZE, "CAMERA_QUAKE_FX",
                                                          &CAMERA_QUAKE_FX::BuildImageLayout);

// Builds the object in memory the caller provides; the argument is the object's handle.
int32_t ConstructCameraQuakeFx(void* self, void*, void* arguments) {
  new (self) CAMERA_QUAKE_FX(&s_cameraQuakeFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructCameraQuakeFx(void* self, void*, void*) {
  // The pointer is taken as a COMMUNICATOR first and then cast down, so the cast stays right
  // wherever that base lies in the object. Only the destructor runs; the memory is left to the
  // caller.
  static_cast<CAMERA_QUAKE_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~CAMERA_QUAKE_FX();
  return 0;
}

// For script methods self points to a reference to the object, not to the object itself. The
// result is null when that reference is empty or names another class, and the handlers then do
// nothing.
CAMERA_QUAKE_FX* CameraQuakeOf(void* self) {
  if (self == nullptr) return nullptr;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return CAMERA_QUAKE_FX::From(reference);
}

int32_t CameraQuakeSetCameraMethod(void* self, void*, void* arguments) {
  CAMERA_QUAKE_FX* quake = CameraQuakeOf(self);
  if (quake == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  COM_HANDLE* handle = in.Handle();
  // Passing no object is a valid call that clears the camera, after which Update returns at once.
  // An object of the wrong class, tested below, leaves the present camera in place.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) {
    quake->SetCamera(COM_INSTANCE());
    return 0;
  }
  const COM_INSTANCE camera(handle);
  if (SCRIPT_ENTITY_ABC::From(camera) == nullptr) {
    LogWarning("CAMERA_QUAKE_FX, method 19 : the object (class %d) is no script entity; nothing changes",
               handle->GetClassId());
    return 0;
  }
  quake->SetCamera(camera);
  return 0;
}

int32_t CameraQuakeSetAmplitudesMethod(void* self, void*, void* arguments) {
  CAMERA_QUAKE_FX* quake = CameraQuakeOf(self);
  if (quake == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  for (int32_t channel = 0; channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; ++channel) {
    // The two reads are separate statements because C++ does not fix the order in which function
    // arguments are evaluated; inside the call the minimum and maximum could be swapped.
    const float minimum = in.Float();
    const float maximum = in.Float();
    quake->SetAmplitudeRange(channel, minimum, maximum);
  }
  return 0;
}

int32_t CameraQuakeSetPeriodsMethod(void* self, void*, void* arguments) {
  CAMERA_QUAKE_FX* quake = CameraQuakeOf(self);
  if (quake == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  for (int32_t channel = 0; channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; ++channel) {
    // The script gives minimum and maximum side by side for each channel, whereas the members hold
    // three minima followed by three maxima; SetPeriodRange does the sorting.
    const int32_t minimum = in.Int();
    const int32_t maximum = in.Int();
    quake->SetPeriodRange(channel, minimum, maximum);
  }
  return 0;
}

int32_t CameraQuakeSetChangeIntervalsMethod(void* self, void*, void* arguments) {
  CAMERA_QUAKE_FX* quake = CameraQuakeOf(self);
  if (quake == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  for (int32_t channel = 0; channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; ++channel) {
    // The second number is the width of the range, not its upper end: a base of 100 and a range of
    // 50 draws 100 to 149.
    const int32_t base = in.Int();
    const int32_t range = in.Int();
    quake->SetChangeInterval(channel, base, range);
  }
  return 0;
}

void InitCameraQuakeFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCameraQuakeFx, &DestructCameraQuakeFx);
  KSERV::AddScriptMethod(descriptor, CAMERA_QUAKE_FX::METHOD_SET_CAMERA, &CameraQuakeSetCameraMethod);
  KSERV::AddScriptMethod(descriptor, CAMERA_QUAKE_FX::METHOD_SET_AMPLITUDES, &CameraQuakeSetAmplitudesMethod);
  KSERV::AddScriptMethod(descriptor, CAMERA_QUAKE_FX::METHOD_SET_PERIODS, &CameraQuakeSetPeriodsMethod);
  KSERV::AddScriptMethod(descriptor, CAMERA_QUAKE_FX::METHOD_SET_CHANGE_INTERVALS,
                         &CameraQuakeSetChangeIntervalsMethod);
  // Registers the reader for version 1 of the chunk; a different stored layout needs a reader
  // under another version.
  descriptor->AddChunkReader("CAMQK_FX", 1, &CAMERA_QUAKE_FX::ReadChunkV1);
}

// Guards the array accesses below: setters ignore a channel outside the range and getters answer 0
// or false.
bool IsQuakeChannel(int32_t channel) { return channel >= 0 && channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; }

// Two's-complement sum of 32-bit values, as the stored ranges were authored.
int32_t QuakeWrappedSum(int32_t a, int32_t b) {
  // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 plus 1 gives
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Wraps in the same way, so a range wider than 32 bits can hold still gives a defined span.
int32_t QuakeWrappedDifference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

CAMERA_QUAKE_FX::CAMERA_QUAKE_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_FX_ABC(descriptor, handle) {
  // Equal limits fix the period at 200 ms, and the interval of 1 draws the channel again in any
  // update once at least 1 ms has passed since the last draw.
  SetPeriodRange(ROTATION_Y, 200, 200);
  SetChangeInterval(ROTATION_Y, 1, 0);
  SetAmplitudeRange(TRANSLATION_X, 10.0f, 10.0f);
  // The upper limit is not drawn, so this gives 200 to 299 ms, and the vertical shift below 300 to
  // 399 ms. Their amplitudes are fixed at 10 and 5.
  SetPeriodRange(TRANSLATION_X, 200, 300);
  SetAmplitudeRange(TRANSLATION_Y, 5.0f, 5.0f);
  SetPeriodRange(TRANSLATION_Y, 300, 400);
}

KCOM::COMMUNICATOR_DESCRIPTOR* CAMERA_QUAKE_FX::GetClassDescriptor() { return &s_cameraQuakeFxDescriptor; }

CAMERA_QUAKE_FX* CAMERA_QUAKE_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<CAMERA_QUAKE_FX>(handle->GetCommunicator(0));
}

void CAMERA_QUAKE_FX::ReleaseReferences() { m_camera.Clear(); }

// The result is not yet known to be a script entity; Update checks the class itself.
KCOM::COMMUNICATOR* CAMERA_QUAKE_FX::GetTarget() const {
  if (m_camera.IsNull()) return nullptr;
  return m_camera.GetCommunicatorConst();
}

void CAMERA_QUAKE_FX::CollectChildren(KCOM::COMMUNICATOR_CONTAINER* container) {
  // Only a camera that is a databank object is reported as a child; one made at run time is left
  // out.
  if (container == nullptr || m_camera.IsNull() || !m_camera.IsDatabankObject()) return;
  container->AddChild(m_camera.GetHandle(), true);
}

// ---------------------------------------------------------------- parameters

int32_t& CAMERA_QUAKE_FX::PeriodMin(int32_t channel) {
  // Each array holds the minima of its three axes at 0 to 2 and the maxima at 3 to 5. Channel 4
  // thus has its minimum at m_translationPeriods[1] and its maximum at m_translationPeriods[4].
  // The channel is not checked here, so callers must do it first.
  return channel < TRANSLATION_X ? m_rotationPeriods[channel] : m_translationPeriods[channel - TRANSLATION_X];
}

int32_t& CAMERA_QUAKE_FX::PeriodMax(int32_t channel) {
  return channel < TRANSLATION_X ? m_rotationPeriods[channel + 3] : m_translationPeriods[channel];
}

void CAMERA_QUAKE_FX::SetAmplitudeRange(int32_t channel, float minimum, float maximum) {
  // Minimum and maximum sit side by side: channel 4 uses entries 8 and 9. The change intervals are
  // stored the same way.
  if (!IsQuakeChannel(channel)) return;
  m_amplitudes[2 * channel] = minimum;
  m_amplitudes[2 * channel + 1] = maximum;
}

void CAMERA_QUAKE_FX::SetPeriodRange(int32_t channel, int32_t minimum, int32_t maximum) {
  if (!IsQuakeChannel(channel)) return;
  PeriodMin(channel) = minimum;
  PeriodMax(channel) = maximum;
}

void CAMERA_QUAKE_FX::SetChangeInterval(int32_t channel, int32_t base, int32_t range) {
  if (!IsQuakeChannel(channel)) return;
  m_changeIntervals[2 * channel] = base;
  m_changeIntervals[2 * channel + 1] = range;
}

float CAMERA_QUAKE_FX::GetAmplitudeMin(int32_t channel) const {
  return IsQuakeChannel(channel) ? m_amplitudes[2 * channel] : 0.0f;
}

float CAMERA_QUAKE_FX::GetAmplitudeMax(int32_t channel) const {
  return IsQuakeChannel(channel) ? m_amplitudes[2 * channel + 1] : 0.0f;
}

int32_t CAMERA_QUAKE_FX::GetPeriodMin(int32_t channel) const {
  // The cast only lets the getter share PeriodMin's indexing; nothing is written through it.
  return IsQuakeChannel(channel) ? const_cast<CAMERA_QUAKE_FX*>(this)->PeriodMin(channel) : 0;
}

int32_t CAMERA_QUAKE_FX::GetPeriodMax(int32_t channel) const {
  return IsQuakeChannel(channel) ? const_cast<CAMERA_QUAKE_FX*>(this)->PeriodMax(channel) : 0;
}

int32_t CAMERA_QUAKE_FX::GetChangeIntervalBase(int32_t channel) const {
  return IsQuakeChannel(channel) ? m_changeIntervals[2 * channel] : 0;
}

int32_t CAMERA_QUAKE_FX::GetChangeIntervalRange(int32_t channel) const {
  return IsQuakeChannel(channel) ? m_changeIntervals[2 * channel + 1] : 0;
}

float CAMERA_QUAKE_FX::GetPhaseTime(int32_t channel) const {
  // ChannelsOf picks the block and channel % 3 the axis within it, so channel 4 reads axis 1. The
  // accessors below index alike.
  return IsQuakeChannel(channel) ? ChannelsOf(channel).phase[channel % 3] : 0.0f;
}

void CAMERA_QUAKE_FX::SetPhaseTime(int32_t channel, float ms) {
  if (IsQuakeChannel(channel)) ChannelsOf(channel).phase[channel % 3] = ms;
}

float CAMERA_QUAKE_FX::GetCurrentAmplitude(int32_t channel) const {
  return IsQuakeChannel(channel) ? ChannelsOf(channel).amplitude[channel % 3] : 0.0f;
}

int32_t CAMERA_QUAKE_FX::GetCurrentPeriod(int32_t channel) const {
  return IsQuakeChannel(channel) ? ChannelsOf(channel).period[channel % 3] : 0;
}

int32_t CAMERA_QUAKE_FX::GetCurrentChangeInterval(int32_t channel) const {
  return IsQuakeChannel(channel) ? ChannelsOf(channel).interval[channel % 3] : 0;
}

float CAMERA_QUAKE_FX::GetTimeSinceDraw(int32_t channel) const {
  return IsQuakeChannel(channel) ? ChannelsOf(channel).sinceDraw[channel % 3] : 0.0f;
}

bool CAMERA_QUAKE_FX::IsSilent(int32_t channel) const {
  return IsQuakeChannel(channel) && ChannelsOf(channel).silent[channel % 3] != 0;
}

void CAMERA_QUAKE_FX::SetCurrentPeriod(int32_t channel, int32_t period) {
  if (!IsQuakeChannel(channel)) return;
  CHANNELS& channels = ChannelsOf(channel);
  const int32_t axis = channel % 3;
  const int32_t old = channels.period[axis];
  channels.period[axis] = period;
  // Rescales the phase so the wave goes on from the same point of its cycle and the camera does
  // not jump. A phase of 50 in a period of 200 becomes 75 in a period of 300, a quarter cycle both
  // times. An old period of 0 has no such point and would divide by zero.
  if (old != 0) channels.phase[axis] = channels.phase[axis] * static_cast<float>(period) / static_cast<float>(old);
}

// ---------------------------------------------------------------- draw

void CAMERA_QUAKE_FX::DrawChannel(int32_t channel) {
  if (!IsQuakeChannel(channel)) return;
  CHANNELS& channels = ChannelsOf(channel);
  const int32_t axis = channel % 3;
  // Each draw decides anew whether the channel moves.
  channels.silent[axis] = 0;

  // 1. Amplitude.
  const float amplitudeMin = m_amplitudes[2 * channel];
  const float amplitudeMax = m_amplitudes[2 * channel + 1];
  if (amplitudeMax != amplitudeMin) {
    // Maps rand() linearly onto the range: 0 gives the minimum and 32767 the maximum. Doubles keep
    // the intermediate result precise.
    channels.amplitude[axis] = static_cast<float>(static_cast<double>(rand()) / 32767.0 *
                                                      (static_cast<double>(amplitudeMax) - amplitudeMin) +
                                                  amplitudeMin);
  } else {
    channels.amplitude[axis] = amplitudeMin;
    // A fixed amplitude of 0 cannot move anything, so Update can skip the channel.
    if (amplitudeMin == 0.0f) channels.silent[axis] = 1;
  }

  // 2. Change interval.
  const int32_t base = m_changeIntervals[2 * channel];
  const int32_t range = m_changeIntervals[2 * channel + 1];
  // A range of 0 means a fixed interval and also keeps the remainder from dividing by zero.
  channels.interval[axis] = range != 0 ? QuakeWrappedSum(rand() % range, base) : base;

  // 3. Period.
  const int32_t periodMin = PeriodMin(channel);
  const int32_t periodMax = PeriodMax(channel);
  if (periodMin == periodMax) {
    channels.sinceDraw[axis] = 0.0f;
    // The phase is left as it is, because a fixed period is the same from one draw to the next.
    channels.period[axis] = periodMin;
    if (periodMin == 0) channels.silent[axis] = 1;
    return;
  }
  // The maximum itself is never drawn (the remainder keeps the sign of
  // rand(), so a maximum below the minimum draws upwards from it).
  const int32_t span = QuakeWrappedDifference(periodMax, periodMin);
  // Without this case the loop below would draw 0 forever.
  if (periodMin == 0 && (span == 1 || span == -1)) {
    // Only 0 can be drawn: no wave to follow.
    channels.sinceDraw[axis] = 0.0f;
    channels.silent[axis] = 1;
    return;
  }
  int32_t period = 0;
  // A period of 0 has no wave, so it is drawn again. Limits of -2 and 3 give -2 to 2, with 0
  // rejected.
  do {
    period = QuakeWrappedSum(rand() % span, periodMin);
  } while (period == 0);
  // Goes through the setter, not a plain assignment, to keep the wave's place in its cycle.
  SetCurrentPeriod(channel, period);
  channels.sinceDraw[axis] = 0.0f;
}

// ---------------------------------------------------------------- run

void CAMERA_QUAKE_FX::Start() {
  // The phases are cleared before the draws, which rescale them; 0 stays 0, so every wave starts
  // from rest.
  for (CHANNELS* channels : {&m_rotation, &m_translation}) {
    for (int32_t axis = 0; axis < 3; ++axis) {
      channels->phase[axis] = 0.0f;
      channels->sinceDraw[axis] = 0.0f;
    }
  }
  m_elapsed = 0.0f;
  for (int32_t channel = 0; channel < CHANNEL_COUNT; ++channel) DrawChannel(channel);
  SCRIPT_FX_ABC::Start();
}

float CAMERA_QUAKE_FX::Wave(const CHANNELS& channels, int32_t axis) const {
  const int32_t period = channels.period[axis];
  // Besides skipping silent channels this keeps the division below from meeting a period of 0.
  if (channels.silent[axis] != 0 || period == 0) return 0.0f;
  // With an amplitude of 10 and a period of 200, a phase of 50 gives 10, 100 gives about 0 and 150
  // gives -10.
  return std::sin(channels.phase[axis] * kQuakeTwoPi / static_cast<float>(period)) * channels.amplitude[axis];
}

void CAMERA_QUAKE_FX::Update() {
  // 1.
  if (m_camera.IsNull()) return;
  // Anything that is not a script entity gives null, and the clocks then stand still.
  SCRIPT_ENTITY_ABC* camera = KCOM::OfClass<SCRIPT_ENTITY_ABC>(GetTarget());
  if (camera == nullptr) return;
  // 2.
  if (static_cast<float>(m_duration) <= m_elapsed) {
    // The test comes before this frame's step is added, so the frame that crosses the end still
    // shakes: with a duration of 1000, an elapsed 990 and a step of 40, this update runs and the
    // next one stops.
    SCRIPT_FX_ABC::Stop();
    return;
  }
  // 3.
  const float dt = GetGameTimeStepMs();
  for (CHANNELS* channels : {&m_rotation, &m_translation}) {
    for (int32_t axis = 0; axis < 3; ++axis) {
      channels->phase[axis] += dt;
      channels->sinceDraw[axis] += dt;
    }
  }
  m_elapsed += dt;

  // 4. and 5. This frame's values; a channel whose interval is due draws
  // anew for the next frame.
  static const VECTOR kAxes[3] = {VECTOR(1.0f, 0.0f, 0.0f), VECTOR(0.0f, 1.0f, 0.0f), VECTOR(0.0f, 0.0f, 1.0f)};
  QUATERNION rotations[3];
  float offset[3] = {};
  for (int32_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    CHANNELS& channels = ChannelsOf(channel);
    const int32_t axis = channel % 3;
    // This also skips the redraw test, so Update does not wake a silent channel; Start draws it
    // anew.
    if (channels.silent[axis] != 0) continue;
    const float wave = Wave(channels, axis);
    if (channel < TRANSLATION_X) {
      // Rotation amplitudes are in degrees, translation amplitudes in the units of the camera's
      // position.
      rotations[axis] = QUATERNION(kAxes[axis], wave * kQuakeDegreesToRadians);
      rotations[axis].Normalize();
    } else {
      offset[axis] = wave;
    }
    const int32_t interval = channels.interval[axis];
    // An interval of 0 keeps the drawn values for the whole run. The wave was read above, so a
    // redraw does not alter this frame.
    if (interval != 0 && static_cast<float>(interval) <= channels.sinceDraw[axis]) DrawChannel(channel);
  }

  // 6. and 7.
  if (camera->GetNode() == nullptr) return;
  // Read before anything is written: it is compared with last frame's result, is the base for the
  // new turn and sets the axes for the shift.
  const QUATERNION orientation = camera->GetGlobalRotation();
  bool moved = false;
  for (int32_t i = 0; i < 4; ++i) {
    // The tolerance absorbs rounding from storing and reading back the rotation, which would
    // otherwise pass for a turn by the owner.
    if (std::fabs(orientation.GetComponent(i) - m_lastOrientation.GetComponent(i)) >= kQuakeTurnTolerance)
      moved = true;
  }

  // 8.
  QUATERNION shaken = orientation;
  for (int32_t axis : {1, 0, 2}) {
    shaken.Mul(rotations[axis]);
    // The inverse of last frame's turn is applied only when the orientation is still the one
    // written then. After the owner has turned the camera, that old turn is no longer part of it.
    if (!moved) shaken.Mul(m_lastRotations[axis]);
  }
  // The repeated products let rounding build up, and a rotation needs a quaternion of unit length.
  shaken.Normalize();
  camera->SetGlobalRotation(shaken);

  // 9.
  POINT3D position = camera->GetGlobalPosition();
  VECTOR d(offset[0], offset[1], offset[2]);
  if (position.IsEqual(VECTOR(m_lastPosition[0], m_lastPosition[1], m_lastPosition[2]))) {
    // The camera still stands where the last update put it, so only the change in offset is
    // applied: from 3 to 5 it moves by 2. If the owner has moved it, the full offset counts from
    // the new place.
    d.x -= m_lastOffset[0];
    d.y -= m_lastOffset[1];
    d.z -= m_lastOffset[2];
  }

  // 10. Along the camera's axes before this frame's shake.
  MATRIX turn = MATRIX::IDENTITY;
  turn.SetRotation(orientation);
  VECTOR moveBy;
  // Turns the shift from the camera's own axes into world axes, so a sideways shake stays sideways
  // whichever way the camera faces.
  turn.TransformVector(d, moveBy);
  position.x += moveBy.x;
  position.y += moveBy.y;
  position.z += moveBy.z;
  camera->SetGlobalPosition(position);

  // 11.
  m_lastPosition[0] = position.x;
  m_lastPosition[1] = position.y;
  m_lastPosition[2] = position.z;
  m_lastOrientation = shaken;
  for (int32_t axis = 0; axis < 3; ++axis) {
    m_lastOffset[axis] = offset[axis];
    m_lastRotations[axis] = rotations[axis];
    // Inverted once here so the next update can multiply it in directly.
    m_lastRotations[axis].Invert();
  }
}

// ---------------------------------------------------------------- data

void CAMERA_QUAKE_FX::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<CAMERA_QUAKE_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // Checked up front so that the reads below do not run past the end of the stream.
  if (stream->GetSize() - stream->GetPos() < kQuakeChunkBytes) {
    LogWarning("CAMERA_QUAKE_FX %d : \"CAMQK_FX\" chunk cut short; nothing changes", self->LogId());
    return;
  }
  // Everything is read into locals first, so a rejected chunk leaves the object's ranges as they
  // were.
  float amplitudes[12] = {};
  int32_t rotationPeriods[6] = {};
  int32_t translationPeriods[6] = {};
  int32_t intervals[12] = {};
  for (float& value : amplitudes) stream->GetFloat(value);
  for (int32_t& value : rotationPeriods) stream->GetInt(value);
  for (int32_t& value : translationPeriods) stream->GetInt(value);
  for (int32_t& value : intervals) stream->GetInt(value);
  for (float value : amplitudes) {
    // An infinite or undefined amplitude would spread through the wave into the camera's position
    // and rotation. The integers need no such check, since every bit pattern is a valid number.
    if (!std::isfinite(value)) {
      LogWarning("CAMERA_QUAKE_FX %d : \"CAMQK_FX\" holds an amplitude that is no number; nothing changes",
                 self->LogId());
      return;
    }
  }
  for (int32_t i = 0; i < 12; ++i) self->m_amplitudes[i] = amplitudes[i];
  for (int32_t i = 0; i < 6; ++i) self->m_rotationPeriods[i] = rotationPeriods[i];
  for (int32_t i = 0; i < 6; ++i) self->m_translationPeriods[i] = translationPeriods[i];
  for (int32_t i = 0; i < 12; ++i) self->m_changeIntervals[i] = intervals[i];
}

void CAMERA_QUAKE_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CAMERA_QUAKE_FX>;
  // The base class adds its fields first, then this class adds its own at fixed offsets. Offsets
  // and member types have to stay in step with the stored image.
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_amplitudes>(AMPLITUDES_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_rotationPeriods>(ROTATION_PERIODS_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_translationPeriods>(TRANSLATION_PERIODS_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_changeIntervals>(CHANGE_INTERVALS_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_lastRotations>(LAST_ROTATIONS_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_lastOrientation>(LAST_ORIENTATION_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_rotation>(ROTATION_CHANNELS_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_lastOffset>(LAST_OFFSET_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_lastPosition>(LAST_POSITION_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA_QUAKE_FX::m_translation>(TRANSLATION_CHANNELS_OFFSET));
  // The camera is a reference, not a plain value, and so goes through the databank's own field
  // kind.
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<CAMERA_QUAKE_FX, &CAMERA_QUAKE_FX::m_camera>(CAMERA_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* CAMERA_QUAKE_FX::GetMethodSignatures(int32_t& count) {
  // Counted from the table itself, so adding an entry needs no change here.
  count = static_cast<int32_t>(sizeof(CAMERA_QUAKE_METHODS) / sizeof(CAMERA_QUAKE_METHODS[0]));
  return CAMERA_QUAKE_METHODS;
}

}  // namespace VYN::SINT
