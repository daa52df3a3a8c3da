/*
 * Runs the two motors of a joypad for a limited time through a pad object that the effect creates
 * for itself. Scripts or a data chunk supply the pad number and motor strengths; Start binds the
 * pad and sets the motors, Update counts the time, and Stop silences them. Two fields tie these
 * steps together: m_vibrating tells whether there is anything to silence, and m_boundJoypad tells
 * on which joypad. Whatever replaces or drops the pad must call StopMotors first, while the old
 * pad can still be reached.
 */
#include "GameLayer/Sources/ScriptFx/PadVibrationFx.h"

#include <new>

#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// The letters match the reads in the methods below: "i" is one Int call, "ii" is two, strength
// first.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PAD_VIBRATION_METHODS[] = {
    {16, "", '-'}, {17, "", '-'}, {18, "i", '-'}, {19, "i", '-'}, {20, "ii", '-'}, {21, "ii", '-'},
};

void InitPadVibrationFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The init function is passed by address, hence its declaration just above.
KCOM::COMMUNICATOR_DESCRIPTOR s_padVibrationFxDescriptor(VYN_STRING(""), PAD_VIBRATION_FX::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(PAD_VIBRATION_FX)),
                                                         &InitPadVibrationFxClass, VYN_STRING(""),
                                                         SCRIPT_FX_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_padVibrationFxImage(KCORE::IMAGE_FAMILY_CLASS, PAD_VIBRATION_FX::CLASS_ID,
                                                           PAD_VIBRATION_FX::IMAGE_SIZE, "PAD_VIBRATION_FX",
                                                           &PAD_VIBRATION_FX::BuildImageLayout);

// Places the effect in the caller's memory; the constructor run here also makes the pad.
int32_t ConstructPadVibrationFx(void* self, void*, void* arguments) {
  new (self) PAD_VIBRATION_FX(&s_padVibrationFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructPadVibrationFx(void* self, void*, void*) {
  static_cast<PAD_VIBRATION_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PAD_VIBRATION_FX();
  return 0;
}

// Resolves the script's reference to the effect. Each method below gives up quietly with 0 when
// this returns null.
PAD_VIBRATION_FX* PadVibrationOf(void* self) {
  if (self == nullptr) return nullptr;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return PAD_VIBRATION_FX::From(reference);
}

int32_t PadVibrationSetPadNumberMethod(void* self, void*, void* arguments) {
  PAD_VIBRATION_FX* effect = PadVibrationOf(self);
  if (effect == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  effect->SetPadNumber(in.Int());
  return 0;
}

int32_t PadVibrationSetFirstMotorMethod(void* self, void*, void* arguments) {
  PAD_VIBRATION_FX* effect = PadVibrationOf(self);
  if (effect == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  // Separate statements keep the strength ahead of the second value, an order that reads placed
  // inside the call would not guarantee.
  const int32_t strength = in.Int();
  const int32_t second = in.Int();
  effect->SetFirstMotor(strength, second);
  return 0;
}

int32_t PadVibrationSetSecondMotorMethod(void* self, void*, void* arguments) {
  PAD_VIBRATION_FX* effect = PadVibrationOf(self);
  if (effect == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  const int32_t strength = in.Int();
  const int32_t second = in.Int();
  effect->SetSecondMotor(strength, second);
  return 0;
}

// The numbers registered here must agree with those in PAD_VIBRATION_METHODS.
void InitPadVibrationFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPadVibrationFx, &DestructPadVibrationFx);
  KSERV::AddScriptMethod(descriptor, PAD_VIBRATION_FX::METHOD_SET_PAD_NUMBER, &PadVibrationSetPadNumberMethod);
  KSERV::AddScriptMethod(descriptor, PAD_VIBRATION_FX::METHOD_SET_FIRST_MOTOR, &PadVibrationSetFirstMotorMethod);
  KSERV::AddScriptMethod(descriptor, PAD_VIBRATION_FX::METHOD_SET_SECOND_MOTOR, &PadVibrationSetSecondMotorMethod);
  descriptor->AddChunkReader("PADVIBFX", 1, &PAD_VIBRATION_FX::ReadChunkV1);
}

}  // namespace

PAD_VIBRATION_FX::PAD_VIBRATION_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_FX_ABC(descriptor, handle) {
  MakePad();
}

// Harmless for an effect that never started: StopMotors returns at once when m_vibrating is false.
// Being called from a destructor, Stop resolves to this class's version.
PAD_VIBRATION_FX::~PAD_VIBRATION_FX() { Stop(); }

KCOM::COMMUNICATOR_DESCRIPTOR* PAD_VIBRATION_FX::GetClassDescriptor() { return &s_padVibrationFxDescriptor; }

PAD_VIBRATION_FX* PAD_VIBRATION_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<PAD_VIBRATION_FX>(handle->GetCommunicator(0));
}

// The new pad is built in a local and stored only on success, so after a failure m_pad keeps what
// it held before.
void PAD_VIBRATION_FX::MakePad() {
  COM_INSTANCE pad;
  if (!pad.CreateNewFromDescriptor(PAD::GetClassDescriptor(), VYN_STRING(""))) {
    LogWarning("PAD_VIBRATION_FX %d : no pad could be made", LogId());
    return;
  }
  m_pad = pad;
}

// May return null, for instance after a failed MakePad, so each caller tests the result.
PAD* PAD_VIBRATION_FX::GetPad() const { return PAD::From(m_pad); }

// The motors are stopped through the old pad before it is replaced. The new pad is not bound to a
// joypad here; Start or SetPadNumber does that.
void PAD_VIBRATION_FX::InstanciateReferences(int32_t) {
  StopMotors();
  MakePad();
}

// With the order reversed, StopMotors would find no pad left to send the zeros through.
void PAD_VIBRATION_FX::ReleaseReferences() {
  StopMotors();
  m_pad.Clear();
}

// The number is stored even without a pad. m_boundJoypad stays as it is, so a running effect still
// knows which joypad to silence.
void PAD_VIBRATION_FX::SetPadNumber(int32_t number) {
  m_padNumber = number;
  if (PAD* pad = GetPad()) pad->OpenJoypad(number);
}

void PAD_VIBRATION_FX::Start() {
  // With two joypads, numbers 0 and 1 pass and 2 is refused; with none, 0 is refused too. The base
  // Start is then skipped.
  if (m_padNumber >= INPUT_MANAGER::GetNbJoypads()) {
    SetStopped(true);
    return;
  }
  SCRIPT_FX_ABC::Start();
  if (PAD* pad = GetPad()) {
    // The game's current joypad, not the effect's number.
    m_boundJoypad = PAD::GetDefaultJoypadNumber();
    pad->OpenJoypad(m_boundJoypad);
    pad->SetVibration(m_firstMotor, m_secondMotor);
    // Set only when there was a pad. Without one the effect still runs out its time, but silently.
    m_vibrating = true;
  }
  m_elapsed = 0.0f;
}

// Clearing the flag first makes repeated calls harmless, such as a Stop followed by the
// destructor.
void PAD_VIBRATION_FX::StopMotors() {
  if (!m_vibrating) return;
  m_vibrating = false;
  PAD* pad = GetPad();
  if (pad == nullptr) return;
  // A pad number set since may have bound the pad elsewhere.
  pad->OpenJoypad(m_boundJoypad);
  pad->SetVibration(0, 0);
}

// The base Stop runs whether or not any motor was on.
void PAD_VIBRATION_FX::Stop() {
  StopMotors();
  SCRIPT_FX_ABC::Stop();
}

void PAD_VIBRATION_FX::Update() {
  m_elapsed += GetGameTimeStepMs();
  // With a duration of 500 and steps of 16 ms, 31 updates reach 496 and the 32nd, at 512, stops
  // the effect. A duration of 0 ends at the first update.
  if (static_cast<float>(m_duration) <= m_elapsed) Stop();
}

void PAD_VIBRATION_FX::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<PAD_VIBRATION_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // Five values of four bytes. The test must come before the reads because these write straight
  // into the fields.
  if (stream->GetSize() - stream->GetPos() < 20) {
    LogWarning("PAD_VIBRATION_FX %d : \"PADVIBFX\" chunk cut short; nothing changes", self->LogId());
    return;
  }
  // Fills the field without going through SetPadNumber, so reading a chunk does not rebind the
  // pad.
  stream->GetInt(self->m_padNumber);
  stream->GetInt(self->m_firstMotor);
  stream->GetInt(self->m_firstMotorSecond);
  stream->GetInt(self->m_secondMotor);
  stream->GetInt(self->m_secondMotorSecond);
}

// Only settings are listed. The pad, m_vibrating and m_boundJoypad belong to a run and get no
// field here.
void PAD_VIBRATION_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PAD_VIBRATION_FX>;
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&PAD_VIBRATION_FX::m_padNumber>(PAD_NUMBER_OFFSET));
  layout.AddField(FIELDS::Value<&PAD_VIBRATION_FX::m_firstMotor>(FIRST_MOTOR_OFFSET));
  layout.AddField(FIELDS::Value<&PAD_VIBRATION_FX::m_firstMotorSecond>(FIRST_MOTOR_SECOND_OFFSET));
  layout.AddField(FIELDS::Value<&PAD_VIBRATION_FX::m_secondMotor>(SECOND_MOTOR_OFFSET));
  layout.AddField(FIELDS::Value<&PAD_VIBRATION_FX::m_secondMotorSecond>(SECOND_MOTOR_SECOND_OFFSET));
}

// Gives the caller a pointer to the static table, with the count taken from its size, at present
// 6.
const KSERV::SCRIPT_METHOD_SIGNATURE* PAD_VIBRATION_FX::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(PAD_VIBRATION_METHODS) / sizeof(PAD_VIBRATION_METHODS[0]));
  return PAD_VIBRATION_METHODS;
}

}  // namespace VYN::SINT
