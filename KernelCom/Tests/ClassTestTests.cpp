// Class tests by the class descriptor (ClassTest.h): the answers a
// run-time type search would give on objects whose descriptors follow their
// classes, an object of a script class answered by the engine class it
// builds on, and no answer for null or for an object without a descriptor.
#include <gtest/gtest.h>

#include <memory>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Tests/ComTestSupport.h"

namespace VYN {
namespace {

using KCOM::CLASS_DESCRIPTOR;
using KCOM::COMMUNICATOR;

// Each tested class is paired by hand with a descriptor that the test creates with the same
// CLASS_ID, so a change to this hierarchy has to be repeated in the descriptors.
class TESTED_BASE : public COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 20191;
  using COMMUNICATOR::COMMUNICATOR;
};

class TESTED_LEAF : public TESTED_BASE {
 public:
  static constexpr int32_t CLASS_ID = 20192;
  using TESTED_BASE::TESTED_BASE;
};

class TESTED_OTHER : public COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 20193;
  using COMMUNICATOR::COMMUNICATOR;
};

// A script class built on an engine class.
class SCRIPT_CLASS_DESCRIPTOR : public CLASS_DESCRIPTOR {
 public:
  // Only borrows the engine descriptor, which has to outlive this one.
  SCRIPT_CLASS_DESCRIPTOR(int32_t classId, CLASS_DESCRIPTOR* native)
      : CLASS_DESCRIPTOR(VYN_STRING("SCRIPTED"), classId, nullptr, 8, nullptr, VYN_STRING(), nullptr),
        m_native(native) {}
  bool IsScriptClass() const override { return true; }
  CLASS_DESCRIPTOR* GetNativeDescriptor() override { return m_native; }

 private:
  CLASS_DESCRIPTOR* m_native;
};

TEST(ClassTest, AnswersAsTheClassesOfTheObjectsDo) {
  std::unique_ptr<CLASS_DESCRIPTOR> base(TEST::NewClass(TESTED_BASE::CLASS_ID, 8, nullptr));
  // Passing base.get() gives the leaf descriptor its parent, mirroring TESTED_LEAF deriving from
  // TESTED_BASE. The descriptors are declared before the objects, so they are destroyed after
  // them.
  std::unique_ptr<CLASS_DESCRIPTOR> leaf(TEST::NewClass(TESTED_LEAF::CLASS_ID, 8, nullptr, base.get()));
  std::unique_ptr<CLASS_DESCRIPTOR> other(TEST::NewClass(TESTED_OTHER::CLASS_ID, 8, nullptr));
  // Id 20194 belongs to none of the tested classes, so a match for its object has to come through
  // the native descriptor, leaf.
  SCRIPT_CLASS_DESCRIPTOR scripted(20194, leaf.get());

  TESTED_BASE baseObject(base.get(), nullptr);
  TESTED_LEAF leafObject(leaf.get(), nullptr);
  TESTED_OTHER otherObject(other.get(), nullptr);
  TESTED_LEAF scriptObject(&scripted, nullptr);
  // In C++ this is a full TESTED_LEAF, yet each answer expected for it is no: the descriptor
  // decides, not the C++ type.
  TESTED_LEAF withoutDescriptor(nullptr, nullptr);

  struct CASE {
    const char* name;
    COMMUNICATOR* object;
    bool base, leaf, other;
  };
  // The three flags say whether the object should answer as TESTED_BASE, TESTED_LEAF and
  // TESTED_OTHER, in that order.
  const CASE cases[] = {
      {"a base object", &baseObject, true, false, false},
      {"a leaf object", &leafObject, true, true, false},
      {"an unrelated object", &otherObject, false, false, true},
      {"an object of a script class built on the leaf", &scriptObject, true, true, false},
      {"an object without a descriptor", &withoutDescriptor, false, false, false},
      {"null", nullptr, false, false, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KCOM::OfClass<TESTED_BASE>(c.object) != nullptr, c.base);
    EXPECT_EQ(KCOM::OfClass<TESTED_LEAF>(c.object) != nullptr, c.leaf);
    EXPECT_EQ(KCOM::OfClass<TESTED_OTHER>(c.object) != nullptr, c.other);
    // Asks through a pointer to const as well, which has to give the same answer.
    const COMMUNICATOR* constant = c.object;
    EXPECT_EQ(KCOM::OfClass<TESTED_LEAF>(constant) != nullptr, c.leaf);
    // The answer must also be the right address, not just non-null. The casts are valid here
    // because the rows marked leaf all point at real TESTED_LEAF objects, the scripted one
    // included.
    if (c.leaf) {
      EXPECT_EQ(KCOM::OfClass<TESTED_LEAF>(c.object), static_cast<TESTED_LEAF*>(c.object));
      EXPECT_EQ(KCOM::OfClass<TESTED_BASE>(c.object), static_cast<TESTED_BASE*>(c.object));
    }
  }
  EXPECT_EQ(KCOM::ReferencedOfClass<TESTED_BASE>(COM_INSTANCE()), nullptr);
}

}  // namespace
}  // namespace VYN
