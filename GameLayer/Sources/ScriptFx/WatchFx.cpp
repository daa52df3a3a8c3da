/*
 * Turns a character to watch an entity's node or a fixed point for the length of an effect. A
 * descriptor built at static initialisation ties the class to its placement constructor, its
 * destructor and its chunk reader. The reader or the setters supply the references and settings,
 * Start pushes them to the watcher, Update counts the time and Stop ends the watch. The character
 * is looked up afresh at each step, so Update and Stop simply skip it when the lookup gives null.
 */
#include "GameLayer/Sources/ScriptFx/WatchFx.h"

#include <new>

#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

constexpr KSERV::SCRIPT_METHOD_SIGNATURE WATCH_FX_METHODS[] = {
    {16, "", '-'},
    {17, "", '-'},
    {18, "i", '-'},
};

void InitWatchFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_watchFxDescriptor(VYN_STRING(""), WATCH_FX::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(WATCH_FX)), &InitWatchFxClass,
                                                  VYN_STRING(""), SCRIPT_FX_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_watchFxImage(KCORE::IMAGE_FAMILY_CLASS, WATCH_FX::CLASS_ID,
                                                    WATCH_FX::IMAGE_SIZE, "WATCH_FX", &WATCH_FX::BuildImageLayout);

int32_t ConstructWatchFx(void* self, void*, void* arguments) {
  // Placement new: the caller provides the memory, of the sizeof(WATCH_FX) given to the
  // descriptor, and passes the object's handle as the argument block.
  new (self) WATCH_FX(&s_watchFxDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructWatchFx(void* self, void*, void*) {
  // Read as a COMMUNICATOR first, then cast down, so the base's offset is applied. Only the
  // destructor runs; nothing is freed.
  static_cast<WATCH_FX*>(static_cast<KCOM::COMMUNICATOR*>(self))->~WATCH_FX();
  return 0;
}

void InitWatchFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructWatchFx, &DestructWatchFx);
  descriptor->AddChunkReader("WATCH_FX", 1, &WATCH_FX::ReadChunkV1);
}

// The object an id pair of the chunk names, when it is of the family;
// null (warned) when its class is of another.
COM_INSTANCE WatchReferenceOf(int32_t effectId, const char* what, int32_t classId, int32_t objectId,
                              int32_t familyClassId) {
  COM_INSTANCE reference;
  const KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  // IsKindOf also lets in classes derived from the family. The test comes before SetFromID, so an
  // unknown or foreign class id does not get into the reference.
  if (descriptor == nullptr || !descriptor->IsKindOf(familyClassId)) {
    LogWarning("WATCH_FX %d : \"WATCH_FX\" chunk names a %s of class %d, not of class %d; none is taken", effectId,
               what, classId, familyClassId);
    return reference;
  }
  reference.SetFromID(classId, objectId);
  return reference;
}

}  // namespace

WATCH_FX::WATCH_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_FX_ABC(descriptor, handle) {}

KCOM::COMMUNICATOR_DESCRIPTOR* WATCH_FX::GetClassDescriptor() { return &s_watchFxDescriptor; }

WATCH_FX* WATCH_FX::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<WATCH_FX>(handle->GetCommunicator(0));
}

CHARACTER* WATCH_FX::Watcher() const { return m_watcher.IsNull() ? nullptr : CHARACTER::From(m_watcher); }

// After this Watcher() gives null and Stop can no longer reach the character, so a running watch
// has to be stopped first to be switched off.
void WATCH_FX::ReleaseReferences() {
  m_watcher.Clear();
  m_target.Clear();
}

void WATCH_FX::Start() {
  CHARACTER* watcher = Watcher();
  if (watcher == nullptr) {
    LogWarning("WATCH_FX %d : no watcher (a character); the watch does not start", LogId());
    SetStopped(true);
    return;
  }
  watcher->ResetWatchAnimation();
  if (m_watchEntity) {
    SCRIPT_ENTITY_ABC* target = m_target.IsNull() ? nullptr : SCRIPT_ENTITY_ABC::From(m_target);
    if (target == nullptr) {
      LogWarning("WATCH_FX %d : no target (a script entity) to watch; the watch does not start", LogId());
      SetStopped(true);
      return;
    }
    // Written to the member, not to a local: a later start with another kind of target still
    // passes -1 unless SetWatchMode or a chunk has set the mode again.
    if (target->GetScriptEntityKind() == SEK_SCRIPT_OBJECT) m_watchMode = -1;
    watcher->SetWatchTarget(target->GetNodeHandle(), m_watchMode);
  } else {
    watcher->SetWatchTargetPosition(POINT3D(m_point.x, m_point.y, m_point.z));
  }
  // A factor of 1 gives 90 and 0.5 gives 45, the same on the three components of each channel.
  const float speed = m_speedFactor * 90.0f;
  for (int32_t channel = 0; channel < 3; ++channel) watcher->SetWatchAngles(channel, VECTOR(speed, speed, speed));
  watcher->SetWatchState(true, true);
  SCRIPT_FX_ABC::Start();
  // Reset here, so an effect that is started again runs its full duration.
  m_elapsed = 0.0f;
}

void WATCH_FX::Stop() {
  SCRIPT_FX_ABC::Stop();
  if (CHARACTER* watcher = Watcher()) watcher->SetWatchState(false, true);
}

void WATCH_FX::Update() {
  m_elapsed += GetGameTimeStepMs();
  // With a duration of 1000 and steps of 40, update 24 reaches 960 and keeps watching, update 25
  // reaches 1000 and stops. A duration of 0 stops at the first update.
  if (static_cast<float>(m_duration) > m_elapsed) {
    if (CHARACTER* watcher = Watcher()) watcher->SetWatchState(true, true);
    return;
  }
  Stop();
}

void WATCH_FX::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<WATCH_FX*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // Four ints, four floats, one byte and one int make 16 + 16 + 1 + 4 = 37 bytes. Checking them up
  // front keeps a short chunk from changing half of the fields.
  if (stream->GetSize() - stream->GetPos() < CHUNK_BYTES) {
    LogWarning("WATCH_FX %d : \"WATCH_FX\" chunk cut short; nothing changes", self->LogId());
    return;
  }
  int32_t watcherClass = 0, watcherObject = 0, targetClass = 0, targetObject = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f, speed = 0.0f;
  char watchEntity = 0;
  int32_t mode = 0;
  stream->GetInt(watcherClass);
  stream->GetInt(watcherObject);
  stream->GetInt(targetClass);
  stream->GetInt(targetObject);
  stream->GetFloat(x);
  stream->GetFloat(y);
  stream->GetFloat(z);
  stream->GetFloat(speed);
  stream->GetChar(watchEntity);
  stream->GetInt(mode);
  self->m_point = VECTOR(x, y, z);
  self->m_speedFactor = speed;
  self->m_watchEntity = watchEntity != 0;
  self->m_watchMode = mode;
  // Cleared first, so a pair with a zero id leaves null rather than the reference of an earlier
  // read. The target's test below relies on m_watchEntity being set already.
  self->m_watcher.Clear();
  self->m_target.Clear();
  const int32_t id = self->LogId();
  if (watcherClass != 0 && watcherObject != 0)
    self->m_watcher = WatchReferenceOf(id, "watcher", watcherClass, watcherObject, CHARACTER::CLASS_ID);
  if (self->m_watchEntity && targetClass != 0 && targetObject != 0)
    self->m_target = WatchReferenceOf(id, "target", targetClass, targetObject, SCRIPT_ENTITY_ABC::CLASS_ID);
}

void WATCH_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<WATCH_FX>;
  // The offsets belong to the stored image, not to the C++ object. Bytes 40 to 47 and 69 to 71 get
  // no field here.
  SCRIPT_FX_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<WATCH_FX, &WATCH_FX::m_watcher>(WATCHER_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<WATCH_FX, &WATCH_FX::m_target>(TARGET_OFFSET));
  layout.AddField(FIELDS::Value<&WATCH_FX::m_point>(POINT_OFFSET));
  layout.AddField(FIELDS::Value<&WATCH_FX::m_speedFactor>(SPEED_FACTOR_OFFSET));
  layout.AddField(FIELDS::Bool<&WATCH_FX::m_watchEntity>(WATCH_ENTITY_OFFSET));
  layout.AddField(FIELDS::Value<&WATCH_FX::m_watchMode>(WATCH_MODE_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* WATCH_FX::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(WATCH_FX_METHODS) / sizeof(WATCH_FX_METHODS[0]));
  return WATCH_FX_METHODS;
}

}  // namespace VYN::SINT
