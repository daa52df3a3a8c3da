/*
 * Keeps the game's one display object and opens it to scripts. The script callbacks unpack their
 * arguments and forward to a DISPLAY, which remembers the current script viewport list, passes the
 * engine list inside it to the display manager, and owns at most one running transition between
 * two lists. The singleton descriptor constructs and destroys the object, and the constructor and
 * destructor publish and withdraw it in a file-wide pointer. A transition needs a factory
 * registered beforehand and repeated calls to Update, which deletes it once it reports its end.
 */
#include "GameLayer/Sources/Display/Display.h"

#include <cstring>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Display/ViewportListAnim.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/RunTimeObjects.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

namespace VYN::SINT {

namespace {

// Set by the constructor and cleared by the destructor; it does not own the object, whose life is
// ended through the descriptor.
DISPLAY* s_display = nullptr;
// Null until SetFactory is called; until then no animation can be created and PlayViewportListAnim
// returns false.
VIEWPORT_LIST_ANIM::FACTORY s_animFactory = nullptr;

// An explicit object wins over the published one. The result is still null when neither exists, so
// each callback tests it before use.
DISPLAY* DisplayOf(void* self) { return self != nullptr ? static_cast<DISPLAY*>(self) : s_display; }


// The engine viewport list a script viewport list holds, through its script
// method 20 (an empty reference while that class is not registered, the
// list is not loaded or the object is no script viewport list).
COM_INSTANCE EngineViewportListOf(const COM_INSTANCE& list) {
  COM_INSTANCE engineList;
  // The method constructs its result in place of the empty reference.
  KCOM::CallMethodOfClass(list, DISPLAY::SCRIPT_VIEWPORT_LIST_CLASS_ID, DISPLAY::GET_ENGINE_VIEWPORT_LIST_METHOD,
                          nullptr, 0, &engineList, "DISPLAY, the viewport list");
  return engineList;
}

// Builds the object in memory the caller supplies, so the matching destruct callback runs the
// destructor without freeing anything.
int32_t ConstructDisplay(void* self, void*, void*) {
  new (self) DISPLAY();
  return 0;
}

int32_t DestructDisplay(void* self, void*, void*) {
  static_cast<DISPLAY*>(self)->~DISPLAY();
  return 0;
}

int32_t DsSetViewportList(void* self, void*, void* arguments) {
  // No refusal flag is requested here, unlike in the texture and template setters, so whatever
  // reference the reader returns replaces the current list.
  const COM_INSTANCE list =
      KSERV::ARGUMENT_READER(arguments).ObjectOfClass(DISPLAY::SCRIPT_VIEWPORT_LIST_CLASS_ID);
  if (DISPLAY* d = DisplayOf(self)) d->SetViewportList(list);
  return 0;
}
int32_t DsGetViewportList(void* self, void* result, void*) {
  DISPLAY* d = DisplayOf(self);
  // The result is written even without a display, as an empty reference.
  KSERV::StoreReferenceResult(result, d != nullptr ? d->GetViewportList() : COM_INSTANCE());
  return 0;
}
int32_t DsPlayViewportListAnim(void* self, void* result, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  // Each read advances through the argument block, so these statements must keep the script's
  // argument order. Folding them into the call below would lose that order, since C++ does not fix
  // the order in which function arguments are evaluated.
  const COM_INSTANCE from = reader.Object();
  const COM_INSTANCE to = reader.Object();
  const int32_t mainTransition = reader.Int();
  const int32_t secondaryTransition = reader.Int();
  const int32_t duration = reader.Int();
  DISPLAY* d = DisplayOf(self);
  KSERV::StoreBoolResult(result, d != nullptr &&
                                     d->PlayViewportListAnim(from, to, mainTransition, secondaryTransition, duration));
  return 0;
}
int32_t DsStopViewportListAnim(void* self, void*, void*) {
  if (DISPLAY* d = DisplayOf(self)) d->StopViewportListAnim();
  return 0;
}
// The display keeps a texture, and a node or a script entity as the
// template, for the program's life: any other object is refused, warned,
// and it keeps what it held.
int32_t DsSetViewportTexture(void* self, void*, void* arguments) {
  bool refused = false;
  const COM_INSTANCE texture = KSERV::ARGUMENT_READER(arguments).ObjectOfClass(KSERV::TEXTURE_NEW::CLASS_ID, &refused);
  if (DISPLAY* d = DisplayOf(self); d != nullptr && !refused) d->SetViewportTexture(texture);
  return 0;
}
int32_t DsSetCharacterTemplate(void* self, void*, void* arguments) {
  bool refused = false;
  const COM_INSTANCE model = KSERV::ARGUMENT_READER(arguments).ObjectOfClasses(
      {M3D::NODE::CLASS_ID, SCRIPT_ENTITY_ABC::CLASS_ID}, &refused);
  if (DISPLAY* d = DisplayOf(self); d != nullptr && !refused) d->SetCharacterTemplate(model);
  return 0;
}
int32_t DsSetCharacterOffset(void* self, void*, void* arguments) {
  const float offset = KSERV::ARGUMENT_READER(arguments).Float();
  if (DISPLAY* d = DisplayOf(self)) d->SetCharacterOffset(offset);
  return 0;
}
int32_t DsGetCharacterOffset(void* self, void* result, void*) {
  DISPLAY* d = DisplayOf(self);
  KSERV::StoreResult<float>(result, d != nullptr ? d->GetCharacterOffset() : 0.0f);
  return 0;
}

void InitDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructDisplay, &DestructDisplay);
  KCOM::CLASS_DESCRIPTOR* listClass = KCOM::FindCommunicatorDescriptor(DISPLAY::SCRIPT_VIEWPORT_LIST_CLASS_ID);
  const METHOD_CALLBACK methods[] = {DsSetViewportList,      DsGetViewportList,    DsPlayViewportListAnim,
                                     DsStopViewportListAnim, DsSetViewportTexture, DsSetCharacterTemplate,
                                     DsSetCharacterOffset,   DsGetCharacterOffset};
  // Numbers follow the table's order: the first entry gets METHOD_SET_VIEWPORT_LIST, the third
  // that value plus 2. Inserting an entry in the middle renumbers all those after it, so the table
  // and the METHOD constants must change together.
  int32_t number = DISPLAY::METHOD_SET_VIEWPORT_LIST;
  for (METHOD_CALLBACK method : methods) {
    KSERV::AddScriptMethod(descriptor, number, method, number == DISPLAY::METHOD_GET_VIEWPORT_LIST ? listClass : nullptr);
    ++number;
  }
  // The property shares its callbacks with the two list methods, so assigning it also updates the
  // display manager.
  KSERV::AddScriptProperty(descriptor, "_ViewportList", listClass, &DsGetViewportList, &DsSetViewportList);
  RegisterGlobalVariable(DISPLAY::CLASS_ID, VYN_STRING("DISPLAY"), descriptor, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- animation factory

VIEWPORT_LIST_ANIM* VIEWPORT_LIST_ANIM::Create(const COM_INSTANCE& from, const COM_INSTANCE& to,
                                               int32_t mainTransition, int32_t secondaryTransition,
                                               float durationMs) {
  // The caller owns the result and releases it with delete, so a factory must allocate with new.
  return s_animFactory != nullptr ? s_animFactory(from, to, mainTransition, secondaryTransition, durationMs) : nullptr;
}

void VIEWPORT_LIST_ANIM::SetFactory(FACTORY factory) { s_animFactory = factory; }

// ---------------------------------------------------------------- life

KCOM::SINGLETON_DESCRIPTOR* DISPLAY::GetDescriptor() {
  // Built on the first call, whichever static initialiser makes it, and kept from then on.
  static auto* descriptor =
      new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("DISPLAY"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(DISPLAY)),
                                     &InitDisplayClass, VYN_STRING(""), nullptr);
  return descriptor;
}

namespace {
// Made while the program's static objects are, so that the object model
// initialises it with the others and its id resolves.
KCOM::SINGLETON_DESCRIPTOR* const s_displayDescriptorMade = DISPLAY::GetDescriptor();
}  // namespace

DISPLAY* DISPLAY::Instance() {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = GetDescriptor();
  descriptor->Init();
  return static_cast<DISPLAY*>(descriptor->GetInstance());
}

// Creates nothing, unlike Instance, so it returns null while no display exists.
DISPLAY* DISPLAY::GetInstancePointer() { return s_display; }

void DISPLAY::DeleteInstance() {
  if (s_display != nullptr) GetDescriptor()->DeleteInstance();
}

DISPLAY::DISPLAY() {
  // Published before the list is created, so that code reached by that creation can already find
  // the display.
  s_display = this;
  m_viewportList = CreateRunTimeObject(SCRIPT_VIEWPORT_LIST_CLASS_ID);
}

DISPLAY::~DISPLAY() {
  // Stopped first, as a stop request does: a cover it put on a viewport
  // comes off.
  StopViewportListAnim();
  // Withdrawn only after the animation has stopped, and only if this object is still the published
  // one.
  if (s_display == this) s_display = nullptr;
}

// The member is emptied before the delete, so code reached from the animation's destructor finds
// no animation to stop or delete again.
void DISPLAY::DeleteAnim() {
  VIEWPORT_LIST_ANIM* anim = m_anim;
  m_anim = nullptr;
  delete anim;
}

// ---------------------------------------------------------------- viewport list

void DISPLAY::SetViewportList(const COM_INSTANCE& list) {
  // Remembered even when there is no display manager; in that case nothing here hands the list
  // over later.
  m_viewportList = list;
  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer();
  if (manager == nullptr) return;
  manager->SetViewportList(EngineViewportListOf(list));
}

bool DISPLAY::PlayViewportListAnim(const COM_INSTANCE& from, const COM_INSTANCE& to, int32_t mainTransition,
                                   int32_t secondaryTransition, int32_t durationMs) {
  // The old animation ends before the new one is created, so a failed start still leaves the old
  // one stopped.
  if (m_anim != nullptr) {
    m_anim->Stop();
    DeleteAnim();
  }
  VIEWPORT_LIST_ANIM* anim =
      VIEWPORT_LIST_ANIM::Create(from, to, mainTransition, secondaryTransition, static_cast<float>(durationMs));
  if (anim == nullptr) return false;
  // Held before it starts: its start makes its working list the displayed
  // one through SetViewportList.
  m_anim = anim;
  if (!anim->Play()) {
    // Emptied before the delete so that the member does not keep pointing at a destroyed
    // animation.
    if (m_anim == anim) m_anim = nullptr;
    delete anim;
    return false;
  }
  return true;
}

void DISPLAY::StopViewportListAnim() {
  if (m_anim == nullptr) return;
  // Stop must come before the deletion, because DeleteAnim alone does not call it.
  m_anim->Stop();
  DeleteAnim();
}

void DISPLAY::Update() {
  // A true return means the animation has ended by itself; it is then deleted without a call to
  // Stop.
  if (m_anim != nullptr && m_anim->Update(false)) DeleteAnim();
}

}  // namespace VYN::SINT
