#pragma once
// Named integer constant of a class. Records come from one pool and are
// shared by the class that registers them and every class that inherits
// them; a record goes back to the pool when its last holder lets it go.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/AccessRightsInterface.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class ENUM_DESCRIPTOR : public KCOM::ACCESS_RIGHTS_INTERFACE {
 public:
  // A record from the enum pool with the two texts copied.
  static ENUM_DESCRIPTOR* Create(const VYN_STRING& name, int32_t value, const VYN_STRING& description);
  // Destroys the texts and gives the record back to the pool.
  void Release();

  const VYN_STRING& GetName() const { return m_name; }
  const VYN_STRING& GetDescription() const { return m_description; }
  int32_t GetValue() const { return m_value; }

  void AddHolder() { ++m_holders; }
  void DropHolder();
  int32_t GetHolderCount() const { return m_holders; }

  static int32_t GetLiveCount();

 private:
  ENUM_DESCRIPTOR(const VYN_STRING& name, int32_t value, const VYN_STRING& description);
  ~ENUM_DESCRIPTOR() = default;
  ENUM_DESCRIPTOR(const ENUM_DESCRIPTOR&) = delete;
  ENUM_DESCRIPTOR& operator=(const ENUM_DESCRIPTOR&) = delete;

  VYN_STRING m_name;
  VYN_STRING m_description;
  int32_t m_value;
  int32_t m_holders = 0;
};

}  // namespace VYN
