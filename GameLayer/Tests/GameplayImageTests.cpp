// Every gameplay class a databank holds, loaded from a stored image that
// names no pad: the loaded gameplay hears a pad of its own (an axis of the
// scripted pad reaches its input dispatch) exactly as one made at run time
// does, so that a game whose gameplay comes back from its databank is not
// left deaf to the pad. (The keyboard and mouse gameplay switches its pad's
// observer off: neither hears it.)
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "GameLayer/Sources/Gameplay/AiBasedGameplay.h"
#include "GameLayer/Sources/Gameplay/FirstPersonGameplay.h"
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Tests/MultiDeviceGameplaySupport.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"

namespace VYN::TEST {
namespace {

using SINT::GAMEPLAY_ABC;

class GameplayImageTest : public MULTI_DEVICE_TEST {};

// Adds the image of a gameplay of the class, naming no pad, to the writer.
template <typename GAMEPLAY>
int32_t AddGameplayImage(DATABANK_WRITER& writer, int32_t id) {
  GAMEPLAY stored(GAMEPLAY::GetClassDescriptor(), nullptr);
  stored.SetPad(COM_INSTANCE());
  return writer.AddObject(GAMEPLAY::CLASS_ID, id, &stored);
}

TEST_F(GameplayImageTest, EveryGameplayLoadedFromAnImageWithoutAPadHearsAPadOfItsOwn) {
  struct STORED {
    const char* name;
    int32_t classId;
    std::function<int32_t(DATABANK_WRITER&, int32_t)> add;
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    bool hears;
  };
  const STORED rows[] = {
      {"AI", SINT::COMMON_AIBASED_ARCADE_GAMEPLAY::CLASS_ID, &AddGameplayImage<SINT::COMMON_AIBASED_ARCADE_GAMEPLAY>,
       SINT::COMMON_AIBASED_ARCADE_GAMEPLAY::GetClassDescriptor(), true},
      {"pad", SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY::CLASS_ID,
       &AddGameplayImage<SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY>,
       SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetClassDescriptor(), true},
      {"keyboard and mouse", SINT::KEYBOARD_MOUSE_GAMEPLAY::CLASS_ID, &AddGameplayImage<SINT::KEYBOARD_MOUSE_GAMEPLAY>,
       SINT::KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor(), false},
      {"first person", SINT::FIRST_PERSON_GAMEPLAY::CLASS_ID, &AddGameplayImage<SINT::FIRST_PERSON_GAMEPLAY>,
       SINT::FIRST_PERSON_GAMEPLAY::GetClassDescriptor(), true},
  };
  constexpr int32_t kFirstId = 60;
  DATABANK_WRITER writer;
  int32_t id = kFirstId;
  for (const STORED& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_GE(row.add(writer, id), 0);
    m_database->AddObject(row.classId, id, std::vector<uint8_t>(16, 0));
    ++id;
  }
  const COM_INSTANCE bank = Hold(Store(writer));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  id = kFirstId;
  for (const STORED& row : rows) {
    SCOPED_TRACE(row.name);
    COM_HANDLE* handle = FindHandle(id, row.classId);
    ASSERT_NE(handle, nullptr);
    auto* loaded = dynamic_cast<GAMEPLAY_ABC*>(handle->GetInstance());
    ASSERT_NE(loaded, nullptr);
    GAMEPLAY_ABC* made = GAMEPLAY_ABC::From(New(row.descriptor));
    ASSERT_NE(made, nullptr);
    const int32_t value = 300 + id++;
    Joypad()->Queue(KCORE::OBJ_AXIS_X, 0, value);
    Frame();
    EXPECT_EQ(made->GetAxisX(), row.hears ? value : 0);
    EXPECT_EQ(loaded->GetAxisX(), made->GetAxisX()) << "the loaded gameplay hears the pad otherwise";
  }
}

}  // namespace
}  // namespace VYN::TEST
