#pragma once
// The render manager around a memory context (TestKit) for the device
// geometry's tests.

#include <gtest/gtest.h>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "TestKit/Sources/MemoryRenderContext.h"

namespace VYN::KCORE {

using TEST::MEMORY_CONTEXT;

// The render manager around a memory context for the duration of a test.
class MemoryContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RENDER_MANAGER::Release();
    context = new MEMORY_CONTEXT();
    RENDER_MANAGER::Create(context);
  }
  void TearDown() override { RENDER_MANAGER::Release(); }
  MEMORY_CONTEXT* context = nullptr;
};

}  // namespace VYN::KCORE
