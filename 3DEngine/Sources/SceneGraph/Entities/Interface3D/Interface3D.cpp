/*
 * Keeps a list of 2D elements on a flat rectangle placed in the 3D scene, and decides whether that
 * rectangle is in view. Each element's owner is recorded in IHM_ELEMENTS, so adding and removing
 * must keep the list here and the owner there in step. The list is sorted by falling priority, and
 * the local box follows width and height through UpdateBox. After loading from an image the list
 * holds packed ids, and m_elementsBound stays false until InstanciateReferences has bound them.
 * Scripts reach the object through methods 16 to 22, which all go through CallMethod.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Interface3D/Interface3D.h"

#include <new>

#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitInterface3DClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_interface3DDescriptor(VYN_STRING(""), INTERFACE_3D::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(INTERFACE_3D)),
                                                      &InitInterface3DClass, VYN_STRING(""),
                                                      ENTITY_ABC::GetClassDescriptor());

// Constructs in place in the caller's memory; the arguments pointer is the object's handle.
int32_t ConstructInterface3D(void* self, void*, void* arguments) {
  new (self) INTERFACE_3D(&s_interface3DDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructInterface3D(void* self, void*, void*) {
  static_cast<INTERFACE_3D*>(static_cast<KCOM::COMMUNICATOR*>(self))->~INTERFACE_3D();
  return 0;
}

// One function is stamped out per method number, since the callback itself is not told which
// method was called. Here self is a COM_INSTANCE and not the entity, so the entity is fetched from
// it, and an object of another class is ignored. The result pointer comes before the arguments
// here, but after them in CallMethod.
template <int32_t N>
int32_t Interface3DMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* entity = dynamic_cast<INTERFACE_3D*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (entity != nullptr) entity->CallMethod(N, arguments, result);
  return 0;
}

void InitInterface3DClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructInterface3D, &DestructInterface3D);
  KSERV::AddScriptMethod(descriptor, 16, &Interface3DMethod<16>);
  KSERV::AddScriptMethod(descriptor, 17, &Interface3DMethod<17>);
  KSERV::AddScriptMethod(descriptor, 18, &Interface3DMethod<18>);
  KSERV::AddScriptMethod(descriptor, 19, &Interface3DMethod<19>);
  KSERV::AddScriptMethod(descriptor, 20, &Interface3DMethod<20>);
  KSERV::AddScriptMethod(descriptor, 21, &Interface3DMethod<21>);
  KSERV::AddScriptMethod(descriptor, 22, &Interface3DMethod<22>);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_interface3DImage(KCORE::IMAGE_FAMILY_CLASS, INTERFACE_3D::CLASS_ID,
                                                        INTERFACE_3D::IMAGE_SIZE, "INTERFACE_3D",
                                                        &INTERFACE_3D::BuildImageLayout);

}  // namespace

const char* const INTERFACE_3D::PROPERTY_NAMES[INTERFACE_3D::PROPERTY_COUNT] = {"_nSizeX", "_nSizeY"};

INTERFACE_3D::INTERFACE_3D(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_INTERFACE_3D) {
  // Makes the box match the initial width and height before any setter has run.
  UpdateBox();
}

INTERFACE_3D::~INTERFACE_3D() { ReleaseElements(); }

KCOM::COMMUNICATOR_DESCRIPTOR* INTERFACE_3D::GetClassDescriptor() { return &s_interface3DDescriptor; }

// Gives up ownership of the elements and empties the list. Unbound entries are packed ids and not
// handles, so they must not be passed to IHM_ELEMENTS and are simply dropped.
void INTERFACE_3D::ReleaseElements() {
  IHM_ELEMENTS& elements = IHM_ELEMENTS::Get();
  if (m_elementsBound) {
    // An owner is cleared only if it is still this entity; an element that now belongs to another
    // one keeps its owner.
    for (const COM_INSTANCE& element : m_elements)
      if (!element.IsNull() && elements.GetOwner3D(element) == this) elements.SetOwner3D(element, nullptr);
  }
  m_elements.clear();
  // An empty list holds no packed ids, so it counts as bound and elements added later are released
  // properly.
  m_elementsBound = true;
}

// Turns each packed id into a live reference and records this entity as its owner. An id that
// yields null keeps its place in the list, which is why ReleaseElements tests for null.
void INTERFACE_3D::InstanciateReferences(int32_t) {
  IHM_ELEMENTS& elements = IHM_ELEMENTS::Get();
  for (COM_INSTANCE& element : m_elements) {
    element.InstanciateFromPackedID();
    if (!element.IsNull()) elements.SetOwner3D(element, this);
  }
  m_elementsBound = true;
}

// The box takes half extents around the local origin and has no depth: width 4 and height 2 give
// 2, 1 and 0. It has to run after each change of size, or IsVisible would test the old rectangle.
void INTERFACE_3D::UpdateBox() {
  m_box.Set(VECTOR(0.0f, 0.0f, 0.0f), VECTOR(1.0f, 0.0f, 0.0f), VECTOR(0.0f, 1.0f, 0.0f), VECTOR(0.0f, 0.0f, 1.0f),
            m_width * 0.5f, m_height * 0.5f, 0.0f);
}

void INTERFACE_3D::SetWidth(float width) {
  m_width = width;
  UpdateBox();
}

void INTERFACE_3D::SetHeight(float height) {
  m_height = height;
  UpdateBox();
}

bool INTERFACE_3D::IsVisible(void* context) {
  if (m_disabled != 0 || m_elements.empty() || context == nullptr) return false;
  // The context is read in two ways: its first word is the node being drawn, and the whole is the
  // view's display parameters, used below for the frustum.
  NODE* node = *static_cast<NODE**>(context);
  if (node == nullptr) return false;
  // A copy is moved into world space, so m_box stays local and can be used again for the next
  // view.
  KCORE::OBB box(m_box);
  box.Transform(node->GetGlobalMatrix());
  return box.IntersectsFrustum(static_cast<const VYN::DISPLAY_PARAMETERS*>(context)->GetFrustum());
}

// Moves an element into this list, taking it from its present owner first so that it is never
// listed by both. If that owner is this entity, the element is taken out and sorted in again,
// which avoids a duplicate and picks up a changed priority.
void INTERFACE_3D::AddElement(const COM_INSTANCE& element) {
  if (element.IsNull()) return;
  IHM_ELEMENTS& elements = IHM_ELEMENTS::Get();
  const float priority = elements.GetPriority(element);
  if (INTERFACE_3D* owner = elements.GetOwner3D(element)) owner->RemoveElement(element);
  // Must follow the removal above, which resets the owner to null.
  elements.SetOwner3D(element, this);
  // Skips entries of equal or higher priority, so equals keep their order of arrival: adding a 3
  // to 5, 3, 1 puts it at index 2, after the existing 3.
  auto at = m_elements.begin();
  while (at != m_elements.end() && elements.GetPriority(*at) >= priority) ++at;
  m_elements.insert(at, element);
}

// Returns a null instance when the element was found and removed, and the element itself when it
// was not in the list. The owner is cleared only if it is this entity.
COM_INSTANCE INTERFACE_3D::RemoveElement(const COM_INSTANCE& element) {
  for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
    if (!(*it == element)) continue;
    IHM_ELEMENTS& elements = IHM_ELEMENTS::Get();
    if (elements.GetOwner3D(element) == this) elements.SetOwner3D(element, nullptr);
    m_elements.erase(it);
    return COM_INSTANCE();
  }
  return element;
}

void INTERFACE_3D::Assign(const INTERFACE_3D& other) {
  if (&other == this) return;
  m_width = other.m_width;
  m_height = other.m_height;
  m_box = other.m_box;
  m_disabled = other.m_disabled;
  m_elements = other.m_elements;
}

// Arguments are read in the order the script passed them. Only methods 16 and 17 store a result;
// an unknown number does nothing.
void INTERFACE_3D::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 16: KSERV::StoreResult(result, m_width); return;
    case 17: KSERV::StoreResult(result, m_height); return;
    case 18: SetWidth(reader.Float()); return;
    case 19: SetHeight(reader.Float()); return;
    case 20: {
      // Only a 2D element joins: any other object (the entity itself, its
      // node) is refused and warned.
      const COM_INSTANCE element = reader.ObjectOfClass(IHM_ELEMENT_ABC::CLASS_ID);
      if (!element.IsNull()) AddElement(element);
      return;
    }
    // The instance returned by RemoveElement is dropped, so a script is not told whether the
    // element was listed.
    case 21: RemoveElement(reader.Object()); return;
    case 22: SetEnabled(reader.Bool()); return;
    default: return;
  }
}

// An index other than the two sizes reads as 0.
float INTERFACE_3D::GetProperty(int32_t property) const {
  return property == SIZE_X ? m_width : property == SIZE_Y ? m_height : 0.0f;
}

// Goes through the setters so that the box follows the new size; any other index changes nothing.
void INTERFACE_3D::SetProperty(int32_t property, float value) {
  if (property == SIZE_X) SetWidth(value);
  if (property == SIZE_Y) SetHeight(value);
}

// The 32-bit layout: the entity part (24 bytes), the disabled byte, width
// and height, the local box in its 16-byte slot at 48, the element list (as
// a vector of packed ids) at 192.
struct INTERFACE_3D_IMAGE {
  static const KCORE::IMAGE_LAYOUT& Box() {
    return *KCORE::BOUNDING_VOLUME::GetImageLayout(KCORE::BOUNDING_VOLUME::KIND_OBB);
  }
  // The element vector; its packed ids are not handles until bound.
  static KCORE::IMAGE_FIELD PlainElements() {
    return KCORE::IMAGE_FIELDS<INTERFACE_3D>::Vector<&INTERFACE_3D::m_elements,
                                                     &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(192);
  }
  // Wraps the plain vector decoder to clear m_elementsBound once the packed ids are in place.
  // Without this, destroying an entity before its references are bound would treat the ids as live
  // handles. The lambda captures nothing, so it builds the plain field again to reach the original
  // decoder.
  static KCORE::IMAGE_FIELD Elements() {
    KCORE::IMAGE_FIELD field = PlainElements();
    field.decode = [](void* live, const uint8_t* source, uint32_t width, KCORE::IMAGE_DECODE_CONTEXT* context) {
      PlainElements().decode(live, source, width, context);
      static_cast<INTERFACE_3D*>(live)->m_elementsBound = false;
    };
    return field;
  }
  static void Build(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<INTERFACE_3D>;
    layout.AddField(F::VTable(0));
    layout.AddField(F::Value<&INTERFACE_3D::m_disabled>(24));
    layout.AddField(F::Value<&INTERFACE_3D::m_width>(28));
    layout.AddField(F::Value<&INTERFACE_3D::m_height>(32));
    // The box is decoded with the oriented box's own layout, so it comes from the image and is not
    // recomputed from width and height.
    layout.AddField(F::Embedded<&INTERFACE_3D::m_box, &Box>(48));
    layout.AddField(Elements());
  }
};

void INTERFACE_3D::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { INTERFACE_3D_IMAGE::Build(layout); }

}  // namespace VYN::M3D
