#pragma once
// Named property of a class, read and written through two accessors of the
// method-callback shape: the getter as (self, result, arguments), writing the
// value to result; the setter as (self, result, value), reading the new value
// from value. Attribute descriptors are allocated by the registering class,
// kept by pointer in the class's list (and its heirs') and never freed.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/AccessRightsInterface.h"
#include "KernelCom/Sources/ComBasis/ComTypes.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class ATTRIBUTE_DESCRIPTOR : public KCOM::ACCESS_RIGHTS_INTERFACE {
 public:
  static constexpr uint32_t OPTION_1 = 0x1;

  // The type descriptor is kept, so that a caller handing a value to the
  // setter can check that the value is of the attribute's type.
  ATTRIBUTE_DESCRIPTOR(const VYN_STRING& name, const VYN_STRING& description, KCOM::CLASS_DESCRIPTOR* type);
  ~ATTRIBUTE_DESCRIPTOR() = default;
  ATTRIBUTE_DESCRIPTOR(const ATTRIBUTE_DESCRIPTOR&) = delete;
  ATTRIBUTE_DESCRIPTOR& operator=(const ATTRIBUTE_DESCRIPTOR&) = delete;

  void SetAccessors(METHOD_CALLBACK getter, METHOD_CALLBACK setter) {
    m_getter = getter;
    m_setter = setter;
  }
  const VYN_STRING& GetName() const { return m_name; }
  const VYN_STRING& GetDescription() const { return m_description; }
  KCOM::CLASS_DESCRIPTOR* GetType() const { return m_type; }
  METHOD_CALLBACK GetGetter() const { return m_getter; }
  METHOD_CALLBACK GetSetter() const { return m_setter; }
  void SetOption1(bool on) { m_options = on ? (m_options | OPTION_1) : (m_options & ~OPTION_1); }
  bool HasOption1() const { return (m_options & OPTION_1) != 0; }

  // Call the accessor and answer its result; an empty accessor is reported
  // and answers 0.
  int32_t CallGetter(void* self, void* result, void* arguments) const;
  int32_t CallSetter(void* self, void* result, void* value) const;

 private:
  VYN_STRING m_name;
  VYN_STRING m_description;
  KCOM::CLASS_DESCRIPTOR* m_type = nullptr;
  uint32_t m_options = 0;
  METHOD_CALLBACK m_getter = nullptr;
  METHOD_CALLBACK m_setter = nullptr;
};

}  // namespace VYN
