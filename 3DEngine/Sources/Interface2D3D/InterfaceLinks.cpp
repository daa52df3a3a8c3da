/*
 * Forwards the engine's calls on 2D elements: each query turns the COM_INSTANCE into its element
 * with From and passes one call on, or answers a fixed default when From gives null. The class
 * keeps no state of its own, so the objects passed in carry everything between calls. The screen
 * quad is built in steps: CreateScreenQuad makes the texture, material and quad,
 * SetScreenQuadTexture and SetScreenQuadMaterial fill the first two, and ShowScreenQuad gives the
 * quad its colours and corners before it shows it.
 */
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

// Built on the first call, so code that runs during static construction can use it whatever the
// order of the source files.
IHM_ELEMENTS_2D& IHM_ELEMENTS_2D::Instance() {
  static IHM_ELEMENTS_2D s_elements;
  return s_elements;
}

float IHM_ELEMENTS_2D::GetPriority(const COM_INSTANCE& element) {
  IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element);
  return e != nullptr ? e->GetPriority() : 0.0f;
}

// The default here is true, unlike the false of IsPersistent: a reference without an element does
// not hold anything above the interfaces.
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

// The pass number is ignored, and the element gets a null viewport, as the queued elements do in
// INTERFACE_MANAGER::DisplayFrame.
void IHM_ELEMENTS_2D::Display(const COM_INSTANCE& element, int32_t) {
  if (IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element)) e->Display(nullptr);
}

// On failure *out keeps what it held, so a caller that wants to detect it has to pass in a null
// reference.
void IHM_ELEMENTS_2D::CreateTextElement(COM_INSTANCE* out) {
  if (out == nullptr) return;
  // A process that never set up the text class (a tool or a test that makes
  // viewports alone) gets no text rather than a failed construction.
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = IHM_ELEMENT_TEXT::GetClassDescriptor();
  if (descriptor == nullptr || descriptor->GetMethodCallback(KCOM::METHOD_CONSTRUCT) == nullptr) return;
  if (COM_HANDLE* handle = descriptor->CreateInstance()) *out = COM_INSTANCE(handle);
}

// The default font is object 1 of the font class; the text fills its
// viewport and sets solid fill when it draws.
void IHM_ELEMENTS_2D::PrepareViewportText(const COM_INSTANCE& text) {
  IHM_ELEMENT_TEXT* t = IHM_ELEMENT_TEXT::From(text);
  if (t == nullptr) return;
  COM_INSTANCE font;
  // When the font class has no object 1 the text keeps the font it had; the edges and the fill
  // byte below are set either way.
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

// Fills in just what is absent: a null pointer skips that part, and a reference that already holds
// an object is kept, so a repeated call creates nothing twice.
void IHM_ELEMENTS_2D::CreateScreenQuad(COM_INSTANCE* texture, COM_INSTANCE* material, COM_INSTANCE* quad) {
  if (texture != nullptr && texture->IsNull())
    if (COM_HANDLE* handle = KSERV::TEXTURE_NEW::GetDescriptor()->CreateInstance()) *texture = COM_INSTANCE(handle);
  if (material != nullptr && material->IsNull())
    if (COM_HANDLE* handle = COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()->CreateInstance())
      *material = COM_INSTANCE(handle);
  if (quad != nullptr && quad->IsNull()) {
    if (COM_HANDLE* handle = IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance()) {
      *quad = COM_INSTANCE(handle);
      // The material is tied to the quad only when the quad is created here, which is why the
      // material is made first. A quad that existed before the call keeps the material it has.
      if (IHM_ELEMENT_QUAD* q = IHM_ELEMENT_QUAD::From(*quad); q != nullptr && material != nullptr)
        q->SetMaterial(*material);
    }
  }
}

// The texture object shows a device texture it does not own (the display
// manager's cache keeps it): the one shown before is taken back out first.
void IHM_ELEMENTS_2D::SetScreenQuadTexture(const COM_INSTANCE& texture, KCORE::TEXTURE_DX* image) {
  auto* resource = texture.IsNull() ? nullptr : dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0));
  if (resource == nullptr) return;
  // Also runs when image is null, which is how a caller empties the texture object.
  resource->TakeMainTexture();
  if (image != nullptr) resource->SetMainTexture(image);
}

void IHM_ELEMENTS_2D::SetScreenQuadMaterial(const COM_INSTANCE& material, const COM_INSTANCE& texture, int32_t blend) {
  auto* m = material.IsNull() ? nullptr : dynamic_cast<COLOR_PER_VERTEX_MATERIAL*>(material.GetCommunicator(0));
  if (m == nullptr) return;
  m->SetReference(COLOR_PER_VERTEX_MATERIAL::REF_FIRST, texture);
  // A blend of 0 means no change: after a call with 2, a call with 0 leaves mode 2 in place. The
  // shader is updated last, once the texture and the mode are both set.
  if (blend != 0) m->SetBlendMode(blend);
  m->UpdateShader(true);
}

void IHM_ELEMENTS_2D::ShowScreenQuad(const COM_INSTANCE& quad, const uint32_t colours[4], const float points[4][2]) {
  IHM_ELEMENT_QUAD* q = IHM_ELEMENT_QUAD::From(quad);
  if (q == nullptr) return;
  const COLOR vertexColours[4] = {COLOR(colours[0]), COLOR(colours[1]), COLOR(colours[2]), COLOR(colours[3])};
  q->SetVertexColors(vertexColours);
  q->SetPoints(points);
  q->Show();
}

void IHM_ELEMENTS_2D::PlaceScreenQuadOnWholeScreen(const COM_INSTANCE& quad) {
  IHM_ELEMENT_QUAD* q = IHM_ELEMENT_QUAD::From(quad);
  if (q != nullptr) q->SetOnWholeScreen(true);
}

}  // namespace VYN::M3D
