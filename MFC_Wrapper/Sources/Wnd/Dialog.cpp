/*
 * Defines the dialog's run-time class record; its null creation function means the record alone
 * cannot create a dialog.
 */
#include "MFC_Wrapper/Sources/Wnd/Dialog.h"

namespace VYN::WMFC {

constinit const PLATFORM::RUNTIME_CLASS DIALOG::s_runtimeClass = {"DIALOG", sizeof(DIALOG), nullptr,
                                                                  &PLATFORM::DIALOG_BASE::s_runtimeClass};

const PLATFORM::RUNTIME_CLASS* DIALOG::GetRuntimeClass() const { return &s_runtimeClass; }

}  // namespace VYN::WMFC
