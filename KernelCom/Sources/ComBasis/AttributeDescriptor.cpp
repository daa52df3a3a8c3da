/*
 * Stores a property's description and forwards reads and writes to its registered accessors,
 * checking first that the accessor exists so that a property lacking one is reported instead of
 * calling through null.
 */
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"

#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

ATTRIBUTE_DESCRIPTOR::ATTRIBUTE_DESCRIPTOR(const VYN_STRING& name, const VYN_STRING& description,
                                           KCOM::CLASS_DESCRIPTOR* type)
    : ACCESS_RIGHTS_INTERFACE(1), m_name(name), m_description(description), m_type(type) {}

int32_t ATTRIBUTE_DESCRIPTOR::CallGetter(void* self, void* result, void* arguments) const {
  if (m_getter == nullptr) {
    ReportFailure("ATTRIBUTE_DESCRIPTOR::CallGetter: attribute %s has no getter", m_name.GetBuffer());
    // Nothing has been written to result on this path.
    return 0;
  }
  return m_getter(self, result, arguments);
}

int32_t ATTRIBUTE_DESCRIPTOR::CallSetter(void* self, void* result, void* value) const {
  if (m_setter == nullptr) {
    ReportFailure("ATTRIBUTE_DESCRIPTOR::CallSetter: attribute %s has no setter", m_name.GetBuffer());
    return 0;
  }
  return m_setter(self, result, value);
}

}  // namespace VYN
