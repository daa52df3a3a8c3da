#pragma once
// Run-time objects the game layer makes by class id, for classes that are
// registered only in some programs: the object when its class is
// registered, else nothing.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
namespace SINT {

// A new run-time object of the class when it is registered, else an empty
// reference.
COM_INSTANCE CreateRunTimeObject(int32_t classId);

}  // namespace SINT
}  // namespace VYN
