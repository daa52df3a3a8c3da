#pragma once
// The dialogue part of the link through which characters reach character
// motion and the cut-scenes (CHARACTER_MOTION_LINK): a character plays and
// stops its dialogue line (SCRIPT_DIALOG) and takes the speaker away from
// the line's streamed dialogue (FLOW_DIALOG). It extends character motion's
// link (MOTION_CHARACTER_LINK), whose watch and mix parts it keeps;
// InstallDialogHooks installs it at start-up, after character motion's.
//
// PlayDialog's eight argument words, as the dialogue action hands them to
// the character: the engine viewport (a handle word), the dialogue language
// and the subtitle language (each the 4-byte address of a VYN_STRING), the
// texts container (a handle word of a KSERV::LOCALIZATION_CONTAINER), the
// three option bytes (0 or not) and the voice level. A word that names no
// object of the expected class counts as none. Main thread only.

#include "GameLayer/Sources/Motion/MotionLinks.h"

namespace VYN::SINT {

class DIALOG_CHARACTER_LINK : public MOTION_CHARACTER_LINK {
 public:
  void PlayDialog(const COM_INSTANCE& dialog, const COM_INSTANCE& speaker, const int32_t (&arguments)[8]) override;
  void StopDialog(const COM_INSTANCE& dialog) override;
  void ClearFlowDialogSpeaker(const COM_INSTANCE& dialog) override;

  static DIALOG_CHARACTER_LINK& Instance();
};

// Installs the link (the running program's start-up).
void InstallDialogHooks();

}  // namespace VYN::SINT
