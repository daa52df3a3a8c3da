/*
 * Destroying a behaviour takes it out of the factory's set of live ones, so IsAlive then answers
 * false.
 */
#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorAbc.h"

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/EntityBehaviorFactory.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

ENTITY_BEHAVIOR_ABC::~ENTITY_BEHAVIOR_ABC() { ENTITY_BEHAVIOR_FACTORY::ForgetBehavior(this); }

}  // namespace VYN::M3D
