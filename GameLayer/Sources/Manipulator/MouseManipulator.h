#pragma once
// SINT::MOUSE_MANIPULATOR (class id 4086, a script mouse whose device kind
// is 3): moves or turns a script entity in the 3D view with the mouse,
// through a three-axis handle drawn around it on three script primitive
// sets made by the constructor (red X, green Y, blue Z): arrows in move
// mode (1), boxes in mode 2 (shown only, no drag), circles and arrows in
// rotate mode (4). The right button switches among the allowed modes
// (1 -> 2 -> 4 -> 1, skipping those not allowed); a left press whose cursor
// ray, cast through the viewport's camera into the pick root's subtree,
// hits one of the handle drawings starts a drag along (or about) that axis
// on a drag plane the manipulator puts into the viewport's pick-plane list;
// the mouse's motion picks that plane, and the per-frame update moves or
// turns the target by what the pick went along the axis. A press off the
// handles starts nothing. A manipulator that is not enabled ignores presses
// and releases and is not updated.
//
// The optional interface (STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC, the debug
// viewer's; not the device observer of the mouse) is not owned; it hears of
// moves, the end of a move, turns and enabling. Script-created objects allow
// mode 1 only; AllowModes adds more.
//
// Every live manipulator is in one list, in creation order, walked once per
// frame by UpdateMouseManipulators (the script manager's MOUSE_MANIPULATORS
// hook, installed at start-up by InstallMouseManipulators): the walk calls
// the enabled manipulators present when it starts; one destroyed during the
// walk is not called after that and costs no other its turn, one made
// during the walk waits for the next frame. ClearMouseManipulatorList
// empties the list without touching the manipulators.
//
// The last drag-plane hit is kept as a copy (plane and point), so that a
// viewport that goes leaves nothing behind. A press that picks a handle
// drops that hit: one the cursor made before the press lies on an earlier
// drag's plane, and the drag starts from the handle's own hit.
//
// The drawings show through the viewport's handle list: each update of an
// enabled manipulator with a target puts their nodes there (once, again
// after something emptied the list); disabling, another viewport and the
// destructor take them out of the viewport they were in. A turn whose arm from the
// target to the drag origin or to the hit is shorter than 1e-6 turns by 0
// (its angle has no meaning there). A turn goes the way the cursor went
// round the axis, so that the handle under the cursor follows it. Without a
// loaded target entity with a
// node the update clears the drawings and does nothing else.
//
// Script methods 16 AttachTo (entity), 17 SetPickRoot (node), 18
// SetViewport (script viewport), 19 Enable, 20 Disable; the class has no
// script parent, so scripts see only these (the mouse's events are the
// manipulator's own operations).
//
// Stored image (32-bit layout): the communicator's 20 bytes, the device's
// observer reference 20 (made by the constructor, not stored), interface
// pointer 24 (not stored), picked node 28, pick root 32, viewport 36 (packed
// ids), pick centre 48, drag origin 64 (16-byte points), motion X 80 and Y
// 84, dragging 88, enabled 89, first pick 90 (bytes), the three drawings
// 92, 96, 100 (the constructor's own are kept), target 104, mode 108, axes
// 112, allowed modes 116, pick 120 (not stored); 128 bytes. Main thread
// only.

#include <cstdint>

#include "GameLayer/Sources/Input/Mouse.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Point3D.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace M3D {
class NODE;
class VIEWPORT;
}  // namespace M3D
namespace STOOLS {
class MOUSE_MANIPULATOR_INTERFACE_ABC;
}

namespace SINT {

class SCRIPT_ENTITY_ABC;
class SCRIPT_PRIMITIVE_SET;

class MOUSE_MANIPULATOR : public MOUSE {
 public:
  static constexpr int32_t CLASS_ID = 4086;
  static constexpr int32_t KIND_MANIPULATOR = 3;

  enum MODE : int32_t { MODE_MOVE = 1, MODE_BOXES = 2, MODE_ROTATE = 4 };
  // Axis bits; AXES_ALL shows every axis (no drag).
  enum AXIS : int32_t { AXIS_NONE = 0, AXIS_X = 1, AXIS_Y = 2, AXIS_Z = 4, AXES_ALL = 8 };
  enum BUTTON : int32_t { BUTTON_LEFT = 0, BUTTON_RIGHT = 1 };
  enum METHOD : int32_t {
    METHOD_ATTACH_TO = 16,
    METHOD_SET_PICK_ROOT,
    METHOD_SET_VIEWPORT,
    METHOD_ENABLE,
    METHOD_DISABLE,
  };

  static constexpr float HANDLE_SIZE = 50.0f;
  static constexpr int32_t CIRCLE_SEGMENTS = 50;
  // Two planes are the same when their normals are equal and their
  // distances differ by less than this.
  static constexpr float SAME_PLANE_DISTANCE = 0.01f;
  // A turn's arm shorter than this turns by 0.
  static constexpr float MIN_TURN_ARM = 1e-6f;
  // The distance along the axis of the second point of the plane that tells
  // a turn's sign.
  static constexpr float TURN_SIDE_LENGTH = 10.0f;

  // Stored image offsets.
  static constexpr uint32_t PICKED_NODE_OFFSET = 28;
  static constexpr uint32_t PICK_ROOT_OFFSET = 32;
  static constexpr uint32_t VIEWPORT_OFFSET = 36;
  static constexpr uint32_t PICK_CENTER_OFFSET = 48;
  static constexpr uint32_t DRAG_ORIGIN_OFFSET = 64;
  static constexpr uint32_t MOVE_X_OFFSET = 80;
  static constexpr uint32_t MOVE_Y_OFFSET = 84;
  static constexpr uint32_t DRAGGING_OFFSET = 88;
  static constexpr uint32_t ENABLED_OFFSET = 89;
  static constexpr uint32_t FIRST_PICK_OFFSET = 90;
  static constexpr uint32_t AXIS_X_OFFSET = 92;
  static constexpr uint32_t AXIS_Y_OFFSET = 96;
  static constexpr uint32_t AXIS_Z_OFFSET = 100;
  static constexpr uint32_t TARGET_OFFSET = 104;
  static constexpr uint32_t MODE_OFFSET = 108;
  static constexpr uint32_t AXES_OFFSET = 112;
  static constexpr uint32_t ALLOWED_MODES_OFFSET = 116;
  static constexpr uint32_t PICK_OFFSET = 120;
  static constexpr uint32_t IMAGE_SIZE = 128;

  // The last hit of the cursor ray on the viewport's drag planes.
  struct PICK {
    PLANE plane;
    VECTOR point;
  };

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // Methods 16 to 20, for tools and the method fuzz harness.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static MOUSE_MANIPULATOR* From(const COM_INSTANCE& reference);
  // A new run-time manipulator (allowing mode 1, as scripts make it).
  static COM_INSTANCE Create();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // The mouse, the defaults (disabled, mode 1, every axis shown), three new
  // drawings; joins the list.
  MOUSE_MANIPULATOR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t allowedModes);
  // Clears the drawings and detaches their nodes, leaves the list.
  ~MOUSE_MANIPULATOR() override;

  void InstanciateReferences(int32_t value) override;

  // ---- device ----
  int32_t GetDeviceKind() override { return KIND_MANIPULATOR; }
  void OnPress(int32_t button) override;
  void OnRelease(int32_t button) override;
  void OnMoveX(int32_t delta) override;
  void OnMoveY(int32_t delta) override;

  // ---- operations ----
  // The drawings' nodes become children of the entity's node (their global
  // matrices kept); the entity becomes the target; the pick is dropped. An
  // object that is not a script entity with a node is refused (warned).
  void AttachTo(const COM_INSTANCE& entity);
  // Clears the drawings, detaches their nodes from their fathers, empties
  // the target.
  void Detach();
  void SetPickRoot(const COM_INSTANCE& node) { m_pickRoot = node; }
  // The drawings leave the handle list of the viewport they were in.
  void SetViewport(const COM_INSTANCE& viewport);
  // Tells the interface (OnEnabled); drops the pick.
  void Enable();
  // The next pick takes its point as drag origin again; the drawings leave
  // the viewport's handle list.
  void Disable();
  void AllowModes(int32_t mask) { m_allowedModes |= mask; }
  int32_t GetAllowedModes() const { return m_allowedModes; }
  // Not owned; null clears it.
  void SetInterface(STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC* face) { m_interface = face; }
  STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC* GetInterface() const { return m_interface; }
  // One frame (UpdateMouseManipulators calls it on the enabled ones).
  void Update();

  // ---- state ----
  bool IsEnabled() const { return m_enabled; }
  bool IsDragging() const { return m_dragging; }
  bool IsFirstPick() const { return m_firstPick; }
  int32_t GetMode() const { return m_mode; }
  int32_t GetAxes() const { return m_axes; }
  int32_t GetMoveX() const { return m_moveX; }
  int32_t GetMoveY() const { return m_moveY; }
  const POINT3D& GetPickCenter() const { return m_pickCenter; }
  const POINT3D& GetDragOrigin() const { return m_dragOrigin; }
  const COM_INSTANCE& GetPickedNode() const { return m_pickedNode; }
  const COM_INSTANCE& GetPickRoot() const { return m_pickRoot; }
  const COM_INSTANCE& GetViewport() const { return m_viewport; }
  const COM_INSTANCE& GetTarget() const { return m_target; }
  // The drawing of axis 1, 2 or 4; empty for any other value.
  const COM_INSTANCE& GetDrawing(int32_t axis) const;
  // The last drag-plane hit, or null.
  const PICK* GetPick() const { return m_hasPick ? &m_pick : nullptr; }

  // The axis whose drawing's node the reference names (0 for none).
  int32_t AxisOfNode(const COM_INSTANCE& node) const;

 private:
  // Update step 2: the axis of the drag, or every axis when not dragging.
  void SelectAxis();
  // The drag plane of the mode and axis, into the emptied pick-plane list.
  void SetUpDragPlanes();
  // The left press: the cursor ray into the pick root's subtree.
  void PickHandle();
  void SwitchMode();
  // The drag plane under the cursor, or none.
  void PickDragPlane();
  // The step along the selected axis; false without one.
  bool TranslationStep(VECTOR& step);
  // The turn about the selected axis; false without a pick.
  bool RotationStep(M3D::NODE& node);
  void ClearDrawings();
  // The drawings' nodes into (once) or out of the viewport's handle list.
  void ShowDrawings();
  void HideDrawings();
  void DrawMoveHandles(const VECTOR& position, bool clear, int32_t axes);
  void DrawBoxHandles(const VECTOR& position);
  void DrawRotationCircles(const VECTOR& position);
  M3D::VIEWPORT* EngineViewport() const;
  SCRIPT_ENTITY_ABC* TargetEntity() const;
  SCRIPT_PRIMITIVE_SET* Drawing(int32_t index) const;

  friend struct MOUSE_MANIPULATOR_IMAGE;

  STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC* m_interface = nullptr;
  COM_INSTANCE m_pickedNode;
  COM_INSTANCE m_pickRoot;
  COM_INSTANCE m_viewport;
  POINT3D m_pickCenter;
  POINT3D m_dragOrigin;
  int32_t m_moveX = 0;
  int32_t m_moveY = 0;
  bool m_dragging = false;
  bool m_enabled = false;
  bool m_firstPick = true;
  COM_INSTANCE m_drawings[3];
  COM_INSTANCE m_target;
  int32_t m_mode = MODE_MOVE;
  int32_t m_axes = AXES_ALL;
  int32_t m_allowedModes = MODE_MOVE;
  bool m_hasPick = false;
  PICK m_pick{};
};

// Every enabled manipulator's update, in list order.
void UpdateMouseManipulators();
// Empties the list without touching the manipulators.
void ClearMouseManipulatorList();
// The manipulators listed (emptied places not counted).
int32_t CountMouseManipulators();
// The script manager's MOUSE_MANIPULATORS hook.
void InstallMouseManipulators();
void UninstallMouseManipulators();

}  // namespace SINT
}  // namespace VYN
