/*
 * Puts a private little scene on the screen: a deep copy of an entity's node in a world of the
 * display's own, seen by its own camera through its own viewport. SetEntity and CopyCamera, or the
 * chunk reader, supply the contents; Show joins node, camera, world and viewport and enters the
 * viewport in the display singleton's list; Hide takes them apart again. m_shown links these
 * steps: Update answers it, and destruction, release and chunk reading call Hide first while it is
 * set, because Hide needs the references they are about to drop. The script handlers check their
 * arguments and then call the same public methods.
 */
#include "GameLayer/Sources/UserAction/ViewportDisplay.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Each row must agree with what its handler reads from the argument block: "ffff" goes with four
// Float calls, "r" with one Handle call. The ids are those of the METHOD enum.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE VIEWPORT_DISPLAY_METHODS[] = {
    {16, "ffff", '-'},
    {17, "r", '-'},
    {18, "r", '-'},
};

void InitViewportDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size given here is that of the object in memory, which the construct function fills. It is
// unrelated to IMAGE_SIZE, the 44 bytes of the stored 32-bit layout registered below.
KCOM::COMMUNICATOR_DESCRIPTOR s_viewportDisplayDescriptor(VYN_STRING(""), VIEWPORT_DISPLAY::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(VIEWPORT_DISPLAY)),
                                                          &InitViewportDisplayClass, VYN_STRING(""),
                                                          EXTRA_DISPLAY_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_viewportDisplayImage(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_DISPLAY::CLASS_ID,
                                                            VIEWPORT_DISPLAY::IMAGE_SIZE, "VIEWPORT_DISPLAY",
                                                            &VIEWPORT_DISPLAY::BuildImageLayout);

// Builds the object in storage the caller has already provided; the argument pointer carries its
// handle.
int32_t ConstructViewportDisplay(void* self, void*, void* arguments) {
  new (self) VIEWPORT_DISPLAY(&s_viewportDisplayDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor only and frees no memory, the counterpart of the placement new above. The
// cast goes through COMMUNICATOR because self is taken as a pointer to that base.
int32_t DestructViewportDisplay(void* self, void*, void*) {
  static_cast<VIEWPORT_DISPLAY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~VIEWPORT_DISPLAY();
  return 0;
}

// For script methods self points to a reference, not to the display itself. The handlers return
// without reading their arguments when this answers null.
VIEWPORT_DISPLAY* ViewportDisplayOf(void* self) {
  if (self == nullptr) return nullptr;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return VIEWPORT_DISPLAY::From(reference);
}

// The object a script passed by reference; an empty reference for none.
COM_INSTANCE ViewportDisplayArgument(KSERV::ARGUMENT_READER& in) {
  COM_HANDLE* handle = in.Handle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return COM_INSTANCE();
  return COM_INSTANCE(handle);
}

int32_t ViewportDisplaySetRectMethod(void* self, void*, void* arguments) {
  VIEWPORT_DISPLAY* display = ViewportDisplayOf(self);
  if (display == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  // Read into locals one by one: C++ does not fix the order in which the arguments of a call are
  // evaluated, so reading inside the SetRect call could swap the values.
  const float left = in.Float();
  const float top = in.Float();
  const float width = in.Float();
  const float height = in.Float();
  display->SetRect(left, top, width, height);
  return 0;
}

int32_t ViewportDisplayCopyCameraMethod(void* self, void*, void* arguments) {
  VIEWPORT_DISPLAY* display = ViewportDisplayOf(self);
  if (display == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  const COM_INSTANCE camera = ViewportDisplayArgument(in);
  // An empty reference is refused here too and logged as class 0, since there would be nothing to
  // copy from. Method 18 differs: it accepts an empty reference.
  if (SCRIPT_CAMERA::From(camera) == nullptr) {
    LogWarning("VIEWPORT_DISPLAY, method 17 : the object (class %d) is no camera; nothing changes",
               camera.IsNull() ? 0 : camera.GetHandle()->GetClassId());
    return 0;
  }
  display->CopyCamera(camera);
  return 0;
}

int32_t ViewportDisplaySetEntityMethod(void* self, void*, void* arguments) {
  VIEWPORT_DISPLAY* display = ViewportDisplayOf(self);
  if (display == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  const COM_INSTANCE entity = ViewportDisplayArgument(in);
  // An empty reference passes on purpose: SetEntity then clears the entity and its node copy. Only
  // an object of the wrong class is refused.
  if (!entity.IsNull() && SCRIPT_ENTITY_ABC::From(entity) == nullptr) {
    LogWarning("VIEWPORT_DISPLAY, method 18 : the object (class %d) is no script entity; nothing changes",
               entity.GetHandle()->GetClassId());
    return 0;
  }
  display->SetEntity(entity);
  return 0;
}

void InitViewportDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructViewportDisplay, &DestructViewportDisplay);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_DISPLAY::METHOD_SET_RECT, &ViewportDisplaySetRectMethod);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_DISPLAY::METHOD_COPY_CAMERA, &ViewportDisplayCopyCameraMethod);
  KSERV::AddScriptMethod(descriptor, VIEWPORT_DISPLAY::METHOD_SET_ENTITY, &ViewportDisplaySetEntityMethod);
  descriptor->AddChunkReader("VD_CHK", 1, &VIEWPORT_DISPLAY::ReadChunkV1);
}

// The display singleton's current viewport list, when there is one.
SCRIPT_VIEWPORT_LIST* ScreenLayout() {
  // Null both without a display singleton and when it has no viewport list; Show and Hide then
  // skip the list and still do the rest of their work.
  DISPLAY* display = DISPLAY::GetInstancePointer();
  return display != nullptr ? SCRIPT_VIEWPORT_LIST::From(display->GetViewportList()) : nullptr;
}

// A new object of the class whose chunk list follows in the stream, read
// from it; an empty reference (warned) when the read fails.
COM_INSTANCE ReadViewportDisplayPart(KCORE::IO_STREAM& stream, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor,
                                     const char* what, int32_t displayId) {
  // The object is made first and then reads its own chunks, so the stream is left where the next
  // part begins. On failure the local reference is dropped with the half-read object, and the
  // caller recognises the empty result with IsNull.
  COM_INSTANCE part;
  if (!part.CreateNewFromDescriptor(descriptor, VYN_STRING(""))) {
    LogWarning("VIEWPORT_DISPLAY %d : \"VD_CHK\" cannot make its %s; the chunk stops there", displayId, what);
    return COM_INSTANCE();
  }
  if (!part.GetHandle()->ReadChunksFromStream(stream)) {
    LogWarning("VIEWPORT_DISPLAY %d : \"VD_CHK\" %s cannot be read; the chunk stops there", displayId, what);
    return COM_INSTANCE();
  }
  return part;
}

}  // namespace

VIEWPORT_DISPLAY::VIEWPORT_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : EXTRA_DISPLAY_ABC(descriptor, handle) {
  m_camera = SCRIPT_CAMERA::Create();
  m_world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING(""));
  m_viewport = SCRIPT_VIEWPORT::Create();
}

VIEWPORT_DISPLAY::~VIEWPORT_DISPLAY() {
  // Hide comes before the references are emptied, as it needs the viewport, node, world and camera
  // to take them out. After ReleaseReferences m_shown is already false, so nothing is hidden
  // twice.
  if (m_shown) Hide();
  m_viewport.Clear();
  m_world.Clear();
  m_node.Clear();
  m_entity.Clear();
  m_camera.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT_DISPLAY::GetClassDescriptor() { return &s_viewportDisplayDescriptor; }

VIEWPORT_DISPLAY* VIEWPORT_DISPLAY::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  // A slot filled from a stored image can hold a packed id instead of a pointer, so the value is
  // tested as a handle address before it is followed.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<VIEWPORT_DISPLAY>(handle->GetCommunicator(0));
}

SCRIPT_CAMERA* VIEWPORT_DISPLAY::GetCameraObject() const { return SCRIPT_CAMERA::From(m_camera); }

WORLD* VIEWPORT_DISPLAY::GetWorldObject() const { return WORLD::From(m_world); }

SCRIPT_VIEWPORT* VIEWPORT_DISPLAY::GetViewportObject() const { return SCRIPT_VIEWPORT::From(m_viewport); }

void VIEWPORT_DISPLAY::InstanciateReferences(int32_t) {
  InstanciateIfPacked(m_camera);
  InstanciateIfPacked(m_entity);
}

void VIEWPORT_DISPLAY::ReleaseReferences() {
  if (m_shown) Hide();
  m_camera.Clear();
  m_entity.Clear();
  m_node.Clear();
  m_world.Clear();
  m_viewport.Clear();
}

// ---------------------------------------------------------------- showing

bool VIEWPORT_DISPLAY::IsInScreenLayout() const {
  // Asks the list itself rather than m_shown, and the two can differ: Show sets m_shown even when
  // there is no list to add the viewport to.
  SCRIPT_VIEWPORT_LIST* layout = ScreenLayout();
  return layout != nullptr && !m_viewport.IsNull() && layout->ContainsViewport(m_viewport);
}

void VIEWPORT_DISPLAY::Show() {
  // Without an entity or a camera the world and the camera binding are left as they are, but the
  // viewport still enters the list and the display counts as shown.
  if (!m_entity.IsNull() && !m_camera.IsNull()) {
    if (WORLD* world = GetWorldObject()) {
      // A display read from its chunk has no node copy until SetEntity.
      if (!m_node.IsNull()) world->AttachToRoot(m_node);
      // This test and the one on the viewport list let Show be called again without entering the
      // camera or the viewport a second time.
      if (!world->ContainsEntity(m_camera)) world->AddEntity(m_camera);
    }
    if (SCRIPT_VIEWPORT* viewport = GetViewportObject()) viewport->SetCamera(m_camera);
  }
  if (SCRIPT_VIEWPORT_LIST* layout = ScreenLayout()) {
    if (!m_viewport.IsNull() && !layout->ContainsViewport(m_viewport)) layout->AddViewport(m_viewport);
  }
  m_shown = true;
}

// Time and input play no part: the answer stays true from Show until Hide, so the display never
// ends by itself.
bool VIEWPORT_DISPLAY::Update(float, JOYPAD_STATE*, MOUSE_STATE*, KEYBOARD_STATE*) { return m_shown; }

// Does not look at m_shown; callers that care test it first. The references stay filled, so a
// later Show can attach the same node copy and camera again.
void VIEWPORT_DISPLAY::Hide() {
  if (SCRIPT_VIEWPORT_LIST* layout = ScreenLayout()) {
    if (!m_viewport.IsNull()) layout->RemoveViewport(m_viewport);
  }
  DetachNodeCopy();
  if (WORLD* world = GetWorldObject()) {
    if (!m_camera.IsNull()) world->RemoveEntity(m_camera);
  }
  m_shown = false;
}

void VIEWPORT_DISPLAY::DetachNodeCopy() {
  if (m_node.IsNull()) return;
  if (WORLD* world = GetWorldObject()) world->DetachNode(m_node);
}

void VIEWPORT_DISPLAY::Move(float dx, float dy) {
  SCRIPT_VIEWPORT* viewport = GetViewportObject();
  if (viewport == nullptr) return;
  // Only the upper side is limited here: left 95 moved by 10 gives 100, not 105, while left 10
  // moved by -30 is passed on as -20. The width is not considered, so a move can slide the
  // viewport partly off the screen, which SetRect would correct by pulling it back.
  viewport->SetLeft(std::min(viewport->GetLeft() + dx, MOVE_LIMIT));
  viewport->SetTop(std::min(viewport->GetTop() + dy, MOVE_LIMIT));
}

COM_INSTANCE VIEWPORT_DISPLAY::Clone() { return COM_INSTANCE(); }

// ---------------------------------------------------------------- contents

void VIEWPORT_DISPLAY::SetEntity(const COM_INSTANCE& entity) {
  // A copy shown in the world does not stay there beside its successor.
  DetachNodeCopy();
  // Cleared before anything can fail, so that an entity without a node, or a failed copy, never
  // leaves the previous entity's picture in place.
  m_node.Clear();
  m_entity = entity;
  SCRIPT_ENTITY_ABC* source = SCRIPT_ENTITY_ABC::From(entity);
  M3D::NODE* sourceNode = source != nullptr ? source->GetNode() : nullptr;
  if (sourceNode == nullptr) return;
  COM_INSTANCE copy;
  if (!copy.CreateNewFromDescriptor(M3D::NODE::GetClassDescriptor(), VYN_STRING(""))) return;
  M3D::NODE* node = M3D::NODE::From(copy);
  if (node == nullptr) return;
  sourceNode->CloneInto(*node);
  // Stored only once the clone is complete. The copy is not attached here: on a display already
  // shown, the next Show brings it into the world.
  m_node = copy;
}

void VIEWPORT_DISPLAY::CopyCamera(const COM_INSTANCE& camera) {
  SCRIPT_CAMERA* own = GetCameraObject();
  SCRIPT_CAMERA* source = SCRIPT_CAMERA::From(camera);
  // The camera object itself stays the same, so the world and the viewport that hold it need no
  // new binding. Passing the display's own camera does nothing.
  if (own != nullptr && source != nullptr && own != source) own->CopyFrom(source);
}

void VIEWPORT_DISPLAY::SetRect(float left, float top, float width, float height) {
  if (SCRIPT_VIEWPORT* viewport = GetViewportObject()) viewport->SetRect(left, top, width, height);
}

float VIEWPORT_DISPLAY::GetLeft() const {
  SCRIPT_VIEWPORT* viewport = GetViewportObject();
  // This and the three getters below answer 0 when there is no viewport, as after
  // ReleaseReferences.
  return viewport != nullptr ? viewport->GetLeft() : 0.0f;
}

float VIEWPORT_DISPLAY::GetTop() const {
  SCRIPT_VIEWPORT* viewport = GetViewportObject();
  return viewport != nullptr ? viewport->GetTop() : 0.0f;
}

float VIEWPORT_DISPLAY::GetWidth() const {
  SCRIPT_VIEWPORT* viewport = GetViewportObject();
  return viewport != nullptr ? viewport->GetWidth() : 0.0f;
}

float VIEWPORT_DISPLAY::GetHeight() const {
  SCRIPT_VIEWPORT* viewport = GetViewportObject();
  return viewport != nullptr ? viewport->GetHeight() : 0.0f;
}

// ---------------------------------------------------------------- chunk

void VIEWPORT_DISPLAY::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<VIEWPORT_DISPLAY*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream);
}

void VIEWPORT_DISPLAY::ReadChunk(KCORE::IO_STREAM& stream) {
  // Both parts are read before either replaces what the display holds, so
  // that a damaged chunk changes nothing.
  const COM_INSTANCE camera =
      ReadViewportDisplayPart(stream, SCRIPT_CAMERA::GetClassDescriptor(), "camera", LogId());
  if (camera.IsNull()) return;
  const COM_INSTANCE entity =
      ReadViewportDisplayPart(stream, SCRIPT_OBJECT::GetClassDescriptor(), "entity", LogId());
  if (entity.IsNull()) return;
  // The four floats take 4 bytes each. With 12 bytes left, for example, the reader stops here and
  // the two parts just read are dropped.
  if (stream.GetSize() - stream.GetPos() < 16) {
    LogWarning("VIEWPORT_DISPLAY %d : \"VD_CHK\" cut short before its rectangle; nothing changes", LogId());
    return;
  }
  float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
  stream.GetFloat(left);
  stream.GetFloat(top);
  stream.GetFloat(width);
  stream.GetFloat(height);
  // Must precede the assignments: Hide removes m_camera from the world and detaches m_node, so
  // with the new camera already stored the old one would stay behind. The display remains hidden
  // until the next Show.
  if (m_shown) Hide();
  m_camera = camera;
  m_entity = entity;
  // The old copy shows the former entity. No new one is made here; that takes a call of SetEntity.
  m_node.Clear();
  SetRect(left, top, width, height);
}

// ---------------------------------------------------------------- image

void VIEWPORT_DISPLAY::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<VIEWPORT_DISPLAY>;
  // The base class adds its own fields first; those below start at offset 20, behind its 20 bytes.
  EXTRA_DISPLAY_ABC::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<VIEWPORT_DISPLAY, &VIEWPORT_DISPLAY::m_camera>(CAMERA_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<VIEWPORT_DISPLAY, &VIEWPORT_DISPLAY::m_entity>(ENTITY_OFFSET));
  layout.AddField(FIELDS::Bool<&VIEWPORT_DISPLAY::m_shown>(SHOWN_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* VIEWPORT_DISPLAY::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(VIEWPORT_DISPLAY_METHODS) / sizeof(VIEWPORT_DISPLAY_METHODS[0]));
  return VIEWPORT_DISPLAY_METHODS;
}

}  // namespace VYN::SINT
