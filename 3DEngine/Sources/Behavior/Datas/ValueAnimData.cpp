/*
 * Steps an animation's time, hands the value at that time to its targets, and keeps the object in
 * the behaviour manager's list of its kind. Update drives the play state and leaves the curves to
 * derived classes through GetEndTime and ApplyCurrent. InstanciateReferences resolves the targets
 * and registers the main instance; ReleaseReferences undoes this and passes the place on to a
 * copy. Chunk data is read into the caller's variables first and stored by separate setters, so a
 * failed read leaves the members alone. Attribute targets lie in parallel vectors: entry i of
 * targets, names and indices belongs together.
 */
#include "3DEngine/Sources/Behavior/Datas/ValueAnimData.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

const KCORE::IMAGE_LAYOUT& AttributeIndexLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT built(0, 4, "attribute index");
    built.AddField(KCORE::IMAGE_FIELD{
        0, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) { std::memcpy(live, source, 4); },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          std::memcpy(destination, live, 4);
        }});
    return built;
  }();
  return layout;
}

}  // namespace

// ---------------------------------------------------------------- play

VALUE_ANIM_DATA::VALUE_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, KIND kind, bool loop)
    : COMMUNICATOR(descriptor, handle), m_kind(kind), m_loop(loop) {}

// The manager was given a bare pointer to this object, so it must leave the list before it goes.
VALUE_ANIM_DATA::~VALUE_ANIM_DATA() {
  if (m_registered) Unregister();
}

void VALUE_ANIM_DATA::Update(float dt) {
  if (!m_playing) return;
  m_time = m_reversed ? m_time - dt : m_time + dt;
  // Applied before the wrap, so the targets see the overshot time: with end 1000, time 990 and dt
  // 20 the curve is evaluated at 1010, and only then does the time become 0.
  ApplyCurrent();
  const float end = std::max(GetEndTime(), 0.0f);
  if (m_reversed) {
    if (m_time <= 0.0f) {
      // Backwards, time 10 with dt 16 is applied at -6 and then set to the end; an animation that
      // doesn't loop stops there with its time at the end.
      m_time = end;
      if (!m_loop) m_playing = false;
    }
  } else if (m_time >= end) {
    m_time = 0.0f;
    if (!m_loop) m_playing = false;
  }
}

void VALUE_ANIM_DATA::ApplyAt(float offset) {
  if (m_playing) return;
  m_time = 0.0f;
  // Update returns at once unless playing, so the flag is raised for this one step; it is cleared
  // again afterwards because a looping animation would otherwise go on playing.
  m_playing = true;
  Update(offset);
  m_playing = false;
}

void VALUE_ANIM_DATA::Play() {
  m_time = 0.0f;
  m_reversed = false;
  m_playing = true;
}

// Applies nothing: the targets keep the last value they were given, and the direction stays as it
// was.
void VALUE_ANIM_DATA::Stop() {
  m_time = 0.0f;
  m_playing = false;
}

void VALUE_ANIM_DATA::PlayBackwards() {
  m_reversed = true;
  m_playing = true;
  // Starts at the same clamped end that Update wraps to, so a negative end time counts as 0.
  m_time = std::max(GetEndTime(), 0.0f);
}

// Only SET_LOOP reads the arguments and only IS_PLAYING writes the result; a value outside the
// enum does nothing.
void VALUE_ANIM_DATA::CallAction(ACTION action, const void* arguments, void* result) {
  switch (action) {
    case PLAY: Play(); return;
    case STOP: Stop(); return;
    case PLAY_BACKWARDS: PlayBackwards(); return;
    case APPLY_START: ApplyAt(0.0f); return;
    case APPLY_END: ApplyAt(std::max(GetEndTime(), 0.0f)); return;
    case SET_LOOP: SetLoop(KSERV::ARGUMENT_READER(arguments).Bool()); return;
    case PAUSE: Pause(); return;
    case RESUME: Resume(); return;
    case IS_PLAYING: KSERV::StoreBoolResult(result, m_playing); return;
  }
}

// ---------------------------------------------------------------- manager

void VALUE_ANIM_DATA::Register() {
  if (m_registered) return;
  BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::Instance();
  // Without a manager the flag stays down, so a later call can still register.
  if (manager == nullptr) return;
  switch (m_kind) {
    case TEXTURE: manager->AddTextureAnimData(this); break;
    case NUMERIC: manager->AddNumericAnimData(this); break;
    case COLOUR: manager->AddColorAnimData(this); break;
  }
  m_registered = true;
}

void VALUE_ANIM_DATA::Unregister() {
  // Lowered before the manager is looked up, so the object counts as unregistered even when no
  // manager is left.
  m_registered = false;
  BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer();
  if (manager == nullptr) return;
  switch (m_kind) {
    case TEXTURE: manager->RemoveTextureAnimData(this); break;
    case NUMERIC: manager->RemoveNumericAnimData(this); break;
    case COLOUR: manager->RemoveColorAnimData(this); break;
  }
}

void VALUE_ANIM_DATA::InstanciateReferences(int32_t) {
  for (COM_INSTANCE& target : m_targets) target.InstanciateFromPackedID();
  // Recounted from the vector, whatever count was restored beside it.
  m_targetCount = static_cast<int32_t>(m_targets.size());
  // The stored flag says nothing of this run's manager.
  m_registered = false;
  const COM_HANDLE* handle = GetHandle();
  // A further copy stays out of the list, so one handle doesn't animate its targets twice;
  // ReleaseReferences registers the copy when it takes over.
  if (handle == nullptr || handle->GetInstance() == this) Register();
  m_reversed = false;
}

void VALUE_ANIM_DATA::ReleaseReferences() {
  const COM_HANDLE* handle = GetHandle();
  if (handle == nullptr || handle->GetInstance() == this) {
    if (m_registered) Unregister();
    // The cast gives null for a missing copy as well as for one of another class, and then nobody
    // takes the place.
    auto* copy = handle != nullptr ? dynamic_cast<VALUE_ANIM_DATA*>(handle->GetFirstCopy()) : nullptr;
    if (copy != nullptr && copy != this) {
      copy->Register();
      CopySearchStartsTo(*copy);
    }
  }
  // Done for main instance and copies alike.
  for (COM_INSTANCE& target : m_targets) target.Clear();
}

// ---------------------------------------------------------------- chunks

bool VALUE_ANIM_DATA::ReadPlayTail(KCORE::IO_STREAM& stream, bool withPlaying, int32_t& mode, bool& loop,
                                   bool& playing) {
  // Four bytes of mode and one of loop, plus one for playing: 5 or 6. Tested before the first
  // read, so on failure no output is touched. Without withPlaying the caller's playing value stays
  // as it was.
  if (StreamBytesLeft(stream) < 5 + (withPlaying ? 1 : 0)) return false;
  uint8_t byte = 0;
  stream.GetInt(mode);
  stream.GetUChar(byte);
  loop = byte == 1;
  if (withPlaying) {
    stream.GetUChar(byte);
    playing = byte != 0;
  }
  return true;
}

void VALUE_ANIM_DATA::SetPlayTail(int32_t mode, bool loop, bool playing) {
  m_mode = mode;
  m_loop = loop;
  m_playing = playing;
}

void VALUE_ANIM_DATA::LogRefused(const char* tag, int32_t version) const {
  LogWarning("%s %d : version %d chunk cut short or its counts do not fit; the animation keeps what it had", tag,
             LogId(), version);
}

// ---------------------------------------------------------------- images

void VALUE_ANIM_DATA::AddTargetFields(KCORE::IMAGE_LAYOUT& layout, uint32_t vectorOffset, uint32_t countOffset) {
  using F = KCORE::IMAGE_FIELDS<VALUE_ANIM_DATA>;
  layout.AddField(F::Vector<&VALUE_ANIM_DATA::m_targets, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(vectorOffset));
  layout.AddField(F::Value<&VALUE_ANIM_DATA::m_targetCount>(countOffset));
}

void VALUE_ANIM_DATA::AddPlayStateFields(KCORE::IMAGE_LAYOUT& layout, uint32_t offset) {
  using F = KCORE::IMAGE_FIELDS<VALUE_ANIM_DATA>;
  layout.AddField(F::Value<&VALUE_ANIM_DATA::m_mode>(offset));
  layout.AddField(F::Value<&VALUE_ANIM_DATA::m_loop>(offset + 4));
  layout.AddField(F::Value<&VALUE_ANIM_DATA::m_registered>(offset + 5));
  layout.AddField(F::Value<&VALUE_ANIM_DATA::m_playing>(offset + 6));
  layout.AddField(F::Value<&VALUE_ANIM_DATA::m_reversed>(offset + 7));
  layout.AddField(F::Value<&VALUE_ANIM_DATA::m_time>(offset + 8));
}

// ---------------------------------------------------------------- attribute targets

ATTRIBUTE_ANIM_DATA::ATTRIBUTE_ANIM_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, KIND kind)
    : VALUE_ANIM_DATA(descriptor, handle, kind, true) {}

// All three vectors grow by one even when no index is found, which keeps entry i of each on the
// same target.
void ATTRIBUTE_ANIM_DATA::AddTarget(const COM_INSTANCE& target, const VYN_STRING& attribute) {
  m_targets.push_back(target);
  m_names.push_back({attribute});
  ++m_targetCount;
  int32_t index = -1;
  if (!target.IsNull() && target.GetCommunicator(0) != nullptr && target.GetHandle() != nullptr) {
    if (const KCOM::CLASS_DESCRIPTOR* descriptor = target.GetHandle()->GetClassDescriptor())
      index = descriptor->FindAttributeIndex(attribute);
  }
  m_indices.push_back(index);
}

bool ATTRIBUTE_ANIM_DATA::ReadTargetList(KCORE::IO_STREAM& stream, TARGET_LIST& list) {
  if (StreamBytesLeft(stream) < 4) return false;
  int32_t count = 0;
  stream.GetInt(count);
  // Each target takes at least its reference, an empty name and its index.
  if (count < 0 || int64_t(count) * 16 > StreamBytesLeft(stream)) return false;
  // The count is bounded by now, so a corrupt one can't cause a huge allocation. The check
  // multiplies in 64 bits, since 268435456 targets times 16 would wrap to 0 in 32.
  list.targets.assign(static_cast<size_t>(count), COM_INSTANCE());
  list.names.assign(static_cast<size_t>(count), ATTRIBUTE_NAME());
  list.indices.assign(static_cast<size_t>(count), -1);
  for (size_t i = 0; i < list.targets.size(); ++i) {
    // Checked again for each target, because names longer than the empty one assumed above use up
    // bytes that later targets need.
    if (StreamBytesLeft(stream) < 16) return false;
    ReadComInstance(stream, list.targets[i]);
    if (!list.names[i].text.Read(stream) || StreamBytesLeft(stream) < 4) return false;
    stream.GetInt(list.indices[i]);
  }
  return true;
}

void ATTRIBUTE_ANIM_DATA::SetTargetList(TARGET_LIST&& list) {
  m_targets = std::move(list.targets);
  m_names = std::move(list.names);
  m_indices = std::move(list.indices);
  m_targetCount = static_cast<int32_t>(m_targets.size());
}

void ATTRIBUTE_ANIM_DATA::ApplyToAttributes(void* value, KCOM::CLASS_DESCRIPTOR* type, bool onlyLoaded) {
  for (size_t i = 0; i < m_targets.size(); ++i) {
    COM_INSTANCE& target = m_targets[i];
    COM_HANDLE* handle = target.GetHandle();
    if (target.IsNull() || handle == nullptr) continue;
    // Must come before GetCommunicator, through which AddTarget gets its target loaded; otherwise
    // onlyLoaded would not keep unloaded targets out.
    if (onlyLoaded && !handle->IsLoaded()) continue;
    if (target.GetCommunicator(0) == nullptr) continue;
    KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
    // The vectors may differ in length after a restore, so a missing index reads as -1 and a
    // missing name counts as a mismatch.
    const int32_t index = i < m_indices.size() ? m_indices[i] : -1;
    const ATTRIBUTE_DESCRIPTOR* attribute = descriptor != nullptr ? descriptor->GetAttribute(index) : nullptr;
    // The stored index must still name the stored attribute, of the type
    // the value has: anything else would hand the value to a setter that
    // reads something else.
    const bool agrees = attribute != nullptr && i < m_names.size() && attribute->GetName() == m_names[i].text &&
                        attribute->GetType() == type;
    if (!agrees) {
      // One flag serves all targets of this object: the first mismatch is logged, and later ones,
      // on whichever target, are skipped silently instead of filling the log every frame.
      if (!m_mismatchLogged) {
        m_mismatchLogged = true;
        LogWarning("Value animation %d : target %zu has no attribute %s of the animated type at index %d; it is "
                   "skipped",
                   LogId(), i, i < m_names.size() ? m_names[i].text.GetBuffer() : "", index);
      }
      continue;
    }
    // The value travels as an untyped pointer; the type comparison above is what makes this call
    // valid.
    descriptor->CallAttributeAccessor(index, &target, nullptr, value);
  }
}

void ATTRIBUTE_ANIM_DATA::AddAttributeFields(KCORE::IMAGE_LAYOUT& layout, uint32_t offset) {
  using F = KCORE::IMAGE_FIELDS<ATTRIBUTE_ANIM_DATA>;
  layout.AddField(F::StringVector<&ATTRIBUTE_ANIM_DATA::m_names, &ATTRIBUTE_NAME::text>(offset));
  layout.AddField(F::Vector<&ATTRIBUTE_ANIM_DATA::m_indices, &AttributeIndexLayout>(offset + 12));
}

}  // namespace VYN::M3D
