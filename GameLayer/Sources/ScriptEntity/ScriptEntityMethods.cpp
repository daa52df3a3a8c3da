// Script methods 16 to 117 of SCRIPT_ENTITY_ABC and the operations only they
// reach.
#include <utility>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::SINT {

namespace {

template <int32_t N>
int32_t ScriptEntityMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(*static_cast<COM_INSTANCE*>(self));
  if (entity != nullptr) entity->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddScriptEntityMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &ScriptEntityMethod<16 + N>, nullptr), ...);
}

}  // namespace

void SCRIPT_ENTITY_ABC::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddScriptEntityMethods(descriptor, std::make_integer_sequence<int32_t, 102>());  // 16 to 117
}

void SCRIPT_ENTITY_ABC::CallMethod(int32_t number, const void* arguments, void* result) {}

void SCRIPT_ENTITY_ABC::SetGlobalRotationAngles(const ANGLE3D& angles) {}
void SCRIPT_ENTITY_ABC::SetGlobalRotationDegrees(float x, float y, float z) {}
ANGLE3D SCRIPT_ENTITY_ABC::GetGlobalRotationAngles() { return ANGLE3D(); }
void SCRIPT_ENTITY_ABC::RotateByAngles(const ANGLE3D& angles) {}
void SCRIPT_ENTITY_ABC::MoveLocal(const VECTOR& v) {}
bool SCRIPT_ENTITY_ABC::IsAnimationPlaying() { return false; }
void SCRIPT_ENTITY_ABC::SetPlacementDegrees(float x, float y, float z, float ax, float ay, float az) {}
void SCRIPT_ENTITY_ABC::PlaceAtAnimationRoot(const COM_INSTANCE& animation) {}
void SCRIPT_ENTITY_ABC::CopyPlacementOf(const COM_INSTANCE& entity) {}
void SCRIPT_ENTITY_ABC::PlayAnimationData(const COM_INSTANCE& animation, int32_t repeatCount, bool a, bool b, bool c,
                                          bool d) {}
void SCRIPT_ENTITY_ABC::AttachChildEntity(const COM_INSTANCE& entity) {}
void SCRIPT_ENTITY_ABC::RemoveChildEntity(const COM_INSTANCE& entity) {}
void SCRIPT_ENTITY_ABC::DetachChildEntityKeepGlobal(const COM_INSTANCE& entity) {}
void SCRIPT_ENTITY_ABC::LookAtEntity(const COM_INSTANCE& entity) {}
void SCRIPT_ENTITY_ABC::TurnTowardsEntity(const COM_INSTANCE& entity) {}
void SCRIPT_ENTITY_ABC::TurnTowardsAddress(const COM_INSTANCE& address) {}
void SCRIPT_ENTITY_ABC::CloneNodeOfEntity(const COM_INSTANCE& entity) {}
void SCRIPT_ENTITY_ABC::SetMotionKitData(const COM_INSTANCE& data) {}
void SCRIPT_ENTITY_ABC::SetSound(const COM_INSTANCE& soundData, float factor) {}
void SCRIPT_ENTITY_ABC::PlaySound(bool endless) {}
void SCRIPT_ENTITY_ABC::StopSound() {}
void SCRIPT_ENTITY_ABC::PauseSound() {}
void SCRIPT_ENTITY_ABC::ResumeSound() {}
bool SCRIPT_ENTITY_ABC::IsSoundPlaying() { return false; }
COM_INSTANCE SCRIPT_ENTITY_ABC::GetSoundData() { return COM_INSTANCE(); }
void SCRIPT_ENTITY_ABC::SetAutoRezone(bool on) {}
bool SCRIPT_ENTITY_ABC::HasBlendShapeController() { return false; }

}  // namespace VYN::SINT
