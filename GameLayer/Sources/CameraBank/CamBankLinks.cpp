/*
 * Answers the kind of a camera bank by resolving the reference and asking the bank itself, through
 * one link object installed in the shell.
 */
#include "GameLayer/Sources/CameraBank/CamBankLinks.h"

#include "GameLayer/Sources/CameraBank/CamBankAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

namespace {

// Static storage, because Install receives its address.
CAM_BANK_SHELL_LINK s_camBankShellLink;

}  // namespace

int32_t CAM_BANK_SHELL_LINK::GetBankKind(const COM_INSTANCE& bank) {
  CAM_BANK_ABC* b = CAM_BANK_ABC::From(bank);
  return b != nullptr ? b->GetBankKind() : BANK_NONE;
}

void InstallCameraBankHooks() { SHELL_CAMERA_LINK::Install(&s_camBankShellLink); }

}  // namespace VYN::SINT
