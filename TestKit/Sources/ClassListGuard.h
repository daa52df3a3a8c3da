#pragma once
// A test that leaves a second class descriptor of an engine class id in the
// process's class list fails where it left it. Such a stand-in outlives its
// test: the next InitAllClassDescriptors puts it in the class-id table over
// the engine's own class, and a later test in the same process calls the
// stand-in's methods by the engine class's numbers.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"

namespace VYN::TEST {

// The class ids that more than one descriptor of the list carries.
inline std::set<int32_t> SharedClassIds() {
  std::map<int32_t, int32_t> count;
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) ++count[descriptor->GetClassId()];
  std::set<int32_t> shared;
  for (const auto& [id, n] : count)
    if (n > 1) shared.insert(id);
  return shared;
}

class CLASS_LIST_GUARD : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { m_before = SharedClassIds(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (int32_t id : SharedClassIds())
      if (m_before.count(id) == 0)
        ADD_FAILURE() << "the test leaves a second class descriptor of class id " << id
                      << " in the class list; take it out at the test's end";
  }

 private:
  std::set<int32_t> m_before;
};

// Appends the guard to the test program's listeners (once).
inline bool InstallClassListGuard() {
  static const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CLASS_LIST_GUARD());
    return true;
  }();
  return installed;
}

}  // namespace VYN::TEST
