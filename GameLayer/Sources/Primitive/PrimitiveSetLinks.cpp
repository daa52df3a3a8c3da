// The world's link answering for SCRIPT_PRIMITIVE_SET (the debug grid).
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

COM_INSTANCE SCRIPT_ENTITY_WORLD_LINK::CreatePrimitiveSet() { return SCRIPT_PRIMITIVE_SET::Create(); }

void SCRIPT_ENTITY_WORLD_LINK::Clear(const COM_INSTANCE& set) {
  // An empty reference gives null from From, and the clear is then skipped.
  if (SCRIPT_PRIMITIVE_SET* primitives = SCRIPT_PRIMITIVE_SET::From(set)) primitives->Clear();
}

void SCRIPT_ENTITY_WORLD_LINK::AddLine(const COM_INSTANCE& set, const VECTOR& from, const VECTOR& to,
                                       uint32_t colour) {
  // The packed 32-bit colour is wrapped as a COLOR here, and the line goes in unpickable. As in
  // Clear, an empty set reference draws nothing.
  if (SCRIPT_PRIMITIVE_SET* primitives = SCRIPT_PRIMITIVE_SET::From(set)) primitives->AddLine(from, to, COLOR(colour), false);
}

}  // namespace VYN::SINT
