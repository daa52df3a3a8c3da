#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

IHM_ELEMENTS_2D& IHM_ELEMENTS_2D::Instance() {
  static IHM_ELEMENTS_2D s_elements;
  return s_elements;
}

float IHM_ELEMENTS_2D::GetPriority(const COM_INSTANCE& element) {
  IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element);
  return e != nullptr ? e->GetPriority() : 0.0f;
}

bool IHM_ELEMENTS_2D::CanGoUnderInterfaces(const COM_INSTANCE& element) {
  IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element);
  return e == nullptr || e->IsBelowInterfaces();
}

bool IHM_ELEMENTS_2D::IsPersistent(const COM_INSTANCE& element) {
  IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element);
  return e != nullptr && e->IsPersistent();
}

void IHM_ELEMENTS_2D::SetDirty(const COM_INSTANCE& element, bool dirty) {
  if (IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element)) e->SetDirty(dirty ? 1 : 0);
}

void IHM_ELEMENTS_2D::Display(const COM_INSTANCE& element, int32_t) {
  if (IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element)) e->Display(nullptr);
}

void IHM_ELEMENTS_2D::CreateTextElement(COM_INSTANCE* out) {
  if (out == nullptr) return;
  if (COM_HANDLE* handle = IHM_ELEMENT_TEXT::GetClassDescriptor()->CreateInstance()) *out = COM_INSTANCE(handle);
}

// The default font is object 1 of the font class; the text fills its
// viewport and sets solid fill when it draws.
void IHM_ELEMENTS_2D::PrepareViewportText(const COM_INSTANCE& text) {
  IHM_ELEMENT_TEXT* t = IHM_ELEMENT_TEXT::From(text);
  if (t == nullptr) return;
  COM_INSTANCE font;
  if (font.SetFromClass(DISPLAY_FONT::GetClassDescriptor(), 1)) t->SetFont(font);
  t->SetEdges(0.0f, 100.0f, 0.0f, 100.0f);
  t->SetLeaveSolid(0);
}

INTERFACE_3D* IHM_ELEMENTS_2D::GetOwner3D(const COM_INSTANCE& element) {
  IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element);
  return e != nullptr ? e->GetOwner3D() : nullptr;
}

void IHM_ELEMENTS_2D::SetOwner3D(const COM_INSTANCE& element, INTERFACE_3D* owner) {
  if (IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element)) e->SetOwner3D(owner);
}

}  // namespace VYN::M3D
