#include "3DEngine/Sources/Collision/AabbTreeAbc.h"

namespace VYN::M3D {

namespace {
AABB_TREE_ABC* (*s_treeFactory)() = nullptr;
}

void AABB_TREE_ABC::SetFactory(AABB_TREE_ABC* (*factory)()) { s_treeFactory = factory; }

AABB_TREE_ABC* AABB_TREE_ABC::Create() { return s_treeFactory != nullptr ? s_treeFactory() : nullptr; }

}  // namespace VYN::M3D
