#pragma once
// M3D::COLLISION_NOTIFIER (class 2122): the callback interface through which
// the collision code reports the contacts of a collision entity: a
// reference point landing on a floor, a wall slid along (with the number of
// consecutive earlier frames of such contact), and another entity touched.
// The game layer derives its script notifier from it. An entity holds at
// most one (not owned); a notifier being destroyed is taken out of every
// entity that holds it. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
class COM_INSTANCE;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace M3D {

class COLLISION_NOTIFIER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2122;

  COLLISION_NOTIFIER();
  COLLISION_NOTIFIER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~COLLISION_NOTIFIER() override;

  virtual void OnFloorContact(COM_INSTANCE& node, int32_t pointIndex, float height) = 0;
  virtual void OnWallContact(COM_INSTANCE& node, int32_t counter) = 0;
  virtual void OnEntityContact(COM_INSTANCE& node, COM_INSTANCE& other) = 0;
  // Not called by the collision code.
  virtual void OnIdle() {}

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor();
};

}  // namespace M3D
}  // namespace VYN
