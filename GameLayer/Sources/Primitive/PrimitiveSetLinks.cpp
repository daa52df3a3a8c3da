// The world's link answering for SCRIPT_PRIMITIVE_SET (the debug grid).
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

COM_INSTANCE SCRIPT_ENTITY_WORLD_LINK::CreatePrimitiveSet() { return WORLD_ENTITY_LINK::CreatePrimitiveSet(); }
void SCRIPT_ENTITY_WORLD_LINK::Clear(const COM_INSTANCE& set) {}
void SCRIPT_ENTITY_WORLD_LINK::AddLine(const COM_INSTANCE& set, const VECTOR& from, const VECTOR& to,
                                       uint32_t colour) {}

}  // namespace VYN::SINT
