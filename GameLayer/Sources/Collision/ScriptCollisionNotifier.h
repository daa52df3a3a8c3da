#pragma once
// SINT::SCRIPT_COLLISION_NOTIFIER (class id 4157, parent the collision
// notifier 2122): hands the collision manager's notifications to scripts.
// Each notification becomes a call of one of its script methods by number,
// which a script class derived from it defines; the engine's own bodies do
// nothing, so a notification that no script defines is dropped:
//   16 OnEntityCollision (node, other node): once per side of every
//      colliding pair;
//   17 OnPointContact (node): a contact point of the node landed; the node
//      then places its auxiliary node at that point (a skeleton node only);
//   18 OnGeometryContact (node, int run length): the node's entity touches
//      the collision geometry in this frame (0 on the first frame of a run);
//      node flag 0x2000 is set before the script is called.
// Methods 19 and 20 attach the notifier to the collision entity bound to a
// character's node (replacing the one it held), 21 and 22 clear that
// entity's notifier, whichever it is; any object but a character (an empty
// reference too) does nothing. A notifier being destroyed is taken out of
// every collision entity that holds it.
//
// Stored image: the communicator's 20 bytes, nothing of its own. Main
// thread only.

#include <cstdint>

#include "3DEngine/Sources/Collision/CollisionNotifier.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class NODE;
}

namespace SINT {

class SCRIPT_COLLISION_NOTIFIER : public M3D::COLLISION_NOTIFIER {
 public:
  static constexpr int32_t CLASS_ID = 4157;
  static constexpr int32_t CHARACTER_CLASS_ID = 4006;
  static constexpr uint32_t NODE_GEOMETRY_CONTACT = 0x2000;
  static constexpr uint32_t IMAGE_SIZE = 20;

  enum METHOD : int32_t {
    METHOD_ON_ENTITY_COLLISION = 16,
    METHOD_ON_POINT_CONTACT,
    METHOD_ON_GEOMETRY_CONTACT,
    METHOD_ATTACH_TO_CHARACTER,
    METHOD_ATTACH_TO_ENTITY,
    METHOD_DETACH_FROM_CHARACTER,
    METHOD_DETACH_FROM_ENTITY,
  };

  // The argument records of methods 16 to 18, 4-byte words as a script
  // reads them.
  struct ENTITY_COLLISION_ARGUMENTS {
    COM_INSTANCE node;
    COM_INSTANCE other;
  };
  struct POINT_CONTACT_ARGUMENTS {
    COM_INSTANCE node;
  };
  struct GEOMETRY_CONTACT_ARGUMENTS {
    COM_INSTANCE node;
    int32_t runLength = 0;
  };
  static_assert(sizeof(ENTITY_COLLISION_ARGUMENTS) == 8 && sizeof(GEOMETRY_CONTACT_ARGUMENTS) == 8);

  SCRIPT_COLLISION_NOTIFIER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_COLLISION_NOTIFIER() override;

  // ---- the collision manager's notifications ----
  void OnFloorContact(COM_INSTANCE& node, int32_t pointIndex, float height) override;
  void OnWallContact(COM_INSTANCE& node, int32_t counter) override;
  void OnEntityContact(COM_INSTANCE& node, COM_INSTANCE& other) override;

  // ---- the engine's bodies of methods 17, 18 and 16 (nothing) ----
  virtual void PointContactDefault() {}
  virtual void GeometryContactDefault(const GEOMETRY_CONTACT_ARGUMENTS& arguments) {}
  virtual void EntityCollisionDefault(const ENTITY_COLLISION_ARGUMENTS& arguments) {}

  // ---- methods 19 to 22 ----
  // The character's node when the reference names a character, else null.
  static M3D::NODE* CharacterNodeOf(const COM_INSTANCE& object);
  void AttachToCharacter(const COM_INSTANCE& object);
  void DetachFromCharacter(const COM_INSTANCE& object);

  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static SCRIPT_COLLISION_NOTIFIER* From(const COM_INSTANCE& reference);

 private:
  // Calls the method by number on this notifier's own reference, so that a
  // script class's body runs with the block of `bytes` bytes (nothing
  // without a handle).
  void RaiseEvent(int32_t number, void* arguments, int32_t bytes);
};

}  // namespace SINT
}  // namespace VYN
