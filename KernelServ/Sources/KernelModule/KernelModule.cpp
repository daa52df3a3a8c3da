/*
 * Fills the kernel services' module in its constructor: it makes room for the descriptors, adds
 * one for each service class and then installs the class-id bucket. Each GetDescriptor call
 * supplies the descriptor to add, so constructing the module also brings those descriptors into
 * being if they do not exist yet.
 */
#include "KernelServ/Sources/KernelModule/KernelModule.h"

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelServ/Sources/Hardware/HardwareConfig.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/Math/Math.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechData.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"
#include "KernelServ/Sources/Timer/Timer.h"

namespace VYN::KSERV {

namespace {
// The kernel services' bucket of the class-id table (ids 1000 to 1019).
KCOM::CLASS_DESCRIPTOR* s_classIds[KCOM::CLASS_ID_BUCKET_KERNEL_SIZE] = {};
}  // namespace

KERNEL_MODULE::KERNEL_MODULE() {
  // The room is set before the first descriptor is added. It is 16 and thirteen are added below,
  // which leaves three places; a fourth new class needs a larger DESCRIPTOR_ROOM.
  Init(DESCRIPTOR_ROOM);
  // In class-id order; the services of later subsystems (textures, sound,
  // speech, hardware detection) add theirs here.
  AddDescriptor(KERNEL::GetDescriptor());
  AddDescriptor(TIMER::GetDescriptor());
  AddDescriptor(MATH::GetDescriptor());
  AddDescriptor(INPUT::GetDescriptor());
  AddDescriptor(DEVICE_OBSERVER::GetDescriptor());
  AddDescriptor(OBJECT_OBSERVER::GetDescriptor());
  AddDescriptor(SAVE_GAME_MANAGER::GetDescriptor());
  AddDescriptor(SPEECH_ENGINE::GetDescriptor());
  AddDescriptor(SPEECH_ELEMENT::GetDescriptor());
  AddDescriptor(SPEECH_DATA::GetDescriptor());
  AddDescriptor(LOCALIZATION_CONTAINER::GetDescriptor());
  AddDescriptor(SAVE_GAME::GetDescriptor());
  AddDescriptor(HARDWARE_CONFIG::GetDescriptor());
  // The table is handed over as a pointer, so it has static storage and outlives this constructor.
  // It starts with null in every entry.
  KCOM::InstallClassIdTableBucket(KCOM::CLASS_ID_BUCKET_KERNEL, KCOM::CLASS_ID_BUCKET_KERNEL_SIZE, s_classIds);
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
