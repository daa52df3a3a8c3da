#pragma once
// An old-model object for tests: takes no command, has no chunks, passes
// both checks, and counts its destruction and the release notices of its
// index entry in counters the test owns (either may be null).

#include <cstdint>

#include "KernelCom/Sources/OldCom/ComObject.h"

namespace VYN::TEST {

class FAKE_OLD_OBJECT : public KCOM::COM_OBJECT {
 public:
  explicit FAKE_OLD_OBJECT(KCOM::DESC* type, int32_t* destroyed = nullptr, int32_t* released = nullptr)
      : m_type(type), m_destroyed(destroyed), m_released(released) {}
  ~FAKE_OLD_OBJECT() override {
    if (m_destroyed) ++*m_destroyed;
  }
  bool ExecuteCommand(int32_t, PARAMETER_ARRAY&) override { return false; }
  int32_t GetOwnChunkCount() override { return 0; }
  KCOM::OLD_CHUNK* GetOwnChunk(int32_t) override { return nullptr; }
  bool CheckFirst(int32_t, int32_t) override { return true; }
  bool CheckSecond(int32_t, int32_t) override { return true; }
  COM_OBJECT* GetObject() override { return this; }
  KCOM::DESC* GetDesc() override { return m_type; }
  void NotifyRelease() override {
    if (m_released) ++*m_released;
  }

 private:
  KCOM::DESC* m_type;
  int32_t* m_destroyed;
  int32_t* m_released;
};

}  // namespace VYN::TEST
