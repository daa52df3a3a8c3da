/*
 * Holds a single factory pointer for the whole process, which SetFactory overwrites and Create
 * forwards to, so installing null makes Create return null again.
 */
#include "3DEngine/Sources/Behavior/Skinning/SkinnedGroup.h"

namespace VYN::M3D {

namespace {
SKINNED_GROUP::FACTORY s_skinnedGroupFactory = nullptr;
}  // namespace

void SKINNED_GROUP::SetFactory(FACTORY factory) { s_skinnedGroupFactory = factory; }
bool SKINNED_GROUP::HasFactory() { return s_skinnedGroupFactory != nullptr; }

SKINNED_GROUP* SKINNED_GROUP::Create(const SKINNED_GROUP_SETUP& setup) {
  return s_skinnedGroupFactory != nullptr ? s_skinnedGroupFactory(setup) : nullptr;
}

}  // namespace VYN::M3D
