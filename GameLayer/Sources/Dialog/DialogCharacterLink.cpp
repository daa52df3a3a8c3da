/*
 * Carries a character's dialogue requests to its SCRIPT_DIALOG: PlayDialog turns raw argument
 * words into references and texts and starts the line, StopDialog ends it, and
 * ClearFlowDialogSpeaker reaches through the line to the FLOW_DIALOG it plays. DialogOf stands
 * before these three, so a reference that is no dialogue line does nothing. One shared link
 * object, handed over by InstallDialogHooks, serves the whole program.
 */
#include "GameLayer/Sources/Dialog/DialogCharacterLink.h"

#include "GameLayer/Sources/Dialog/FlowDialog.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"

namespace VYN::SINT {

namespace {

// Class id 0 takes an object of any class; another id refuses a handle whose class is unknown or
// not of that kind.
COM_INSTANCE HandleWord(int32_t word, int32_t classId) {
  COM_HANDLE* handle = KSERV::ARGUMENT_READER::HandleOfWord(static_cast<uint32_t>(word));
  if (handle == nullptr) return COM_INSTANCE();
  const KCOM::CLASS_DESCRIPTOR* type = handle->GetClassDescriptor();
  if (classId != 0 && (type == nullptr || !type->IsKindOf(classId))) return COM_INSTANCE();
  return COM_INSTANCE(handle);
}

VYN_STRING TextWord(int32_t word) { return KSERV::ARGUMENT_READER::TextOfWord(static_cast<uint32_t>(word)); }

SCRIPT_DIALOG* DialogOf(const COM_INSTANCE& dialog) {
  const COM_HANDLE* handle = dialog.IsNull() ? nullptr : dialog.GetHandle();
  if (!COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return SCRIPT_DIALOG::From(dialog);
}

}  // namespace

void DIALOG_CHARACTER_LINK::PlayDialog(const COM_INSTANCE& dialog, const COM_INSTANCE& speaker,
                                       const int32_t (&arguments)[8]) {
  SCRIPT_DIALOG* line = DialogOf(dialog);
  if (line == nullptr) return;
  // Play, not PlayWith: the line keeps the key and the subtitle duration it already holds.
  line->Play(speaker, HandleWord(arguments[0], 0), TextWord(arguments[1]), TextWord(arguments[2]),
             HandleWord(arguments[3], KSERV::LOCALIZATION_CONTAINER::CLASS_ID), arguments[4] != 0, arguments[5] != 0,
             arguments[6] != 0, arguments[7]);
}

void DIALOG_CHARACTER_LINK::StopDialog(const COM_INSTANCE& dialog) {
  if (SCRIPT_DIALOG* line = DialogOf(dialog)) line->Stop();
}

void DIALOG_CHARACTER_LINK::ClearFlowDialogSpeaker(const COM_INSTANCE& dialog) {
  SCRIPT_DIALOG* line = DialogOf(dialog);
  if (line == nullptr || line->GetPlayingDialogue().IsNull()) return;
  // With the speaker gone, a later FLOW_DIALOG::Stop(true) reaches only the voice, because lips
  // and body are ended through the speaker.
  if (FLOW_DIALOG* flow = FLOW_DIALOG::From(line->GetPlayingDialogue())) flow->SetSpeaker(COM_INSTANCE());
}

DIALOG_CHARACTER_LINK& DIALOG_CHARACTER_LINK::Instance() {
  static DIALOG_CHARACTER_LINK link;
  return link;
}

void InstallDialogHooks() { CHARACTER_MOTION_LINK::Install(&DIALOG_CHARACTER_LINK::Instance()); }

}  // namespace VYN::SINT
