#pragma once
// SINT::VIEWPORT_DISPLAY (class id 4066, an EXTRA_DISPLAY_ABC): a small
// viewport that shows a copy of a script entity's scene-graph node in a world
// of its own, seen through a camera of its own. The display makes its camera,
// its world and its script viewport when it is built (they are its own); the
// shown entity is held by a counted reference and its node is deep-copied
// (SetEntity), so the entity itself never leaves its place.
//
// Show attaches the node copy under the private world's root, puts the
// camera into that world and binds it to the viewport (when both an entity
// and a camera are set; a display read from "VD_CHK" has no node copy until
// SetEntity, and then only the attachment is skipped), and adds the viewport
// to the screen layout (the display singleton's viewport list) unless it is
// there already. Hide undoes all of it. Rectangles are the viewport's, in
// percent of the screen (left, top, width, height). Clone answers a null
// reference: a viewport display is not copied with its track.
//
// A display destroyed or unloaded while shown first hides itself, so that no
// viewport of a display that is gone stays on the screen.
//
// Script methods 16 (SetRect), 17 (CopyCamera), 18 (SetEntity); chunk
// "VD_CHK" version 1. Stored image (32-bit layout): the extra display's 20
// bytes, camera 20, entity 24 (packed ids, resolved by
// InstanciateReferences), node 28, world 32, viewport 36, shown 40 (byte);
// 44 bytes. The node, world and viewport slots are not read: the display
// keeps the world and viewport it made and gets a node copy from SetEntity.
// Main thread only.

#include <cstdint>

#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"

namespace VYN {
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class SCRIPT_CAMERA;
class SCRIPT_VIEWPORT;
class WORLD;

class VIEWPORT_DISPLAY : public EXTRA_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4066;
  static constexpr uint32_t CAMERA_OFFSET = 20;
  static constexpr uint32_t ENTITY_OFFSET = 24;
  static constexpr uint32_t NODE_OFFSET = 28;
  static constexpr uint32_t WORLD_OFFSET = 32;
  static constexpr uint32_t VIEWPORT_OFFSET = 36;
  static constexpr uint32_t SHOWN_OFFSET = 40;
  static constexpr uint32_t IMAGE_SIZE = 44;
  // The largest left or top a move gives the viewport.
  static constexpr float MOVE_LIMIT = 100.0f;

  enum METHOD : int32_t {
    METHOD_SET_RECT = 16,
    METHOD_COPY_CAMERA,
    METHOD_SET_ENTITY,
  };

  // With a new camera, a new world and a new script viewport; no entity.
  VIEWPORT_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Hides a shown display, then releases viewport, world, node, entity and
  // camera.
  ~VIEWPORT_DISPLAY() override;

  // The camera and the entity an image left as packed ids.
  void InstanciateReferences(int32_t value) override;
  // Hides a shown display, then empties the five references.
  void ReleaseReferences() override;

  void Show() override;
  // Answers whether the display is shown.
  bool Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  void Hide() override;
  // The viewport's left and top move, each capped at MOVE_LIMIT.
  void Move(float dx, float dy) override;
  // A null reference.
  COM_INSTANCE Clone() override;

  // A new node holding a deep copy of the entity's node; the node copy and
  // the entity are stored (a null entity clears both). A copy attached to
  // the world is detached first.
  void SetEntity(const COM_INSTANCE& entity);
  // The display's own camera takes the placement and projection of the
  // given one.
  void CopyCamera(const COM_INSTANCE& camera);
  // Forwarded to the viewport (which fits it into the screen).
  void SetRect(float left, float top, float width, float height);
  float GetLeft() const;
  float GetTop() const;
  float GetWidth() const;
  float GetHeight() const;
  const COM_INSTANCE& GetCamera() const { return m_camera; }
  const COM_INSTANCE& GetEntity() const { return m_entity; }
  const COM_INSTANCE& GetNode() const { return m_node; }
  const COM_INSTANCE& GetWorld() const { return m_world; }
  const COM_INSTANCE& GetViewport() const { return m_viewport; }
  SCRIPT_CAMERA* GetCameraObject() const;
  WORLD* GetWorldObject() const;
  SCRIPT_VIEWPORT* GetViewportObject() const;
  bool IsShown() const { return m_shown; }
  // Whether the viewport is in the display singleton's viewport list.
  bool IsInScreenLayout() const;

  static VIEWPORT_DISPLAY* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "VD_CHK" version 1: the camera's chunk list, the entity's chunk list,
  // then left, top, width, height.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 private:
  void ReadChunk(KCORE::IO_STREAM& stream);
  // The node copy leaves the world's root.
  void DetachNodeCopy();

  COM_INSTANCE m_camera;
  COM_INSTANCE m_entity;
  COM_INSTANCE m_node;
  COM_INSTANCE m_world;
  COM_INSTANCE m_viewport;
  bool m_shown = false;
};

}  // namespace SINT
}  // namespace VYN
