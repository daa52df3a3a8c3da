#pragma once
// SINT::SCRIPT_INTERFACE_3D (class id 4004, a container under the script
// entity): places a panel of 2D interface elements in the scene. Its
// constructor gives it a new run-time node displaying a new M3D::INTERFACE_3D
// (100 by 100, enabled, no element); the entity keeps nothing of its own:
// size, switch and elements live in the engine interface, which keeps one
// owner per element and its elements by priority (equal priorities in
// arrival order).
//
// Script methods 118 to 124 and the properties "_rSizeX" and "_rSizeY"
// (read through 118 and 119, written through 120 and 121). An element
// argument that is no 2D element counts as none; adding or removing none,
// or removing an element that is not on the panel, changes nothing. Without
// an engine interface setters do nothing and the sizes read 0. It answers the
// 3D-interface kind (3) to GetScriptEntityKind. Stored image: the script
// entity's, 180 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"

namespace VYN {
namespace M3D {
class INTERFACE_3D;
}
namespace SINT {

class SCRIPT_INTERFACE_3D : public SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4004;

  enum METHOD : int32_t {
    METHOD_GET_SIZE_X = 118,
    METHOD_GET_SIZE_Y,
    METHOD_SET_SIZE_X,
    METHOD_SET_SIZE_Y,
    METHOD_ADD_ELEMENT,
    METHOD_REMOVE_ELEMENT,
    METHOD_SET_ENABLED,
  };
  static_assert(METHOD_SET_ENABLED == 124);

  SCRIPT_INTERFACE_3D(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_INTERFACE_3D() override = default;

  int32_t GetScriptEntityKind() override { return SEK_INTERFACE_3D; }

  // The engine interface the node displays (loaded on demand), or null.
  M3D::INTERFACE_3D* GetInterface();
  float GetSizeX();
  float GetSizeY();
  void SetSizeX(float width);
  void SetSizeY(float height);
  void AddElement(const COM_INSTANCE& element);
  void RemoveElement(const COM_INSTANCE& element);
  void SetEnabled(bool enabled);

  void CallOwnMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static COM_INSTANCE Create();
  static SCRIPT_INTERFACE_3D* From(const COM_INSTANCE& reference);
};

}  // namespace SINT
}  // namespace VYN
