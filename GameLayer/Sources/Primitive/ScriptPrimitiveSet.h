#pragma once
// SINT::SCRIPT_PRIMITIVE_SET (class id 4033, a container): the script entity
// for debug and guide geometry. Its node displays an engine primitive set
// (M3D::PRIMITIVE_SET), made by the constructor; every drawing request is
// forwarded to it, in the coordinates of the node, and the shapes pile up
// until Clear. The entity keeps no copy of what it drew: the engine set is
// the only state, and it is not saved.
//
// Scripts draw through methods 118 to 125 (every shape unpickable); game
// code (splines, poly nodes, the world's grid, camera volumes) calls the
// operations directly, with the pick flag of the engine set. Cones and
// cylinders always have 24 segments. Segment counts that scripts give for
// spheres and circles are held to 1..256 at the top (a count below 1 draws
// nothing, as the engine set does).
//
// Without an engine set (a node or entity that went away) every drawing
// request does nothing. Stored image: the script entity's, 180 bytes.
// Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
namespace M3D {
class PRIMITIVE_SET;
}
namespace SINT {

class SCRIPT_PRIMITIVE_SET : public SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4033;
  static constexpr int32_t CONE_SEGMENTS = 24;
  // The most segments a script's sphere or circle gets.
  static constexpr int32_t MAX_SCRIPT_SEGMENTS = 256;

  enum METHOD : int32_t {
    METHOD_ADD_BOX = 118,
    METHOD_ADD_CONE,
    METHOD_ADD_CYLINDER,
    METHOD_ADD_TRIANGLE,
    METHOD_ADD_LINE,
    METHOD_ADD_SPHERE,
    METHOD_ADD_CIRCLE,
    METHOD_CLEAR,
  };

  // The base, then a new run-time node displaying a new engine set.
  SCRIPT_PRIMITIVE_SET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_PRIMITIVE_SET() override = default;

  int32_t GetScriptEntityKind() override { return SEK_PRIMITIVE_SET; }

  // The engine set the node displays (loaded on demand), or null.
  M3D::PRIMITIVE_SET* GetPrimitiveSet();
  void AddLine(const VECTOR& from, const VECTOR& to, COLOR colour, bool pickable);
  // A triangle is never picked (the flag is taken and not used).
  void AddTriangle(const VECTOR& a, const VECTOR& b, const VECTOR& c, COLOR colour, bool pickable);
  void AddBox(const VECTOR& corner, const VECTOR& opposite, COLOR colour, bool pickable);
  void AddSphere(const VECTOR& centre, float radius, int32_t segments, COLOR colour, bool pickable);
  void AddCircle(const VECTOR& centre, const VECTOR& normal, float radius, COLOR colour, int32_t segments,
                 bool pickable);
  void AddCone(const VECTOR& apex, const VECTOR& axis, float diameter, float length, COLOR colour, bool pickable);
  void AddCylinder(const VECTOR& base, const VECTOR& axis, float radius, float height, COLOR colour, bool pickable);
  void Clear();

  // Script methods 118 to 125: arguments in the object model's packing
  // (points and vectors 16 bytes, floats, ints and colours 4).
  void CallOwnMethod(int32_t number, const void* arguments, void* result);
  // The arguments of methods 118 to 125, in number order.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // A new run-time primitive set.
  static COM_INSTANCE Create();
  // The set a reference names (loaded on demand), or null.
  static SCRIPT_PRIMITIVE_SET* From(const COM_INSTANCE& reference);
};

}  // namespace SINT
}  // namespace VYN
