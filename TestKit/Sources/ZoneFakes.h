#pragma once
// Script zones in tests, fuzz targets and benchmarks.
//
// RECORDING_ZONE (test class 6460): a SCRIPT_ZONE whose event methods 121
// to 124 have bodies that log "enter", "exit", "occupied" or "emptied",
// with the object id of the entity the record names and its code, into
// ZoneEventLog(). RECORDING_ZONE_BANK_LINK logs what the zone tells its
// camera banks ("bank occupied <bank id>", "bank emptied <bank id>") into
// the same log, so the order of the two is visible; INSTALLED_ZONE_BANK_LINK
// installs it for its lifetime. Header only: its users link the game layer.

#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "GameLayer/Sources/Zone/ZoneBankLink.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {

inline std::vector<std::string>& ZoneEventLog() {
  static std::vector<std::string> log;
  return log;
}

class RECORDING_ZONE : public SINT::SCRIPT_ZONE {
 public:
  static constexpr int32_t CLASS_ID = 6460;

  using SCRIPT_ZONE::SCRIPT_ZONE;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor() {
    return TEST_CLASS<RECORDING_ZONE, KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>::Descriptor(
        CLASS_ID, &InitClass, SCRIPT_ZONE::GetClassDescriptor());
  }
  // A new run-time zone.
  static COM_INSTANCE Create() {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
    return reference;
  }
  static RECORDING_ZONE* From(const COM_INSTANCE& reference) {
    if (reference.IsNull()) return nullptr;
    return dynamic_cast<RECORDING_ZONE*>(reference.GetCommunicator(0));
  }

 private:
  template <int32_t N>
  static int32_t Record(void*, void*, void* arguments) {
    static const char* const names[] = {"enter", "exit", "occupied", "emptied"};
    uint32_t entity = 0;
    int32_t code = 0;
    if (arguments != nullptr) {
      std::memcpy(&entity, arguments, 4);
      std::memcpy(&code, static_cast<const uint8_t*>(arguments) + 8, 4);
    }
    COM_HANDLE* handle = P32<COM_HANDLE>::FromRaw(entity).Get();
    const int32_t id = entity != 0 && COM_HANDLE::IsHandleAddress(handle) ? handle->GetObjectId() : 0;
    ZoneEventLog().push_back(std::string(names[N - METHOD_ON_ENTITY_ENTER]) + " " + std::to_string(id) + " " +
                             std::to_string(code));
    return 0;
  }
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
    // The inherited entries keep their descriptors (and reference slots).
    descriptor->SetMethodCallback(METHOD_ON_ENTITY_ENTER, &Record<METHOD_ON_ENTITY_ENTER>);
    descriptor->SetMethodCallback(METHOD_ON_ENTITY_EXIT, &Record<METHOD_ON_ENTITY_EXIT>);
    descriptor->SetMethodCallback(METHOD_ON_ZONE_OCCUPIED, &Record<METHOD_ON_ZONE_OCCUPIED>);
    descriptor->SetMethodCallback(METHOD_ON_ZONE_EMPTIED, &Record<METHOD_ON_ZONE_EMPTIED>);
  }
};

class RECORDING_ZONE_BANK_LINK : public SINT::ZONE_BANK_LINK {
 public:
  void OnZoneOccupied(const COM_INSTANCE& bank, const COM_INSTANCE& zone) override { Log("occupied", bank, zone); }
  void OnZoneEmptied(const COM_INSTANCE& bank, const COM_INSTANCE& zone) override { Log("emptied", bank, zone); }

 private:
  static void Log(const char* what, const COM_INSTANCE& bank, const COM_INSTANCE& zone) {
    ZoneEventLog().push_back(std::string("bank ") + what + " " +
                             std::to_string(bank.IsNull() ? 0 : bank.GetHandle()->GetObjectId()) +
                             (zone.IsNull() ? " without zone" : ""));
  }
};

class INSTALLED_ZONE_BANK_LINK {
 public:
  INSTALLED_ZONE_BANK_LINK() { SINT::ZONE_BANK_LINK::Install(&link); }
  ~INSTALLED_ZONE_BANK_LINK() {
    if (&SINT::ZONE_BANK_LINK::Get() == &link) SINT::ZONE_BANK_LINK::Install(nullptr);
  }
  INSTALLED_ZONE_BANK_LINK(const INSTALLED_ZONE_BANK_LINK&) = delete;
  INSTALLED_ZONE_BANK_LINK& operator=(const INSTALLED_ZONE_BANK_LINK&) = delete;

  RECORDING_ZONE_BANK_LINK link;
};

}  // namespace VYN::TEST
