#pragma once
// The kernel's old-style value types (the KRN family): sixteen types with no
// commands of their own, no named values and an empty description (their
// names say what they are; a missing one would be logged at every start for
// the sixteen, lines no reader can act on), each kept as one object created
// on first use (GetInstance) and destroyed by ReleaseInstance (a later
// GetInstance creates a new one). They create no objects and execute no
// commands. KERNEL_SLOT is each type's position in
// the kernel's registry of 34 slots.
//
// Texts of their values (ToString): point3d, vector, angle3d and scale3d
// "(%f, %f, %f)" of x, y, z; point2d "(%f, %f)"; color "(%ud, %ud, %ud, %ud)"
// of alpha, red, green, blue; color_float "(%f, %f, %f, %f)" of alpha, red,
// green, blue; quaternion3d "(%f, %f, %f, %f)" of x, y, z, w; the others the
// base text of an OBJECT_ID.

#include <cstdint>

#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"

namespace VYN::KRN {

// The kernel registry's size.
constexpr int32_t KERNEL_SLOT_COUNT = 34;

// One lazily created object per type.
template <typename TYPE>
class SINGLE_TYPE_DESC : public KCOM::DESC {
 public:
  static TYPE* GetInstance() {
    if (!s_instance) s_instance = new TYPE();
    return s_instance;
  }
  static void ReleaseInstance() {
    delete s_instance;
    s_instance = nullptr;
  }
  static bool HasInstance() { return s_instance != nullptr; }

  bool ExecuteCommand(KCOM::COM_OBJECT*, int32_t, PARAMETER_ARRAY&) override { return false; }
  KCOM::COM_OBJECT* CreateObject() override { return nullptr; }

 protected:
  SINGLE_TYPE_DESC(int32_t typeId, const char* name) : DESC(typeId, name, 0, 0, "") {}

 private:
  static inline TYPE* s_instance = nullptr;
};

#define VYN_KRN_TYPE(CLASS, TYPE_ID, NAME, SLOT)                                   \
  class CLASS final : public SINGLE_TYPE_DESC<CLASS> {                           \
   public:                                                                       \
    static constexpr int32_t ID = TYPE_ID;                                       \
    static constexpr int32_t KERNEL_SLOT = SLOT;                                 \
    CLASS() : SINGLE_TYPE_DESC(TYPE_ID, NAME) {}                                 \
  };
#define VYN_KRN_TEXT_TYPE(CLASS, TYPE_ID, NAME, SLOT)                              \
  class CLASS final : public SINGLE_TYPE_DESC<CLASS> {                           \
   public:                                                                       \
    static constexpr int32_t ID = TYPE_ID;                                       \
    static constexpr int32_t KERNEL_SLOT = SLOT;                                 \
    CLASS() : SINGLE_TYPE_DESC(TYPE_ID, NAME) {}                                 \
    VYN_STRING* ToString(void* result, const void* value) const override;       \
  };

VYN_KRN_TYPE(BOOLEAN_DESC, TYPE_BOOL, "bool", 3)
VYN_KRN_TYPE(INTEGER_DESC, TYPE_INT, "int", 4)
VYN_KRN_TYPE(FLOAT_DESC, TYPE_FLOAT, "float", 5)
VYN_KRN_TYPE(CHAR_DESC, TYPE_CHAR, "char", 6)
VYN_KRN_TYPE(OBJECT_TYPE_DESC, TYPE_OBJECT_TYPE, "object_type", 7)
VYN_KRN_TYPE(OBJECT_ID_DESC, TYPE_OBJECT_ID, "object_id", 8)
VYN_KRN_TEXT_TYPE(POINT3D_DESC, TYPE_POINT3D, "point3d", 9)
VYN_KRN_TEXT_TYPE(VECTOR_DESC, TYPE_VECTOR, "vector", 10)
VYN_KRN_TEXT_TYPE(POINT2D_DESC, TYPE_POINT2D, "point2d", 11)
VYN_KRN_TEXT_TYPE(COLOR_DESC, TYPE_COLOR, "color", 12)
VYN_KRN_TEXT_TYPE(COLOR_FLOAT_DESC, TYPE_COLOR_FLOAT, "color_float", 13)
VYN_KRN_TEXT_TYPE(ANGLE3D_DESC, TYPE_ANGLE3D, "angle3d", 14)
VYN_KRN_TEXT_TYPE(SCALE3D_DESC, TYPE_SCALE3D, "scale3d", 15)
VYN_KRN_TEXT_TYPE(QUATERNION_DESC, TYPE_QUATERNION, "quaternion3d", 26)
VYN_KRN_TYPE(STRING_DESC, TYPE_STRING, "vyn_string", 29)
VYN_KRN_TYPE(COM_INSTANCE_DESC, TYPE_COM_INSTANCE, "com_instance", 33)

#undef VYN_KRN_TYPE
#undef VYN_KRN_TEXT_TYPE

// The sixteen in the order of registration (bool first, com_instance last):
// each one's object (created when missing) and slot.
struct KRN_TYPE_ENTRY {
  KCOM::DESC* (*getInstance)();
  void (*releaseInstance)();
  int32_t kernelSlot;
};
constexpr int32_t KRN_TYPE_COUNT = 16;
const KRN_TYPE_ENTRY* GetKrnTypeTable();
// Destroys all sixteen objects, bool first.
void ReleaseAllKrnTypes();

}  // namespace VYN::KRN
