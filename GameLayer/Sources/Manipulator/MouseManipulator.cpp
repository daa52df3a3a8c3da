/*
 * Lets the mouse move or turn a script entity along or around one axis at a time, by handles drawn
 * in three primitive sets. Mouse events only prepare the work: a press grabs a handle and gives
 * the viewport the plane to drag on, and a motion stores where the cursor meets that plane. The
 * frame update then uses up this pick, changes the target, tells the observer and redraws the
 * handles. m_hasPick marks a pick still to be used and m_dragOrigin is the point the next step is
 * measured from. Live manipulators register themselves in a list which the frame update walks.
 */
#include "GameLayer/Sources/Manipulator/MouseManipulator.h"

#include <cmath>
#include <new>
#include <numbers>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "DebugViewer/Sources/Viewer/ViewerGameLink.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/WalkedList.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// The rows follow the numbers registered in InitManipulatorClass: 16 to 18 read an object
// argument, 19 and 20 read none.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE MANIPULATOR_METHODS[] = {
    {16, "r", '-'}, {17, "r", '-'}, {18, "r", '-'}, {19, "", '-'}, {20, "", '-'},
};

// The three axes in drawing order, with their bits and colours.
constexpr int32_t kAxisBits[3] = {MOUSE_MANIPULATOR::AXIS_X, MOUSE_MANIPULATOR::AXIS_Y, MOUSE_MANIPULATOR::AXIS_Z};
// The bits, vectors, colours and a manipulator's drawings share the index 0 to 2, so one result of
// AxisIndex serves them all.
const VECTOR kAxisVectors[3] = {VECTOR(1.0f, 0.0f, 0.0f), VECTOR(0.0f, 1.0f, 0.0f), VECTOR(0.0f, 0.0f, 1.0f)};
constexpr COLOR kAxisColours[3] = {COLOR(255, 255, 0, 0), COLOR(255, 0, 255, 0), COLOR(255, 0, 0, 255)};

// Gives -1 for anything but a single axis, such as AXIS_NONE or AXES_ALL; callers take a negative
// index as no axis to drag on.
int32_t AxisIndex(int32_t axis) {
  switch (axis) {
    case MOUSE_MANIPULATOR::AXIS_X: return 0;
    case MOUSE_MANIPULATOR::AXIS_Y: return 1;
    case MOUSE_MANIPULATOR::AXIS_Z: return 2;
    default: return -1;
  }
}

// ---------------------------------------------------------------- the list

// The live manipulators in creation order.
using MANIPULATOR_LIST = KCORE::WALKED_LIST<MOUSE_MANIPULATOR>;

// A local static, made on first use, so the list exists whenever the first manipulator is
// constructed.
MANIPULATOR_LIST& Manipulators() {
  static MANIPULATOR_LIST list;
  return list;
}

void ManipulatorListRemove(MOUSE_MANIPULATOR* manipulator) { Manipulators().RemoveFirst(manipulator); }

class MOUSE_MANIPULATOR_LIST : public MOUSE_MANIPULATORS {
 public:
  // The namespace is needed: without it the name would find this member and the call would recurse
  // without end.
  void UpdateMouseManipulators() override { SINT::UpdateMouseManipulators(); }
  void ClearMouseManipulators() override { SINT::ClearMouseManipulatorList(); }
};

MOUSE_MANIPULATOR_LIST s_manipulatorList;

// ---------------------------------------------------------------- class

int32_t ConstructManipulator(void* self, void*, void* arguments);
int32_t DestructManipulator(void* self, void*, void*);
void InitManipulatorClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_manipulatorDescriptor(VYN_STRING("MOUSE_MANIPULATOR"), MOUSE_MANIPULATOR::CLASS_ID,
                                                      nullptr, static_cast<int32_t>(sizeof(MOUSE_MANIPULATOR)),
                                                      &InitManipulatorClass, VYN_STRING(""));

const KCORE::REGISTERED_IMAGE_LAYOUT s_manipulatorImage(KCORE::IMAGE_FAMILY_CLASS, MOUSE_MANIPULATOR::CLASS_ID,
                                                        MOUSE_MANIPULATOR::IMAGE_SIZE, "MOUSE_MANIPULATOR",
                                                        &MOUSE_MANIPULATOR::BuildImageLayout);

int32_t ConstructManipulator(void* self, void*, void* arguments) {
  // Only moving is allowed at first, so in move mode a right press finds no other mode until more
  // bits are allowed.
  new (self) MOUSE_MANIPULATOR(&s_manipulatorDescriptor, static_cast<COM_HANDLE*>(arguments),
                               MOUSE_MANIPULATOR::MODE_MOVE);
  return 0;
}

int32_t DestructManipulator(void* self, void*, void*) {
  // Goes through the communicator base first, so that the downcast starts from the type the object
  // model's address stands for.
  static_cast<MOUSE_MANIPULATOR*>(static_cast<KCOM::COMMUNICATOR*>(self))->~MOUSE_MANIPULATOR();
  return 0;
}

// In script methods self points to a reference to the object, not to the object itself as in the
// construct and destruct callbacks. An empty or foreign reference gives null, and the method then
// does nothing.
MOUSE_MANIPULATOR* ManipulatorOf(void* self) {
  if (self == nullptr) return nullptr;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return MOUSE_MANIPULATOR::From(reference);
}

// One body for the five script methods, with the branch chosen at compile time. The last branch
// takes any number not named before it, so a new method needs a branch of its own or it would
// disable the manipulator.
template <int32_t N>
int32_t ManipulatorMethod(void* self, void*, void* arguments) {
  MOUSE_MANIPULATOR* manipulator = ManipulatorOf(self);
  if (manipulator == nullptr) return 0;
  KSERV::ARGUMENT_READER reader(arguments);
  if constexpr (N == MOUSE_MANIPULATOR::METHOD_ATTACH_TO) {
    manipulator->AttachTo(reader.Object());
  } else if constexpr (N == MOUSE_MANIPULATOR::METHOD_SET_PICK_ROOT) {
    // A node: any other object is refused, warned, and read as none (the
    // pick root cleared, as a word that names no object clears it).
    manipulator->SetPickRoot(reader.ObjectOfClass(M3D::NODE::CLASS_ID));
  } else if constexpr (N == MOUSE_MANIPULATOR::METHOD_SET_VIEWPORT) {
    manipulator->SetViewport(reader.Object());
  } else if constexpr (N == MOUSE_MANIPULATOR::METHOD_ENABLE) {
    manipulator->Enable();
  } else {
    manipulator->Disable();
  }
  return 0;
}

void InitManipulatorClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructManipulator, &DestructManipulator);
  KSERV::AddScriptMethod(descriptor, MOUSE_MANIPULATOR::METHOD_ATTACH_TO,
                         &ManipulatorMethod<MOUSE_MANIPULATOR::METHOD_ATTACH_TO>);
  KSERV::AddScriptMethod(descriptor, MOUSE_MANIPULATOR::METHOD_SET_PICK_ROOT,
                         &ManipulatorMethod<MOUSE_MANIPULATOR::METHOD_SET_PICK_ROOT>);
  KSERV::AddScriptMethod(descriptor, MOUSE_MANIPULATOR::METHOD_SET_VIEWPORT,
                         &ManipulatorMethod<MOUSE_MANIPULATOR::METHOD_SET_VIEWPORT>);
  KSERV::AddScriptMethod(descriptor, MOUSE_MANIPULATOR::METHOD_ENABLE,
                         &ManipulatorMethod<MOUSE_MANIPULATOR::METHOD_ENABLE>);
  KSERV::AddScriptMethod(descriptor, MOUSE_MANIPULATOR::METHOD_DISABLE,
                         &ManipulatorMethod<MOUSE_MANIPULATOR::METHOD_DISABLE>);
}

// ---------------------------------------------------------------- geometry

bool SamePlane(const PLANE& p, const PLANE& q) {
  // The normals must match exactly, which works because the move planes are built from the same
  // axis constants. The distance gets a tolerance, as it is computed anew from the target's
  // position. Planes with opposite normals count as different.
  return p.a == q.a && p.b == q.b && p.c == q.c && std::fabs(p.d - q.d) < MOUSE_MANIPULATOR::SAME_PLANE_DISTANCE;
}

// The point moved along the plane's (unit) normal onto the plane.
VECTOR ProjectOntoPlane(const VECTOR& point, const PLANE& plane) {
  // With the plane y = 2, normal (0, 1, 0), the point (5, 7, 1) has distance 5 and becomes (5, 2,
  // 1).
  return point - plane.GetNormal() * plane.GetDistance(point);
}

// Only the component of the axis.
VECTOR KeepAxis(const VECTOR& v, int32_t axis) {
  switch (axis) {
    case MOUSE_MANIPULATOR::AXIS_X: return VECTOR(v.x, 0.0f, 0.0f);
    case MOUSE_MANIPULATOR::AXIS_Y: return VECTOR(0.0f, v.y, 0.0f);
    // Anything that is not X or Y ends here as Z, so callers make sure beforehand that a single
    // axis is chosen.
    default: return VECTOR(0.0f, 0.0f, v.z);
  }
}

// The node's global matrix with its translation at the position.
void MoveNodeTo(M3D::NODE* node, const VECTOR& position) {
  if (node == nullptr) return;
  // Works on a copy of the matrix, so the node's rotation and scale are kept and only its place
  // changes.
  MATRIX m = node->GetGlobalMatrix();
  m.SetTranslation(position);
  node->SetGlobalMatrix(m);
}

}  // namespace

// ---------------------------------------------------------------- class access

KCOM::COMMUNICATOR_DESCRIPTOR* MOUSE_MANIPULATOR::GetClassDescriptor() { return &s_manipulatorDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* MOUSE_MANIPULATOR::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(MANIPULATOR_METHODS) / sizeof(MANIPULATOR_METHODS[0]));
  return MANIPULATOR_METHODS;
}

MOUSE_MANIPULATOR* MOUSE_MANIPULATOR::From(const COM_INSTANCE& reference) {
  // The handle address is checked before the communicator is read, so a reference not yet turned
  // into a handle gives null.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<MOUSE_MANIPULATOR>(reference.GetCommunicator(0));
}

COM_INSTANCE MOUSE_MANIPULATOR::Create() {
  COM_INSTANCE manipulator;
  manipulator.CreateNewFromDescriptor(&s_manipulatorDescriptor, VYN_STRING(""));
  return manipulator;
}

void MOUSE_MANIPULATOR::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOUSE_MANIPULATOR>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // Describes only what belongs to the stored image. m_drawings, m_interface, m_pick and m_hasPick
  // have no entry, as they exist only while the program runs.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(ReferenceField<MOUSE_MANIPULATOR, &MOUSE_MANIPULATOR::m_pickedNode>(PICKED_NODE_OFFSET));
  layout.AddField(ReferenceField<MOUSE_MANIPULATOR, &MOUSE_MANIPULATOR::m_pickRoot>(PICK_ROOT_OFFSET));
  layout.AddField(ReferenceField<MOUSE_MANIPULATOR, &MOUSE_MANIPULATOR::m_viewport>(VIEWPORT_OFFSET));
  layout.AddField(FIELDS::Value<&MOUSE_MANIPULATOR::m_pickCenter>(PICK_CENTER_OFFSET));
  layout.AddField(FIELDS::Value<&MOUSE_MANIPULATOR::m_dragOrigin>(DRAG_ORIGIN_OFFSET));
  layout.AddField(FIELDS::Value<&MOUSE_MANIPULATOR::m_moveX>(MOVE_X_OFFSET));
  layout.AddField(FIELDS::Value<&MOUSE_MANIPULATOR::m_moveY>(MOVE_Y_OFFSET));
  layout.AddField(FIELDS::Bool<&MOUSE_MANIPULATOR::m_dragging>(DRAGGING_OFFSET));
  layout.AddField(FIELDS::Bool<&MOUSE_MANIPULATOR::m_enabled>(ENABLED_OFFSET));
  layout.AddField(FIELDS::Bool<&MOUSE_MANIPULATOR::m_firstPick>(FIRST_PICK_OFFSET));
  layout.AddField(ReferenceField<MOUSE_MANIPULATOR, &MOUSE_MANIPULATOR::m_target>(TARGET_OFFSET));
  layout.AddField(FIELDS::Value<&MOUSE_MANIPULATOR::m_mode>(MODE_OFFSET));
  layout.AddField(FIELDS::Value<&MOUSE_MANIPULATOR::m_axes>(AXES_OFFSET));
  layout.AddField(FIELDS::Value<&MOUSE_MANIPULATOR::m_allowedModes>(ALLOWED_MODES_OFFSET));
}

// ---------------------------------------------------------------- life

MOUSE_MANIPULATOR::MOUSE_MANIPULATOR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t allowedModes)
    : MOUSE(descriptor, handle),
      m_pickCenter(0.0f, 0.0f, 0.0f),
      m_dragOrigin(0.0f, 0.0f, 0.0f),
      m_allowedModes(allowedModes) {
  // Each axis gets a set of its own, so the node a ray hits is enough to tell which axis was
  // grabbed.
  for (COM_INSTANCE& drawing : m_drawings) drawing = SCRIPT_PRIMITIVE_SET::Create();
  // The list keeps the object's address; the destructor has to take it out again.
  Manipulators().Append(this);
}

MOUSE_MANIPULATOR::~MOUSE_MANIPULATOR() {
  // Taken out of the list first, so that a frame update no longer reaches an object being
  // destroyed. The drawings leave the viewport next, while their nodes can still be named.
  ManipulatorListRemove(this);
  HideDrawings();
  ClearDrawings();
  // The drawings' nodes would stay under the target's node, empty.
  for (int32_t i = 0; i < 3; ++i)
    if (SCRIPT_PRIMITIVE_SET* drawing = Drawing(i))
      if (M3D::NODE* node = drawing->GetNode()) node->DetachFromFather();
}

void MOUSE_MANIPULATOR::InstanciateReferences(int32_t value) {
  // The four references of the stored image are resolved before the base class handles its own.
  // The drawings are not among them, as the constructor makes them.
  InstanciateIfPacked(m_pickedNode);
  InstanciateIfPacked(m_pickRoot);
  InstanciateIfPacked(m_viewport);
  InstanciateIfPacked(m_target);
  MOUSE::InstanciateReferences(value);
}

// ---------------------------------------------------------------- access

const COM_INSTANCE& MOUSE_MANIPULATOR::GetDrawing(int32_t axis) const {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  static const COM_INSTANCE none;
  const int32_t index = AxisIndex(axis);
  return index < 0 ? none : m_drawings[index];
}

SCRIPT_PRIMITIVE_SET* MOUSE_MANIPULATOR::Drawing(int32_t index) const {
  return SCRIPT_PRIMITIVE_SET::From(m_drawings[index]);
}

SCRIPT_ENTITY_ABC* MOUSE_MANIPULATOR::TargetEntity() const {
  // Looked up at each use instead of being cached, so an emptied or unresolved reference counts as
  // no target.
  if (m_target.IsNull() || !COM_HANDLE::IsHandleAddress(m_target.GetHandle())) return nullptr;
  return SCRIPT_ENTITY_ABC::From(m_target);
}

M3D::VIEWPORT* MOUSE_MANIPULATOR::EngineViewport() const {
  if (m_viewport.IsNull() || !COM_HANDLE::IsHandleAddress(m_viewport.GetHandle())) return nullptr;
  // The member may hold a script's viewport, which wraps the engine's, or the engine's viewport
  // directly; the wrapper is tried first. The result can be null, and callers test it.
  if (SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(m_viewport)) return viewport->GetViewport();
  return KCOM::OfClass<M3D::VIEWPORT>(m_viewport.GetCommunicator(0));
}

int32_t MOUSE_MANIPULATOR::AxisOfNode(const COM_INSTANCE& node) const {
  if (node.IsNull()) return AXIS_NONE;
  for (int32_t i = 0; i < 3; ++i) {
    SCRIPT_PRIMITIVE_SET* drawing = Drawing(i);
    // Compares handles, so only the drawing's own node counts and not another node at the same
    // place.
    if (drawing != nullptr && drawing->HasNodeReference() && drawing->GetNodeHandle().GetHandle() == node.GetHandle())
      return kAxisBits[i];
  }
  return AXIS_NONE;
}

// ---------------------------------------------------------------- operations

void MOUSE_MANIPULATOR::AttachTo(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* target = entity.IsNull() || !COM_HANDLE::IsHandleAddress(entity.GetHandle())
                                  ? nullptr
                                  : SCRIPT_ENTITY_ABC::From(entity);
  M3D::NODE* node = target != nullptr ? target->GetNode() : nullptr;
  // A refused entity leaves the former target and the place of the drawings as they were, since
  // nothing has been changed yet.
  if (node == nullptr) {
    LogWarning("MOUSE_MANIPULATOR : AttachTo needs a script entity with a node");
    return;
  }
  for (int32_t i = 0; i < 3; ++i) {
    SCRIPT_PRIMITIVE_SET* drawing = Drawing(i);
    M3D::NODE* child = drawing != nullptr ? drawing->GetNode() : nullptr;
    if (child == nullptr) continue;
    // The drawing keeps where it was in the world.
    const MATRIX global = child->GetGlobalMatrix();
    // The matrix was copied before the attach, because under a new father the same local matrix
    // means another place. If the attach fails the drawing is left alone.
    if (node->AttachChild(drawing->GetNodeHandle(), false)) child->SetGlobalMatrix(global);
  }
  m_target = entity;
  // A waiting pick was made on the former target's planes and would give the new target a false
  // step.
  m_hasPick = false;
}

void MOUSE_MANIPULATOR::Detach() {
  // The drawings are emptied and taken from the target's node before the target is forgotten. The
  // manipulator stays enabled, and its updates then only clear the drawings until a new target is
  // attached.
  ClearDrawings();
  for (int32_t i = 0; i < 3; ++i)
    if (SCRIPT_PRIMITIVE_SET* drawing = Drawing(i))
      if (M3D::NODE* node = drawing->GetNode()) node->DetachFromFather();
  m_target.Clear();
}

void MOUSE_MANIPULATOR::Enable() {
  m_enabled = true;
  // Told after the flag is set, so an observer that asks finds the manipulator enabled.
  if (m_interface != nullptr) m_interface->OnEnabled();
  // A pick from before the switch must not move the target in the first update.
  m_hasPick = false;
}

void MOUSE_MANIPULATOR::Disable() {
  m_enabled = false;
  // The next grab then takes a fresh origin from its own hit instead of continuing from the old
  // one.
  m_firstPick = true;
  // The frame update skips disabled manipulators, so the drawings have to leave the viewport here.
  HideDrawings();
}

void MOUSE_MANIPULATOR::SetViewport(const COM_INSTANCE& viewport) {
  // A script's viewport or the engine's: any other object (the manipulator
  // itself among them) is refused, warned, and the manipulator keeps its
  // viewport.
  if (!viewport.IsNull() && SCRIPT_VIEWPORT::From(viewport) == nullptr &&
      KCOM::OfClass<M3D::VIEWPORT>(viewport.GetCommunicator(0)) == nullptr) {
    LogWarning("MOUSE_MANIPULATOR : object %d_%d is no viewport; the manipulator keeps its viewport",
               viewport.GetHandle()->GetClassId(), viewport.GetHandle()->GetObjectId());
    return;
  }
  // Has to come before the assignment, as HideDrawings works on the viewport still stored. The
  // next update lists the drawings in the new one. An empty reference is accepted and leaves the
  // manipulator without a viewport.
  if (viewport.GetHandle() != m_viewport.GetHandle()) HideDrawings();
  m_viewport = viewport;
}

void MOUSE_MANIPULATOR::ShowDrawings() {
  M3D::VIEWPORT* viewport = EngineViewport();
  if (viewport == nullptr) return;
  for (int32_t i = 0; i < 3; ++i) {
    SCRIPT_PRIMITIVE_SET* drawing = Drawing(i);
    if (drawing == nullptr) continue;
    const COM_INSTANCE& node = drawing->GetNodeHandle();
    if (node.IsNull()) continue;
    // This runs at each update, so without the search the same node would be added again every
    // frame.
    bool listed = false;
    for (const COM_INSTANCE& handle : viewport->GetCameraHandles())
      if (handle.GetHandle() == node.GetHandle()) listed = true;
    if (!listed) viewport->AddCameraHandle(node);
  }
}

void MOUSE_MANIPULATOR::HideDrawings() {
  // Without a viewport there is no list to leave, and the drawings keep their contents.
  M3D::VIEWPORT* viewport = EngineViewport();
  if (viewport == nullptr) return;
  for (int32_t i = 0; i < 3; ++i)
    if (SCRIPT_PRIMITIVE_SET* drawing = Drawing(i))
      if (drawing->HasNodeReference()) viewport->RemoveCameraHandle(drawing->GetNodeHandle());
}

void MOUSE_MANIPULATOR::ClearDrawings() {
  for (int32_t i = 0; i < 3; ++i)
    if (SCRIPT_PRIMITIVE_SET* drawing = Drawing(i)) drawing->Clear();
}

// ---------------------------------------------------------------- the mouse

void MOUSE_MANIPULATOR::OnPress(int32_t button) {
  if (!m_enabled) return;
  // A right press changes the mode and a left press may change the axis. Both decide which plane
  // is dragged on, so the planes are set up again after either; other buttons leave them alone.
  if (button == BUTTON_RIGHT) {
    SwitchMode();
  } else if (button == BUTTON_LEFT) {
    PickHandle();
  } else {
    return;
  }
  SetUpDragPlanes();
}

// Goes round from move to boxes to rotate and back to move, passing over modes that are not
// allowed. With only move and rotate allowed, move leads to rotate and rotate to move; with no
// other mode allowed the mode stays.
void MOUSE_MANIPULATOR::SwitchMode() {
  const auto allowed = [this](int32_t mode) { return (m_allowedModes & mode) != 0; };
  switch (m_mode) {
    case MODE_MOVE:
      if (allowed(MODE_BOXES)) {
        m_mode = MODE_BOXES;
      } else if (allowed(MODE_ROTATE)) {
        m_mode = MODE_ROTATE;
      }
      return;
    case MODE_BOXES:
      if (allowed(MODE_ROTATE)) {
        m_mode = MODE_ROTATE;
      } else if (allowed(MODE_MOVE)) {
        m_mode = MODE_MOVE;
      }
      return;
    case MODE_ROTATE:
      if (allowed(MODE_MOVE)) {
        m_mode = MODE_MOVE;
      } else if (allowed(MODE_BOXES)) {
        m_mode = MODE_BOXES;
      }
      return;
    default: return;
  }
}

void MOUSE_MANIPULATOR::PickHandle() {
  M3D::NODE* root = m_pickRoot.IsNull() || !COM_HANDLE::IsHandleAddress(m_pickRoot.GetHandle())
                        ? nullptr
                        : M3D::NODE::From(m_pickRoot);
  M3D::VIEWPORT* viewport = EngineViewport();
  if (root == nullptr || viewport == nullptr) return;
  int32_t x = 0, y = 0;
  OS::GetMousePosition(&x, &y);
  int32_t dx = 0, dy = 0;
  // A cursor that does not map into the viewport grabs nothing.
  if (!viewport->ScreenToViewport(x, y, &dx, &dy)) return;
  RAY_CAST_PARAMETERS query(viewport->ComputePickRay(dx, dy));
  query.primitiveFlag = 1;
  root->RayCast(query);
  // Only the handle drawings count.
  if (AxisOfNode(query.hitObject) == AXIS_NONE) return;
  // The manipulator changes only from here on: a press that misses the handles returns earlier and
  // leaves the node, the axis and the origin as they were.
  m_pickedNode = query.hitObject;
  m_dragging = true;
  // A pick the cursor made before the press lies on the planes of an
  // earlier drag: the drag starts from the handle's own hit.
  m_hasPick = false;
  M3D::NODE* hit = M3D::NODE::From(m_pickedNode);
  if (hit != nullptr) hit->GetEntityCenterInGlobal(m_pickCenter);
  // Set again by a release or by Disable, so the origin is taken once for each drag. It is the hit
  // point on the ray: from (0, 10, 0) along (0, -1, 0) at distance 8 it is (0, 2, 0).
  if (m_firstPick) {
    m_dragOrigin = POINT3D(query.ray.origin + query.ray.direction * query.bestDistance);
    m_firstPick = false;
  }
  // Called after m_dragging is set, as it would otherwise choose all axes, and before OnPress sets
  // up the planes, which depend on the axis.
  SelectAxis();
}

void MOUSE_MANIPULATOR::SelectAxis() {
  if (!m_dragging) {
    // With nothing held all three handles are drawn and no single axis can be dragged.
    m_axes = AXES_ALL;
    return;
  }
  const int32_t axis = AxisOfNode(m_pickedNode);
  // The axis has changed while a pick is waiting: the origin moves to that pick, so the gap
  // between the old axis and the new one does not become a step. A call from PickHandle does not
  // come here, as it has just dropped the pick.
  if ((m_axes & axis) == 0 && m_hasPick) {
    m_dragOrigin = POINT3D(m_pick.point);
    m_axes = axis;
    return;
  }
  m_axes = axis;
}

void MOUSE_MANIPULATOR::SetUpDragPlanes() {
  M3D::VIEWPORT* viewport = EngineViewport();
  if (viewport == nullptr) return;
  // Done before the checks below, so without a target or a single axis the viewport keeps no plane
  // of an earlier drag.
  viewport->ClearPickPlanes();
  SCRIPT_ENTITY_ABC* target = TargetEntity();
  const int32_t index = AxisIndex(m_axes);
  if (target == nullptr || index < 0) return;
  const VECTOR position = target->GetGlobalPosition();
  if (m_mode == MODE_MOVE) {
    // The plane must contain the axis. X and Z lie in the plane with the Y normal, but there Y
    // never changes, so dragging along Y uses the plane with the Z normal.
    const VECTOR normal = m_axes == AXIS_Y ? kAxisVectors[2] : kAxisVectors[1];
    viewport->AddPickPlane(PLANE::PLANE_PointNormal(position, normal));
  } else if (m_mode == MODE_ROTATE) {
    M3D::NODE* node = target->GetNode();
    if (node == nullptr) return;
    VECTOR normal = kAxisVectors[index];
    // The axis is turned with the target's node, so the plane of the drag is the plane of the
    // circle drawn round the turned entity. Boxes mode adds no plane.
    node->RotateVectorToGlobal(normal);
    viewport->AddPickPlane(PLANE::PLANE_PointNormal(position, normal));
  }
}

void MOUSE_MANIPULATOR::OnRelease(int32_t button) {
  // Only the left button holds a handle, so letting go of another one does not end the drag.
  if (button != BUTTON_LEFT || !m_enabled) return;
  m_dragging = false;
  // Makes the next press take its own hit as origin; otherwise the first step would span the
  // distance between the two drags.
  m_firstPick = true;
  m_moveX = 0;
  m_moveY = 0;
  if (m_mode != MODE_MOVE || m_interface == nullptr) return;
  // The position is read from the target, so the observer gets where the entity really stands.
  if (SCRIPT_ENTITY_ABC* target = TargetEntity()) m_interface->OnMoveEnd(target->GetGlobalPosition());
}

void MOUSE_MANIPULATOR::OnMoveX(int32_t delta) {
  m_moveX = delta * 2;
  // The pick uses the cursor's place on the screen, not the delta, so a diagonal motion that sends
  // both events picks twice and the later pick stands. In move mode picks are also made with no
  // handle held; Update takes its steps only during a drag.
  if (m_mode == MODE_MOVE || (m_mode == MODE_ROTATE && m_dragging)) PickDragPlane();
}

void MOUSE_MANIPULATOR::OnMoveY(int32_t delta) {
  m_moveY = delta * 2;
  if (m_mode == MODE_MOVE || (m_mode == MODE_ROTATE && m_dragging)) PickDragPlane();
}

void MOUSE_MANIPULATOR::PickDragPlane() {
  // Cleared first, so a cursor that meets no plane also cancels a pick not yet used.
  m_hasPick = false;
  M3D::VIEWPORT* viewport = EngineViewport();
  if (viewport == nullptr) return;
  int32_t x = 0, y = 0;
  OS::GetMousePosition(&x, &y);
  if (const M3D::VIEWPORT::PICK_RESULT* pick = viewport->PickPlanes(x, y)) {
    // The plane is copied along with the point, because TranslationStep has to know which plane
    // the point already lies on.
    m_pick.plane = pick->plane;
    m_pick.point = pick->point;
    m_hasPick = true;
  }
}

// ---------------------------------------------------------------- steps

bool MOUSE_MANIPULATOR::TranslationStep(VECTOR& step) {
  SCRIPT_ENTITY_ABC* target = TargetEntity();
  // Returns before step is written, so the caller may read it only when the result is true.
  if (!m_hasPick || target == nullptr || AxisIndex(m_axes) < 0) return false;
  const VECTOR position = target->GetGlobalPosition();
  // The three planes pass through where the target is now, not where the drag began.
  const PLANE planeZ = PLANE::PLANE_PointNormal(position, kAxisVectors[2]);
  const PLANE planeY = PLANE::PLANE_PointNormal(position, kAxisVectors[1]);
  const PLANE planeX = PLANE::PLANE_PointNormal(position, kAxisVectors[0]);
  PLANE onto;
  switch (m_axes) {
    // The pick already lies on one plane that contains the axis. Projecting it onto a second one
    // leaves it on the line through the target along the axis.
    case AXIS_X: onto = SamePlane(m_pick.plane, planeY) ? planeZ : planeY; break;
    case AXIS_Y: onto = SamePlane(m_pick.plane, planeZ) ? planeX : planeZ; break;
    default: onto = SamePlane(m_pick.plane, planeY) ? planeX : planeY; break;
  }
  const VECTOR projected = ProjectOntoPlane(m_pick.point, onto);
  // With the target at the origin and axis X, the pick (4, 0, 3) is projected to (4, 0, 0); from
  // the drag origin (1, 0, 0) the step is (3, 0, 0). The first origin is a hit on the handle and
  // may lie off the line, so the other components are dropped.
  step = KeepAxis(projected - m_dragOrigin, m_axes);
  m_dragOrigin = POINT3D(projected);
  // Each pick gives one step: a frame without a new motion finds none and the target rests.
  m_hasPick = false;
  return true;
}

bool MOUSE_MANIPULATOR::RotationStep(M3D::NODE& node) {
  SCRIPT_ENTITY_ABC* target = TargetEntity();
  const int32_t index = AxisIndex(m_axes);
  if (!m_hasPick || target == nullptr || index < 0) return false;
  const VECTOR position = target->GetGlobalPosition();
  const VECTOR hit = m_pick.point;
  // The turn is the angle at the target between the arms to the last point and to the new hit.
  const VECTOR a = m_dragOrigin - position;
  const VECTOR b = hit - position;
  const VECTOR c = hit - m_dragOrigin;
  const float la = a.GetLength();
  const float lb = b.GetLength();
  float angle = 0.0f;
  // An arm of no length has no direction: no turn (its cosine would be NaN).
  if (la >= MIN_TURN_ARM && lb >= MIN_TURN_ARM) {
    // The law of cosines: arms of length 1 whose ends are the square root of 2 apart give (1 + 1 -
    // 2) / 2 = 0, a quarter turn.
    const float cosine = (la * la + lb * lb - c.GetSquareLength()) / (2.0f * la * lb);
    // Rounding can push the cosine slightly past 1 or -1, where acos gives no number, so both ends
    // are set directly.
    if (cosine >= 1.0f) {
      angle = 0.0f;
    } else if (cosine <= -1.0f) {
      angle = std::numbers::pi_v<float>;
    } else {
      angle = std::acos(cosine);
    }
    // The plane through the target, the origin and the origin moved along
    // the axis: a hit in front of it went round the axis the negative way
    // (the engine's turns are right-handed), so the target follows the
    // cursor.
    const PLANE side = PLANE::PLANE_ThreePoints(position, m_dragOrigin,
                                                m_dragOrigin + kAxisVectors[index] * TURN_SIDE_LENGTH);
    if (side.GetDistance(hit) > 0.0f) angle = -angle;
  }
  // A zero angle leaves the node alone, yet the pick counts as used and the function still returns
  // true, so the observer hears of a rotation.
  if (angle != 0.0f) {
    switch (m_axes) {
      case AXIS_X: node.RotateX(angle); break;
      case AXIS_Y: node.RotateY(angle); break;
      default: node.RotateZ(angle); break;
    }
  }
  // The next turn starts from this hit, so each step holds only the motion since the last one.
  m_dragOrigin = POINT3D(hit);
  m_hasPick = false;
  return true;
}

// ---------------------------------------------------------------- update

void MOUSE_MANIPULATOR::Update() {
  if (!m_enabled) {
    ClearDrawings();
    return;
  }
  SCRIPT_ENTITY_ABC* target = TargetEntity();
  M3D::NODE* targetNode = target != nullptr ? target->GetNode() : nullptr;
  if (targetNode == nullptr) {
    // The lines are removed here too, because a target that has lost its node would otherwise
    // leave them standing where they were last drawn.
    ClearDrawings();
    return;
  }
  // The viewport shows the drawings through its handle list (put back when
  // something emptied it).
  ShowDrawings();
  // Repeated each frame, so that after a release the next drawing shows all three handles again.
  SelectAxis();
  switch (m_mode) {
    case MODE_MOVE: {
      VECTOR step;
      if (m_dragging && TranslationStep(step)) {
        const POINT3D moved(target->GetGlobalPosition() + step);
        target->SetGlobalPosition(moved);
        // Read back from the target instead of passing the computed point, so the observer sees
        // what the entity accepted.
        if (m_interface != nullptr) m_interface->OnMoved(target->GetGlobalPosition());
      }
      for (int32_t i = 0; i < 3; ++i) {
        SCRIPT_PRIMITIVE_SET* drawing = Drawing(i);
        // The drawings hang under the target's node and would turn with it. The identity undoes
        // that, as moving follows the world's axes, and DrawMoveHandles then puts in the position.
        if (M3D::NODE* node = drawing != nullptr ? drawing->GetNode() : nullptr) node->SetGlobalMatrix(MATRIX::IDENTITY);
      }
      DrawMoveHandles(target->GetGlobalPosition(), true, m_axes);
      return;
    }
    case MODE_BOXES: {
      POINT3D centre(0.0f, 0.0f, 0.0f);
      // The boxes stand at the entity's centre, not at its position as in the other modes. This
      // mode only draws; it takes no drag step.
      targetNode->GetEntityCenterInGlobal(centre);
      DrawBoxHandles(centre);
      return;
    }
    case MODE_ROTATE: {
      if (m_dragging && RotationStep(*targetNode) && m_interface != nullptr) m_interface->OnRotated();
      // Read after the turn, so the circles already show this frame's rotation; unlike the move
      // handles they follow the target's own axes.
      const MATRIX& global = targetNode->GetGlobalMatrix();
      for (int32_t i = 0; i < 3; ++i) {
        SCRIPT_PRIMITIVE_SET* drawing = Drawing(i);
        if (M3D::NODE* node = drawing != nullptr ? drawing->GetNode() : nullptr) node->SetGlobalMatrix(global);
      }
      const VECTOR position = target->GetGlobalPosition();
      // Must come before the move handles: it clears the drawings, and the handles are then added
      // to them without clearing.
      DrawRotationCircles(position);
      DrawMoveHandles(position, false, AXES_ALL);
      return;
    }
    default: return;
  }
}

// ---------------------------------------------------------------- drawing

void MOUSE_MANIPULATOR::DrawMoveHandles(const VECTOR& position, bool clear, int32_t axes) {
  const float s = HANDLE_SIZE;
  for (int32_t i = 0; i < 3; ++i) {
    SCRIPT_PRIMITIVE_SET* drawing = Drawing(i);
    if (drawing == nullptr) continue;
    if (clear) drawing->Clear();
    // While a handle is held only its axis is drawn; the other drawings stay empty once cleared.
    if ((axes & kAxisBits[i]) != 0 || (axes & AXES_ALL) != 0) {
      // The shapes are built around the node's own origin, and the node is then moved to the
      // position, so they need no world coordinates.
      const VECTOR tip = kAxisVectors[i] * s;
      drawing->AddLine(VECTOR::ZERO, tip, kAxisColours[i], true);
      // From the tip back toward the origin: length s / 10, radius s / 5.
      drawing->AddCone(tip, -kAxisVectors[i], 2.0f * s / 5.0f, s / 10.0f, kAxisColours[i], true);
    }
    MoveNodeTo(drawing->GetNode(), position);
  }
}

void MOUSE_MANIPULATOR::DrawBoxHandles(const VECTOR& position) {
  const float s = HANDLE_SIZE;
  for (int32_t i = 0; i < 3; ++i) {
    SCRIPT_PRIMITIVE_SET* drawing = Drawing(i);
    if (drawing == nullptr) continue;
    drawing->Clear();
    if ((m_axes & kAxisBits[i]) != 0 || (m_axes & AXES_ALL) != 0) {
      const VECTOR& axis = kAxisVectors[i];
      // The two directions square to the axis: for X this is (0, 1, 1).
      const VECTOR across = VECTOR(1.0f, 1.0f, 1.0f) - axis;
      drawing->AddLine(VECTOR::ZERO, axis * s, kAxisColours[i], true);
      // A cube at the end of the line with sides of s / 10. For X and s = 10 it reaches from (9,
      // -0.5, -0.5) to (10, 0.5, 0.5).
      drawing->AddBox(axis * (s - s / 10.0f) - across * (s / 20.0f), axis * s + across * (s / 20.0f), kAxisColours[i],
                      true);
    }
    MoveNodeTo(drawing->GetNode(), position);
  }
}

void MOUSE_MANIPULATOR::DrawRotationCircles(const VECTOR& position) {
  const float s = HANDLE_SIZE;
  for (int32_t i = 0; i < 3; ++i) {
    SCRIPT_PRIMITIVE_SET* drawing = Drawing(i);
    if (drawing == nullptr) continue;
    drawing->Clear();
    // The circle lies square to its axis with the handle length as radius, so it passes through
    // the tips of the other two axes' lines.
    if ((m_axes & kAxisBits[i]) != 0 || (m_axes & AXES_ALL) != 0)
      drawing->AddCircle(VECTOR::ZERO, kAxisVectors[i], s, kAxisColours[i], CIRCLE_SEGMENTS, true);
    MoveNodeTo(drawing->GetNode(), position);
  }
}

// ---------------------------------------------------------------- the list

void UpdateMouseManipulators() {
  // The manipulators present now; those made meanwhile wait for the next frame.
  Manipulators().ForEach([](MOUSE_MANIPULATOR& manipulator) {
    // Tested here as well as in Update, so a disabled manipulator is not even asked to clear its
    // drawings.
    if (manipulator.IsEnabled()) manipulator.Update();
  });
}

// Empties the list only. Manipulators made before this are no longer reached by the frame update;
// those constructed later are listed again.
void ClearMouseManipulatorList() { Manipulators().Clear(); }

int32_t CountMouseManipulators() { return Manipulators().GetEntryCount(); }

// Hands the static adapter to the shared access point, through which other layers reach the list
// without knowing this class.
void InstallMouseManipulators() { MOUSE_MANIPULATORS::Install(&s_manipulatorList); }

void UninstallMouseManipulators() {
  // Removes only its own adapter, so a list that someone else has installed meanwhile stays in
  // place.
  if (MOUSE_MANIPULATORS::Get() == &s_manipulatorList) MOUSE_MANIPULATORS::Install(nullptr);
}

}  // namespace VYN::SINT
