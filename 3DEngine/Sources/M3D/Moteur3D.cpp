/*
 * Runs the engine's two per-frame passes and exposes the engine to scripts. InitDescriptor ties
 * the life-cycle, frame and script callbacks to the singleton descriptor; each callback reads its
 * arguments and forwards to the engine object, the display manager, the main clock or the
 * ENGINE_MANAGERS link. The constructor creates the managers through that link, so the real link
 * has to be installed before the engine is created, or those calls do nothing. Roots and snapshots
 * are kept as references whose objects can be unloaded, which is why the passes test them again
 * each time.
 */
#include "3DEngine/Sources/M3D/Moteur3D.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Lightsets/LightsetManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelServ/Sources/Hardware/HardwareConfig.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Start of the previous displayed frame, time-source milliseconds.
float s_previousFrameStart = 0.0f;
bool s_frameCapEnabled = true;

// The engine's step: the main clock's frame delta in animation frames
// (thirtieths of a second, already within [0, 3]), the unit of every node's
// time line.
float MainClockSeconds() {
  // At 60 displayed frames a second an unscaled clock answers 0.5 here. Without a time object the
  // step is 0, so the frame advances nothing.
  KCORE::TIME* time = KCORE::TIME::Instance();
  return time != nullptr ? time->GetMainClock().GetDeltaFrames() : 0.0f;
}

MOTEUR_3D::FRAME_SECONDS_SOURCE s_frameSeconds = &MainClockSeconds;

// A reference without a handle counts as not loaded.
bool EngineHoldsLoaded(const COM_INSTANCE& reference) {
  const COM_HANDLE* handle = reference.GetHandle();
  return handle != nullptr && handle->HasFlag(COM_HANDLE::FLAG_LOADED);
}

NODE* EngineNodeOf(const COM_INSTANCE& reference) {
  // Also null when the object is not a NODE, so callers need only one test before using the
  // result.
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<NODE>(reference.GetCommunicator(0));
}

// The entity update of the zones (their particle systems): each root that
// is a scene graph, then every zone node it lists, once a frame. Meshes are
// updated with the physics; the other kinds' updates do nothing.
void UpdateRootZones(const std::vector<COM_INSTANCE>& roots) {
  // Walks a copy, since an entity update may add or remove roots and would invalidate iterators
  // into the engine's list.
  const std::vector<COM_INSTANCE> walk = roots;
  for (const COM_INSTANCE& root : walk) {
    if (!EngineHoldsLoaded(root)) continue;
    NODE* node = EngineNodeOf(root);
    // The entity's class id is compared first because the cast below is unchecked.
    if (node == nullptr || node->GetEntityClassId() != CLASS_ID_SCENE_GRAPH || !node->IsEntityLoaded()) continue;
    auto* graph = static_cast<SCENE_GRAPH*>(node->GetEntity());
    graph->Update();
    // Taken after the graph's own update, so zones that the update adds or removes are already
    // accounted for.
    const std::vector<NODE*> zones = graph->GetZoneNodes();
    for (NODE* zone : zones)
      if (zone != nullptr && zone->GetEntityClassId() == CLASS_ID_ZONE && zone->IsEntityLoaded())
        static_cast<ZONE*>(zone->GetEntity())->Update();
  }
}


MOTEUR_3D* EngineOf(void* self) {
  // A callback called without an object falls back to the current instance. That can be null too,
  // hence the test in each caller.
  return static_cast<MOTEUR_3D*>(self != nullptr ? self : MOTEUR_3D::GetInstancePointer());
}

DISPLAY_MANAGER* EngineDisplayManager() { return DISPLAY_MANAGER::GetInstance(); }

// ---- descriptor callbacks ----

int32_t ConstructEngine(void* self, void*, void*) {
  // Constructs in memory the descriptor supplies; GetDescriptor passes it sizeof(MOTEUR_3D) for
  // that purpose.
  new (self) MOTEUR_3D();
  return 0;
}

int32_t DestructEngine(void* self, void*, void*) {
  // Only the destructor is called, to match the placement new in ConstructEngine; the memory is
  // not freed here. The two calls after it undo the constructor's registration in both frame
  // passes.
  static_cast<MOTEUR_3D*>(self)->~MOTEUR_3D();
  UnregisterModule(self);
  UnregisterModule2(self);
  return 0;
}

int32_t EngineUpdate(void* self, void*, void*) {
  if (MOTEUR_3D* engine = EngineOf(self)) engine->Update();
  return 0;
}

int32_t EngineDisplay(void* self, void*, void*) {
  if (MOTEUR_3D* engine = EngineOf(self)) engine->Display();
  return 0;
}

int32_t MethodAddNode(void* self, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  // Only a node is a root (any other object is refused, warned).
  bool refused = false;
  const COM_INSTANCE node = reader.ObjectOfClass(NODE::CLASS_ID, &refused);
  // AddNode itself does not filter, so this test is what keeps a null root from a script out of
  // the list.
  if (refused || node.IsNull()) return 0;
  if (MOTEUR_3D* engine = EngineOf(self)) engine->AddNode(node);
  return 0;
}

int32_t MethodRemoveNode(void* self, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  // The class is not checked here: an object that is not a listed root simply matches nothing in
  // RemoveNode.
  if (MOTEUR_3D* engine = EngineOf(self)) engine->RemoveNode(reader.Object());
  return 0;
}

// The 2D element a display list takes: any other object (a viewport, a
// node) is taken as none and warned, so that no list keeps it.
COM_INSTANCE ElementArgument(KSERV::ARGUMENT_READER& reader) {
  return reader.ObjectOfClass(IHM_ELEMENT_ABC::CLASS_ID);
}

int32_t MethodAddDisplayable(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  // This form always passes true for the flag; method 15 lets the script choose it.
  EngineDisplayManager()->AddDisplayable(ElementArgument(reader), true);
  return 0;
}

int32_t MethodRemoveDisplayable(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  EngineDisplayManager()->RemoveDisplayable(reader.Object());
  return 0;
}

int32_t MethodPause(void*, void*, void*) {
  // Pausing acts on the main clock and not on m_enabled, so Update still runs all its steps with
  // whatever delta the clock then answers.
  if (KCORE::TIME* time = KCORE::TIME::Instance()) time->GetMainClock().Pause();
  return 0;
}

int32_t MethodResume(void*, void*, void*) {
  if (KCORE::TIME* time = KCORE::TIME::Instance()) time->GetMainClock().Resume();
  return 0;
}

int32_t MethodRemoveNonPersistent(void*, void*, void*) {
  EngineDisplayManager()->RemoveNonPersistent();
  return 0;
}

int32_t MethodAddDisplayableFlagged(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  const COM_INSTANCE element = ElementArgument(reader);
  // Arguments are consumed in order, so the element has to be read before the flag.
  const bool flagged = reader.Bool();
  EngineDisplayManager()->AddDisplayable(element, flagged);
  return 0;
}

int32_t MethodSnapshot(void* self, void*, void*) {
  if (MOTEUR_3D* engine = EngineOf(self)) engine->SnapshotMeshNodes();
  return 0;
}

int32_t MethodRestore(void* self, void*, void*) {
  // The count of restored entries is dropped; the script call answers 0 in any case.
  if (MOTEUR_3D* engine = EngineOf(self)) engine->RestoreMeshNodes();
  return 0;
}

int32_t MethodClearSnapshot(void* self, void*, void*) {
  if (MOTEUR_3D* engine = EngineOf(self)) engine->ClearSnapshot();
  return 0;
}

int32_t MethodPurgeBehaviors(void*, void*, void*) {
  ENGINE_MANAGERS::Get().PurgeBehaviors();
  return 0;
}

int32_t MethodAddOverlay(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  EngineDisplayManager()->AddOverlay(ElementArgument(reader));
  return 0;
}

int32_t MethodRemoveOverlay(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  EngineDisplayManager()->RemoveOverlay(reader.Object());
  return 0;
}

int32_t MethodClearOverlays(void*, void*, void*) {
  EngineDisplayManager()->ClearOverlays();
  return 0;
}

int32_t MethodRegisterTextSymbol(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  // Two separate statements fix the reading order, name then text. Both reads written inside one
  // call could be evaluated in either order.
  const VYN_STRING name = reader.Text();
  const VYN_STRING text = reader.Text();
  ENGINE_MANAGERS::Get().RegisterTextSymbol(name, text);
  return 0;
}

int32_t MethodClearTextSymbols(void*, void*, void*) {
  ENGINE_MANAGERS::Get().ClearTextSymbols();
  return 0;
}

// Builds the descriptor during static initialisation, without creating the engine itself.
KCOM::SINGLETON_DESCRIPTOR* const s_engineRegistered = MOTEUR_3D::GetDescriptor();

}  // namespace

// ---------------------------------------------------------------- descriptor

KCOM::SINGLETON_DESCRIPTOR* MOTEUR_3D::GetDescriptor() {
  // A function-local static, so it is built on first use whichever static initialiser asks first.
  // It is never deleted.
  static auto* descriptor =
      new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("MOTEUR_3D"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(MOTEUR_3D)),
                                     &MOTEUR_3D::InitDescriptor, VYN_STRING(), nullptr);
  return descriptor;
}

void MOTEUR_3D::InitDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructEngine, &DestructEngine);
  descriptor->SetUpdateCallback(&EngineUpdate);
  // The drawing pass is bound to the second update callback, which keeps it separate from the
  // simulation pass.
  descriptor->SetUpdate2Callback(&EngineDisplay);
  // These are the same numbers that are registered as script methods 12 and 13 below, so both
  // routes end in the main clock.
  descriptor->SetPauseMethods(METHOD_PAUSE, METHOD_RESUME, -1);
  using KSERV::AddScriptMethod;
  AddScriptMethod(descriptor, METHOD_ADD_NODE, &MethodAddNode);
  AddScriptMethod(descriptor, METHOD_REMOVE_NODE, &MethodRemoveNode);
  AddScriptMethod(descriptor, METHOD_ADD_DISPLAYABLE, &MethodAddDisplayable);
  AddScriptMethod(descriptor, METHOD_REMOVE_DISPLAYABLE, &MethodRemoveDisplayable);
  // Number 11 is filled with the placeholder and an empty callback, so the numbering from 7 to 24
  // has no gap.
  descriptor->AddMethod(METHOD_RESERVED_11, KCOM::CLASS_DESCRIPTOR::GetPlaceholderMethod(),
                        &KCOM::CLASS_DESCRIPTOR::Nop);
  AddScriptMethod(descriptor, METHOD_PAUSE, &MethodPause);
  AddScriptMethod(descriptor, METHOD_RESUME, &MethodResume);
  AddScriptMethod(descriptor, METHOD_REMOVE_NON_PERSISTENT, &MethodRemoveNonPersistent);
  AddScriptMethod(descriptor, METHOD_ADD_DISPLAYABLE_FLAGGED, &MethodAddDisplayableFlagged);
  AddScriptMethod(descriptor, METHOD_SNAPSHOT, &MethodSnapshot);
  AddScriptMethod(descriptor, METHOD_RESTORE_SNAPSHOT, &MethodRestore);
  AddScriptMethod(descriptor, METHOD_CLEAR_SNAPSHOT, &MethodClearSnapshot);
  AddScriptMethod(descriptor, METHOD_PURGE_BEHAVIORS, &MethodPurgeBehaviors);
  AddScriptMethod(descriptor, METHOD_ADD_OVERLAY, &MethodAddOverlay);
  AddScriptMethod(descriptor, METHOD_REMOVE_OVERLAY, &MethodRemoveOverlay);
  AddScriptMethod(descriptor, METHOD_CLEAR_OVERLAYS, &MethodClearOverlays);
  AddScriptMethod(descriptor, METHOD_REGISTER_TEXT_SYMBOL, &MethodRegisterTextSymbol);
  AddScriptMethod(descriptor, METHOD_CLEAR_TEXT_SYMBOLS, &MethodClearTextSymbols);
  RegisterGlobalVariable(GLOBAL_VARIABLE_KEY, VYN_STRING("moteur3d"), descriptor, nullptr);
}

MOTEUR_3D* MOTEUR_3D::Instance() {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = GetDescriptor();
  descriptor->Init();
  return static_cast<MOTEUR_3D*>(descriptor->GetInstance());
}

MOTEUR_3D* MOTEUR_3D::GetInstancePointer() { return static_cast<MOTEUR_3D*>(GetDescriptor()->GetInstancePointer()); }

void MOTEUR_3D::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

void MOTEUR_3D::SetFrameSecondsSource(FRAME_SECONDS_SOURCE source) {
  // Null is replaced here because Update calls the pointer without testing it.
  s_frameSeconds = source != nullptr ? source : &MainClockSeconds;
}

// For example 0.5 stays 0.5, 4.2 becomes 3 and -1 becomes 0. After a long stall the engine
// therefore advances by at most a tenth of a second.
float MOTEUR_3D::ClampFrameSeconds(float seconds) {
  if (!(seconds > 0.0f)) return 0.0f;  // negative, zero or not a number
  return seconds > MAX_FRAME_SECONDS ? MAX_FRAME_SECONDS : seconds;
}

float MOTEUR_3D::GetPreviousFrameStart() { return s_previousFrameStart; }
// Setting 0 makes the next Display skip the frame cap, as on the first frame.
void MOTEUR_3D::SetPreviousFrameStart(float ms) { s_previousFrameStart = ms; }
void MOTEUR_3D::SetFrameCapEnabled(bool on) { s_frameCapEnabled = on; }
bool MOTEUR_3D::IsFrameCapEnabled() { return s_frameCapEnabled; }

// ---------------------------------------------------------------- life

MOTEUR_3D::MOTEUR_3D() {
  DISPLAY_MANAGER::GetInstance();
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();
  managers.CreateBehaviorManager();
  managers.CreateInterfaceManager();
  managers.CreatePhysicManager();
  LIGHTSET_MANAGER::Create();
  managers.CreateCollisionManager();
  KSERV::HARDWARE_CONFIG::GetDescriptor()->Init();
  KSERV::HARDWARE_CONFIG::GetDescriptor()->GetInstance();
  // Room for 512 entries in each of the three parallel lists. Clearing a vector keeps its
  // capacity, so later snapshots up to that size do not allocate list storage again.
  m_snapshotNodes.reserve(SNAPSHOT_RESERVE);
  m_snapshotMatrices.reserve(SNAPSHOT_RESERVE);
  m_snapshotFathers.reserve(SNAPSHOT_RESERVE);
  // Registration comes last, so that a frame pass can only reach an engine whose managers and
  // lists are already set up.
  RegisterModule(MODULE_PRIORITY, GetDescriptor(), this);
  RegisterModule2(MODULE_PRIORITY, GetDescriptor(), this);
  RegisterPausableClass(GetDescriptor());
}

MOTEUR_3D::~MOTEUR_3D() {
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();
  // These two go first, while the roots and the display manager still exist.
  managers.DeleteBehaviorManager();
  managers.DeletePhysicManager();
  while (!m_roots.empty()) {
    // A copy, because RemoveNode erases the list entry that a reference would point to.
    const COM_INSTANCE first = m_roots.front();
    const size_t before = m_roots.size();
    // Each turn has to shorten the list or the loop would not end; the size taken before the call
    // shows whether it did.
    RemoveNode(first);
    // A root that could not be matched would never leave: drop it.
    if (m_roots.size() == before) m_roots.erase(m_roots.begin());
  }
  // The display manager lets go of its viewport list and non-persistent elements, then carries out
  // the deletions it had put off, all before it is destroyed. The pointer lookup avoids creating
  // one just to empty it.
  if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) {
    display->SetViewportList(COM_INSTANCE());
    display->RemoveNonPersistent();
    display->FlushDeferredDeletes();
  }
  DISPLAY_MANAGER::Destroy();
  managers.DeleteInterfaceManager();
  // Destroyed after the roots have been dismantled, since taking a subtree apart works on live
  // nodes.
  NODE_MANAGER::Destroy();
  LIGHTSET_MANAGER::Destroy();
  m_snapshotNodes.clear();
  m_snapshotMatrices.clear();
  m_snapshotFathers.clear();
  m_roots.clear();
}

// ---------------------------------------------------------------- frame

void MOTEUR_3D::Update() {
  // Tests for existence first so that an update does not create the render manager. With no render
  // manager or no context the update still runs, which allows use without a window.
  if (RENDER_MANAGER::IsCreated()) {
    RENDER_CONTEXT* context = RENDER_MANAGER::Instance()->GetRenderContext();
    if (context != nullptr && !context->IsApplicationActive()) return;
  }
  // Only this pass looks at m_enabled. Display does not, so a disabled engine keeps drawing its
  // last state.
  if (!m_enabled) return;
  const float seconds = ClampFrameSeconds(s_frameSeconds());
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();
  // Only the behaviours and the interfaces are handed the clamped step; the light sets, zones and
  // physics below are called without one.
  managers.UpdateBehaviors(seconds);
  if (NODE_MANAGER* nodes = NODE_MANAGER::GetInstancePointer()) {
    // Marks the loaded nodes before UpdateRootZones runs the zones' particle systems later in this
    // same pass.
    nodes->Walk([](const COM_INSTANCE& reference) {
      if (!EngineHoldsLoaded(reference)) return;
      if (NODE* node = EngineNodeOf(reference)) node->MarkParticleEmitterUpdate();
    });
  }
  managers.UpdateInterfaces(seconds);
  if (LIGHTSET_MANAGER* lightsets = LIGHTSET_MANAGER::GetInstancePointer()) lightsets->Update();
  UpdateRootZones(m_roots);
  managers.UpdatePhysics();
}

void MOTEUR_3D::Display() {
  ENGINE_MANAGERS& managers = ENGINE_MANAGERS::Get();
  // This call and the next come before the context test, so they happen even when nothing can be
  // drawn.
  managers.RunLoadingScreenDisplay();
  managers.PrepareBehaviorDisplay();
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  RENDER_CONTEXT* context = manager != nullptr ? manager->GetRenderContext() : nullptr;
  if (context == nullptr || !context->IsActive()) return;

  KCORE::TIME* time = KCORE::TIME::Instance();
  float now = time != nullptr ? time->GetTime() : 0.0f;
  // No wait on the first frame, when the previous start is still 0, nor without a time source to
  // measure by.
  if (s_frameCapEnabled && s_previousFrameStart != 0.0f && time != nullptr) {
    const float limit = s_previousFrameStart + FRAME_CAP_MS;
    // With a previous start of 1000 and a current time of 1004 the limit is 1010, so it sleeps 6
    // ms. The time is read again and the wait repeated in case the sleep ended early.
    while (now < limit) {
      time->SleepFor(limit - now);
      now = time->GetTime();
    }
  }
  // Stored after the wait, so in that example the next limit is 1020. A late frame is not made up
  // for: one starting at 1015 sets the next limit to 1025.
  s_previousFrameStart = now;

  // A scene that is already open is used as it is; beginning a second one inside it is avoided.
  if (!context->IsInScene()) context->BeginScene();
  // Asked again because BeginScene can fail, and drawing needs an open scene.
  if (context->IsInScene()) {
    DISPLAY_MANAGER::GetInstance()->Display();
    // The scene may have been closed while drawing, and only an open one is ended.
    if (context->IsInScene()) context->EndScene();
  }
  context->Present();
}

// ---------------------------------------------------------------- roots

int32_t MOTEUR_3D::AddToDisplay(const COM_INSTANCE& displayable, bool flagged) {
  return DISPLAY_MANAGER::GetInstance()->AddDisplayable(displayable, flagged);
}

bool MOTEUR_3D::RemoveFromDisplay(const COM_INSTANCE& displayable) {
  return DISPLAY_MANAGER::GetInstance()->RemoveDisplayable(displayable);
}

// Appends without looking for duplicates. A node added twice has two entries, and each RemoveNode
// call drops one of them.
void MOTEUR_3D::AddNode(const COM_INSTANCE& node) { m_roots.push_back(node); }

void MOTEUR_3D::RemoveNode(const COM_INSTANCE& node) {
  auto it = std::find(m_roots.begin(), m_roots.end(), node);
  if (it == m_roots.end()) return;
  {
    // Holds references to the subtree's nodes while DetachRecursive breaks the links between them.
    // The inner block ends before the root's entry is erased, so these references are released
    // first.
    std::vector<COM_INSTANCE> subtree;
    if (NODE* root = EngineNodeOf(*it)) {
      root->CollectHierarchy(subtree);
      root->DetachRecursive();
    }
  }
  // The subtree's temporary references went first; the entry goes now.
  it = std::find(m_roots.begin(), m_roots.end(), node);
  // The entry was looked up a second time because detaching and releasing nodes may have changed
  // m_roots, which would leave the first iterator invalid.
  if (it != m_roots.end()) m_roots.erase(it);
}

void MOTEUR_3D::SnapshotMeshNodes() {
  // Needed because CollectMeshNodes is called once per root with the same three vectors, so the
  // results of all roots build up in them. Entry i of each vector describes the same node: its
  // reference, its matrix and its father.
  ClearSnapshot();
  const std::vector<COM_INSTANCE> roots = m_roots;
  for (const COM_INSTANCE& reference : roots)
    if (NODE* root = EngineNodeOf(reference)) root->CollectMeshNodes(m_snapshotNodes, m_snapshotMatrices, m_snapshotFathers);
}

int32_t MOTEUR_3D::RestoreMeshNodes() {
  // The three lists are read by one index, so the shortest of them sets the limit.
  const size_t count = std::min({m_snapshotNodes.size(), m_snapshotMatrices.size(), m_snapshotFathers.size()});
  for (size_t i = 0; i < count; ++i) {
    // Skipped entries still count in the result: 10 entries of which 2 are no longer loaded give
    // 10, not 8.
    if (!EngineHoldsLoaded(m_snapshotNodes[i])) continue;
    NODE* node = EngineNodeOf(m_snapshotNodes[i]);
    if (node == nullptr) continue;
    // Controllers are removed before the matrix is put back, so that none of them goes on driving
    // the node away from the restored position.
    node->DeleteControllers();
    // When the father is gone the node stays under its present parent, and its matrix is still
    // restored.
    if (EngineHoldsLoaded(m_snapshotFathers[i]))
      if (NODE* father = EngineNodeOf(m_snapshotFathers[i])) father->AttachChild(m_snapshotNodes[i], false);
    // Set after the node is back under its father, so that re-attaching cannot disturb the
    // restored global position.
    node->SetGlobalMatrix(m_snapshotMatrices[i]);
  }
  // The snapshot is left in place, so the same state can be restored again until it is cleared or
  // retaken.
  return static_cast<int32_t>(count);
}

// Clears all three together to keep their indices matched, and releases the references to nodes
// and fathers.
void MOTEUR_3D::ClearSnapshot() {
  m_snapshotNodes.clear();
  m_snapshotMatrices.clear();
  m_snapshotFathers.clear();
}

void MOTEUR_3D::UpdateSceneCatalogs(const COM_INSTANCE& sceneNode) {
  NODE* node = EngineNodeOf(sceneNode);
  if (node == nullptr) return;
  // The argument is the node that carries the scene, not the scene itself. A node whose entity is
  // of another class is left alone.
  if (auto* scene = KCOM::OfClass<SCENE_GRAPH>(node->GetEntity())) scene->UpdateBlocCatalogs();
}

// Both hooks are empty, so calling them has no effect on the engine.
void Moteur3DStartupHook() {}
void Moteur3DShutdownHook() {}

}  // namespace VYN::M3D
