// Fuzzes what the movie play actions read: each row of the table below
// takes the bytes after the first (which picks the row) as one action's
// chunk, stored image or embedded object. Whatever the bytes, nothing is
// read outside them, an action never holds an animation, line, address,
// blend-shape animation or sound data of another class, and every operation
// the movie calls then runs on the action (without an entity, on a script
// object, and for sound actions on a script sound) and leaves it ready and
// able to release what it holds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Movie/PlaySoundAction.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/Sound/SoundData.h"

namespace {

using namespace VYN;
using SINT::ACTION_ABC;
using SINT::CHANGE_SKIN_ACTION;
using SINT::PLAY_ANIM_ACTION;
using SINT::PLAY_BLEND_SHAPE_ACTION;
using SINT::PLAY_DIALOG_ACTION;
using SINT::PLAY_SHOT_ACTION;

bool OfClass(const COM_INSTANCE& reference, int32_t classId) {
  const COM_HANDLE* handle = reference.GetHandle();
  return handle != nullptr && COM_HANDLE::IsHandleAddress(handle) && handle->GetClassDescriptor() != nullptr &&
         handle->GetClassDescriptor()->IsKindOf(classId);
}

// What the action holds is of its field's class.
void Check(ACTION_ABC& action) {
  if (auto* anim = dynamic_cast<PLAY_ANIM_ACTION*>(&action)) {
    if (!anim->GetAnimReference().IsNull() && anim->GetAnim() == nullptr) __builtin_trap();
    if (!anim->GetAddressReference().IsNull() && !OfClass(anim->GetAddressReference(), SINT::ADDRESS::CLASS_ID))
      __builtin_trap();
  }
  if (auto* dialog = dynamic_cast<PLAY_DIALOG_ACTION*>(&action))
    if (!dialog->GetDialogReference().IsNull() && dialog->GetDialog() == nullptr) __builtin_trap();
  if (auto* skin = dynamic_cast<CHANGE_SKIN_ACTION*>(&action))
    if (!skin->GetSkin().IsNull() && !OfClass(skin->GetSkin(), CHANGE_SKIN_ACTION::SKIN_CLASS_ID)) __builtin_trap();
  if (auto* blend = dynamic_cast<PLAY_BLEND_SHAPE_ACTION*>(&action)) {
    const int32_t classId = blend->GetAnimation().IsNull() ? 0 : blend->GetAnimation().GetHandle()->GetClassId();
    if (classId != 0 && classId != PLAY_BLEND_SHAPE_ACTION::BLEND_SHAPE_CLASS_ID &&
        classId != PLAY_BLEND_SHAPE_ACTION::STREAMED_BLEND_SHAPE_CLASS_ID)
      __builtin_trap();
  }
}

// Every operation of the movie, on no entity and on a script object with a
// node.
void Play(ACTION_ABC& action) {
  Check(action);
  static COM_INSTANCE s_object;
  if (s_object.IsNull() &&
      s_object.CreateNewFromDescriptor(SINT::SCRIPT_OBJECT::GetClassDescriptor(), VYN_STRING(""))) {
    if (SINT::SCRIPT_OBJECT* object = SINT::SCRIPT_OBJECT::From(s_object)) object->CreateNode();
  }
  const VYN_STRING language("ENG");
  for (SINT::MOVIE_PLAYABLE_ABC* entity :
       {static_cast<SINT::MOVIE_PLAYABLE_ABC*>(nullptr),
        static_cast<SINT::MOVIE_PLAYABLE_ABC*>(SINT::SCRIPT_OBJECT::From(s_object))}) {
    action.Prepare(1, language, language, COM_INSTANCE(), 0);
    action.IsReady(language, language, COM_INSTANCE());
    action.GetDuration(entity);
    action.Start(entity, COM_INSTANCE(), COM_INSTANCE(), 250.0f, COM_INSTANCE());
    action.Pause(entity);
    action.Resume(entity);
    action.IsFinished(entity);
    action.Stop(entity);
    action.Revert(entity);
    action.ReleasePrepared(language, language, COM_INSTANCE());
  }
  KCOM::COMMUNICATOR_CONTAINER children(KCOM::GetCommunicatorContainerDescriptor(), nullptr);
  action.AddDependencies(&children);
  action.OnMovieUnload();
  children.ClearChildren();
}

// A chunk read into a new action of the class (with a handle, so that its
// embedded objects are made as at load), then played and released.
template <typename ACTION, void (*READ)(KCORE::IO_STREAM*, void*)>
void Chunk(std::vector<uint8_t>& bytes) {
  COM_INSTANCE reference;
  if (!reference.CreateNewFromDescriptor(ACTION::GetClassDescriptor(), VYN_STRING(""))) return;
  ACTION* action = ACTION::From(reference);
  if (action == nullptr) __builtin_trap();
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  READ(&stream, static_cast<KCOM::COMMUNICATOR*>(action));
  Play(*action);
  action->ReleaseReferences();
}

// A stored image decoded; its references are never bound here, and nothing
// they hold is released.
template <typename ACTION>
void Image(std::vector<uint8_t>& bytes) {
  ACTION action(ACTION::GetClassDescriptor(), nullptr);
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(action, ACTION::CLASS_ID, bytes);
  action.ReleaseReferences();
  SetComInstanceReleaseDisabled(false);
}

// An action embedded by class id (any class: only the action family is
// made), then played.
void EmbeddedAction(std::vector<uint8_t>& bytes) {
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE reference;
  if (!reference.ReadEmbedded(stream, ACTION_ABC::CLASS_ID) || reference.IsNull()) return;
  auto* action = dynamic_cast<ACTION_ABC*>(reference.GetCommunicator(0));
  if (action == nullptr) __builtin_trap();
  Play(*action);
  action->ReleaseReferences();
}

// A sound play action's chunk read into a new action, then played as the
// movie plays it (also on a script sound) and released. What it holds as
// sound data is always sound data.
template <void (*READ)(KCORE::IO_STREAM*, void*)>
void SoundChunk(std::vector<uint8_t>& bytes) {
  using SINT::PLAY_SOUND_ACTION;
  COM_INSTANCE reference;
  if (!reference.CreateNewFromDescriptor(PLAY_SOUND_ACTION::GetClassDescriptor(), VYN_STRING(""))) return;
  PLAY_SOUND_ACTION* action = PLAY_SOUND_ACTION::From(reference);
  if (action == nullptr) __builtin_trap();
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  READ(&stream, static_cast<KCOM::COMMUNICATOR*>(action));
  if (!action->GetSoundData().IsNull() && !OfClass(action->GetSoundData(), KSERV::SOUND_DATA::CLASS_ID))
    __builtin_trap();
  Play(*action);
  COM_INSTANCE sound;
  if (sound.CreateNewFromDescriptor(SINT::SCRIPT_SOUND::GetClassDescriptor(), VYN_STRING(""))) {
    auto* target = dynamic_cast<SINT::SCRIPT_SOUND*>(sound.GetCommunicator(0));
    action->Start(target, COM_INSTANCE(), COM_INSTANCE(), 250.0f, COM_INSTANCE());
    action->Pause(target);
    action->Resume(target);
    action->IsFinished(target);
    action->Stop(target);
  }
  action->ReleasePreparedSound();
  action->ReleaseReferences();
}

// One row per chunk or image; rows are only ever appended, so that a seed's
// first byte keeps naming its row.
struct MOVIE_ACTION_ROW {
  const char* name;
  void (*run)(std::vector<uint8_t>& bytes);
};

const MOVIE_ACTION_ROW kMovieActionRows[] = {
    {"MPAA_CHK 1", &Chunk<PLAY_ANIM_ACTION, &PLAY_ANIM_ACTION::ReadChunkV1>},
    {"MPAA_CHK 2", &Chunk<PLAY_ANIM_ACTION, &PLAY_ANIM_ACTION::ReadChunkV2>},
    {"MCSA_CHK 1", &Chunk<CHANGE_SKIN_ACTION, &CHANGE_SKIN_ACTION::ReadChunkV1>},
    {"MPDA_CHK 1", &Chunk<PLAY_DIALOG_ACTION, &PLAY_DIALOG_ACTION::ReadChunkV1>},
    {"MPDA_CHK 2", &Chunk<PLAY_DIALOG_ACTION, &PLAY_DIALOG_ACTION::ReadChunkV2>},
    {"MPDA_CHK 3", &Chunk<PLAY_DIALOG_ACTION, &PLAY_DIALOG_ACTION::ReadChunkV3>},
    {"MSHA_CHK 1", &Chunk<PLAY_SHOT_ACTION, &PLAY_SHOT_ACTION::ReadChunkV1>},
    {"MSHA_CHK 2", &Chunk<PLAY_SHOT_ACTION, &PLAY_SHOT_ACTION::ReadChunkV2>},
    {"MSHA_CHK 3", &Chunk<PLAY_SHOT_ACTION, &PLAY_SHOT_ACTION::ReadChunkV3>},
    {"PBS_ACTN 1", &Chunk<PLAY_BLEND_SHAPE_ACTION, &PLAY_BLEND_SHAPE_ACTION::ReadChunkV1>},
    {"PBS_ACTN 2", &Chunk<PLAY_BLEND_SHAPE_ACTION, &PLAY_BLEND_SHAPE_ACTION::ReadChunkV2>},
    {"PLAY_ANIM_ACTION image", &Image<PLAY_ANIM_ACTION>},
    {"CHANGE_SKIN_ACTION image", &Image<CHANGE_SKIN_ACTION>},
    {"PLAY_DIALOG_ACTION image", &Image<PLAY_DIALOG_ACTION>},
    {"PLAY_SHOT_ACTION image", &Image<PLAY_SHOT_ACTION>},
    {"PLAY_BLEND_SHAPE_ACTION image", &Image<PLAY_BLEND_SHAPE_ACTION>},
    {"embedded action", &EmbeddedAction},
    {"MSA_CHK 1", &SoundChunk<&SINT::PLAY_SOUND_ACTION::ReadChunkV1>},
    {"MSA_CHK 2", &SoundChunk<&SINT::PLAY_SOUND_ACTION::ReadChunkV2>},
    {"MSA_CHK 3", &SoundChunk<&SINT::PLAY_SOUND_ACTION::ReadChunkV3>},
    {"MSA_CHK 4", &SoundChunk<&SINT::PLAY_SOUND_ACTION::ReadChunkV4>},
    {"MSA_CHK 5", &SoundChunk<&SINT::PLAY_SOUND_ACTION::ReadChunkV5>},
    {"PLAY_SOUND_ACTION image", &Image<SINT::PLAY_SOUND_ACTION>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 14)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  constexpr size_t kRows = sizeof(kMovieActionRows) / sizeof(kMovieActionRows[0]);
  kMovieActionRows[data[0] % kRows].run(bytes);
  return 0;
}
