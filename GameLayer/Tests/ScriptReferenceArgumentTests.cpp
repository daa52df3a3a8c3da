// Engine methods of the game layer called from byte code with a word where
// an object reference belongs: a word that names no object (a script
// variable's address, an engine heap block, a freed handle) is taken as
// none, warned once (by the argument reader, not again by the method),
// nothing written through it; a real handle still works.

#include <gtest/gtest.h>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Tests/ReferenceArgumentSupport.h"
#include "GameLayer/Sources/Automat/Automat.h"
#include "GameLayer/Sources/Automat/AutomatState.h"
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/Pad/PadBuffer.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Spline/Spline.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/Database/Database.h"
#include "TestKit/Sources/GameLayerListFakes.h"

namespace VYN::TEST {
namespace {

class GameReferenceArgument : public REFERENCE_ARGUMENT_TEST {
 protected:
  static void SetUpTestSuite() {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
  }
  void TearDown() override {
    m_objects.clear();
    SINT::GAME_CONFIG::DeleteInstance();
    REFERENCE_ARGUMENT_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE made;
    EXPECT_TRUE(made.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_objects.push_back(made);
    return made;
  }

  INSTALLED_GAME_LAYER_LISTS m_fakes;
  std::vector<COM_INSTANCE> m_objects;
};

// One or more methods of each family of the game layer's classes that take
// an object reference from a script, among them methods that warn of their
// own when given no object at all (the spline's Show, the automaton's
// AddState): a word that names no object is warned once, by the reader.
TEST_F(GameReferenceArgument, EveryFamilyTakesAWordNamingNoObjectAsNone) {
  struct ROW {
    const char* name;
    KCOM::COMMUNICATOR_DESCRIPTOR* self;
    int32_t method;
    std::string after;
    int32_t afterBytes;
    KCOM::COMMUNICATOR_DESCRIPTOR* argument;  // the class of a real argument
    std::function<bool(const COM_INSTANCE& self, const COM_INSTANCE& argument)> works;
  };
  const ROW rows[] = {
      {"WORLD 16 (add entity)", SINT::WORLD::GetClassDescriptor(), 16, "", 0, nullptr, nullptr},
      {"SCRIPT_TEXT set font", SINT::SCRIPT_TEXT::GetClassDescriptor(), SINT::SCRIPT_TEXT::METHOD_SET_FONT, "", 0,
       M3D::DISPLAY_FONT::GetClassDescriptor(),
       [](const COM_INSTANCE& self, const COM_INSTANCE& font) {
         return SINT::SCRIPT_TEXT::From(self)->GetFont() == font;
       }},
      {"SPLINE show", SINT::SPLINE::GetClassDescriptor(), SINT::SPLINE::METHOD_SHOW, "", 0,
       M3D::NODE::GetClassDescriptor(), nullptr},
      {"PAD set buffer", SINT::PAD::GetClassDescriptor(), SINT::PAD::METHOD_SET_BUFFER, "", 0,
       SINT::PAD_BUFFER::GetClassDescriptor(), nullptr},
      {"AUTOMAT add state", SINT::AUTOMAT::GetClassDescriptor(), SINT::AUTOMAT::METHOD_ADD_STATE, "", 0,
       SINT::AUTOMAT_STATE::GetClassDescriptor(), nullptr},
      {"SCRIPT_COLLISION_NOTIFIER attach to entity", SINT::SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor(),
       SINT::SCRIPT_COLLISION_NOTIFIER::METHOD_ATTACH_TO_ENTITY, "", 0, nullptr, nullptr},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    CALL call;
    call.name = row.name;
    call.descriptor = row.self;
    call.method = row.method;
    call.self = New(row.self);
    call.after = row.after;
    call.afterBytes = row.afterBytes;
    ExpectWordsNamingNoObjectTakenAsNone(call);
    if (row.argument == nullptr) continue;
    const COM_INSTANCE argument = New(row.argument);
    RunWithHandle(call, argument);
    if (row.works) EXPECT_TRUE(row.works(call.self, argument));
  }
}

}  // namespace
}  // namespace VYN::TEST
