// The game shell: what it builds in which order, the letterbox, the camera
// system chosen by a bank's kind, the character and the gameplay, world
// forwarding with and without a world, areas from catalogues, the script
// methods by number, the pause method, and the debug viewer's link driven on
// a shell with no display.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DebugViewer/Sources/Viewer/ViewerGameLink.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/Shell/Shell.h"
#include "GameLayer/Sources/Shell/ShellViewerLink.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "TestKit/Sources/ShellLinkFakes.h"

namespace VYN::TEST {
namespace {

using SINT::SHELL;
using SINT::WORLD;
using E = TEST_SCRIPT_ENTITY;
using P = TEST_SHELL_PART;

using C = PLAIN_SCRIPT_ENTITY;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    ASSERT_TRUE(WORLD::GetWorlds().empty());
    m_fakes = std::make_unique<INSTALLED_SHELL_FAKES>();
  }
  void TearDown() override {
    m_objects.clear();
    SINT::DISPLAY::DeleteInstance();
    WORLD::ClearZoneEvents();
    m_fakes.reset();
    EXPECT_TRUE(WORLD::GetWorlds().empty());
  }

  // A new shell, its construction's events dropped.
  COM_INSTANCE NewShell() {
    const COM_INSTANCE shell = SHELL::Create();
    EXPECT_NE(SHELL::From(shell), nullptr);
    m_objects.push_back(shell);
    WorldEvents().clear();
    return shell;
  }
  COM_INSTANCE Keep(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return object;
  }
  COM_INSTANCE Bank(int32_t kind) {
    const COM_INSTANCE bank = Keep(P::Create());
    P::Of(bank)->bankKind = kind;
    return bank;
  }
  // A script entity with a motion kit, or with the data for one.
  COM_INSTANCE Character(bool kit, bool kitData) {
    const COM_INSTANCE entity = Keep(C::Create());
    if (kit) C::From(entity)->SetMotionKit(Keep(P::Create()));
    if (kitData) C::From(entity)->SetMotionKitDataId(COM_ID(SINT::SCRIPT_ENTITY_ABC::MOTION_KIT_DATA_CLASS_ID, 5));
    return entity;
  }
  static std::string Id(const COM_INSTANCE& object) {
    return std::to_string(object.IsNull() ? 0 : object.GetHandle()->GetObjectId());
  }
  static std::vector<std::string> Take() {
    std::vector<std::string> events = WorldEvents();
    WorldEvents().clear();
    return events;
  }
  // Calls method n of the object with the argument block of the words.
  static void Call(const COM_INSTANCE& object, int32_t n, const std::vector<uint32_t>& words, void* result = nullptr) {
    COM_INSTANCE target(object);
    std::vector<uint8_t> block(words.size() * 4 + 4, 0);
    if (!words.empty()) std::memcpy(block.data(), words.data(), words.size() * 4);
    target.CallMethod(n, block.data(), result);
  }
  static COM_INSTANCE Answer(const COM_INSTANCE& object, int32_t n) {
    COM_INSTANCE answer;
    Call(object, n, {}, &answer);
    return answer;
  }

  FAILURE_CAPTURE m_log;
  std::unique_ptr<INSTALLED_SHELL_FAKES> m_fakes;
  std::vector<COM_INSTANCE> m_objects;
};

// The world, the camera icon, the gameplay, the list and the two viewports
// are made first; the icon joins the world and flies freely; a free camera
// system on the icon goes to the gameplay (not to the shell); the main
// viewport shows the icon letterboxed; the list holds the second viewport
// before the main one and is the one displayed.
TEST_F(ShellTest, ConstructionBuildsItsPartsInOrder) {
  SHELL* s = SHELL::From(Keep(SHELL::Create()));
  ASSERT_NE(s, nullptr);
  const std::string icon = Id(s->GetCameraIcon()), gameplay = Id(s->GetGameplay());
  const std::string list = Id(s->GetViewportList()), main = Id(s->GetMainViewport());
  const std::string second = Id(s->GetSecondViewport());
  const std::vector<std::string> events = Take();
  ASSERT_GE(events.size(), 14u);
  const std::string system = events[10].substr(events[10].find(' ') + 1, events[10].rfind(' ') - events[10].find(' ') - 1);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "CreateCameraIcon " + icon, "CreateGameplay " + gameplay + " 4114", "CreateViewportList " + list,
                        "CreateViewport " + main, "CreateViewport " + second, "AttachToParent " + icon + " 0 1",
                        "ActivateNode " + icon, "OnEnterWorld " + icon, "OnAddedToWorld " + icon,
                        "AttachFreeCamBehaviour " + icon, "CreateCameraSystem " + system + " 4129",
                        "SetCamera " + system + " to " + icon, "SetCameraSystem " + gameplay + " to " + system,
                        "SetTop " + main + " 12.500000", "SetHeight " + main + " 75.000000",
                        "SetViewportCamera " + main + " to " + icon, "AddViewport " + list + " with " + second,
                        "AddViewport " + list + " with " + main}));
  WORLD* world = WORLD::From(s->GetWorld());
  ASSERT_NE(world, nullptr);
  EXPECT_TRUE(world->ContainsEntity(s->GetCameraIcon()));
  EXPECT_TRUE(s->GetCameraSystem().IsNull());
  EXPECT_TRUE(s->IsActive());
  ASSERT_NE(SINT::DISPLAY::GetInstancePointer(), nullptr);
  EXPECT_EQ(SINT::DISPLAY::GetInstancePointer()->GetViewportList(), s->GetViewportList());
  EXPECT_EQ(P::Of(s->GetViewportList())->viewports,
            (std::vector<COM_INSTANCE>{s->GetSecondViewport(), s->GetMainViewport()}));

  // The shell's references go with it, the world with them.
  m_objects.clear();
  EXPECT_TRUE(WORLD::GetWorlds().empty());
}

// Letterbox 12.5 and 75 at construction and when asked, the full height
// without it; method 39 does the same.
TEST_F(ShellTest, LetterboxAndFullHeight) {
  const COM_INSTANCE shell = NewShell();
  SHELL* s = SHELL::From(shell);
  P* main = P::Of(s->GetMainViewport());
  EXPECT_EQ(main->top, 12.5f);
  EXPECT_EQ(main->height, 75.0f);
  s->SetLetterbox(false);
  EXPECT_EQ(main->top, 0.0f);
  EXPECT_EQ(main->height, 100.0f);
  Call(shell, SHELL::METHOD_SET_LETTERBOX, {1});
  EXPECT_EQ(main->top, 12.5f);
  EXPECT_EQ(main->height, 75.0f);
  Call(shell, SHELL::METHOD_SET_LETTERBOX, {0});
  EXPECT_EQ(main->height, 100.0f);
  // The second viewport is never touched.
  EXPECT_EQ(P::Of(s->GetSecondViewport())->height, -1.0f);
}

// Kinds 0, 1 and 2 make a zone, plane or shot system; -1 is warned and
// changes nothing; 3 keeps the current system (none: nothing happens) and
// still gives it the bank. The system gets the icon and the gameplay the
// system.
TEST_F(ShellTest, CameraSystemByBankKind) {
  const COM_INSTANCE shell = NewShell();
  SHELL* s = SHELL::From(shell);
  const COM_INSTANCE odd = Bank(3);
  s->SetCameraBank(odd);
  EXPECT_TRUE(s->GetCameraSystem().IsNull());
  EXPECT_TRUE(Take().empty());

  struct CASE {
    int32_t kind, classId;
  };
  for (const CASE& c : {CASE{0, 4076}, CASE{1, 4082}, CASE{2, 4103}}) {
    SCOPED_TRACE(c.kind);
    const COM_INSTANCE bank = Bank(c.kind);
    s->SetCameraBank(bank);
    const COM_INSTANCE system = s->GetCameraSystem();
    ASSERT_NE(P::Of(system), nullptr);
    EXPECT_EQ(P::Of(system)->classId, c.classId);
    EXPECT_EQ(P::Of(system)->bank, bank);
    EXPECT_EQ(P::Of(system)->camera, s->GetCameraIcon());
    EXPECT_EQ(P::Of(s->GetGameplay())->system, system);
    EXPECT_EQ(Answer(shell, SHELL::METHOD_GET_CAMERA_SYSTEM), system);
    EXPECT_EQ(Answer(shell, SHELL::METHOD_GET_CAMERA), s->GetCameraIcon());
  }

  const COM_INSTANCE kept = s->GetCameraSystem();
  Take();
  s->SetCameraBank(odd);
  EXPECT_EQ(s->GetCameraSystem(), kept);
  EXPECT_EQ(P::Of(kept)->bank, odd);
  EXPECT_EQ(Take(), (std::vector<std::string>{"SetBank " + Id(kept) + " to " + Id(odd),
                                              "SetCamera " + Id(kept) + " to " + Id(s->GetCameraIcon()),
                                              "SetCameraSystem " + Id(s->GetGameplay()) + " to " + Id(kept)}));

  const int warnings = m_log.Warnings();
  s->SetCameraBank(Bank(-1));
  EXPECT_EQ(m_log.Warnings(), warnings + 1);
  EXPECT_EQ(s->GetCameraSystem(), kept);
  EXPECT_EQ(P::Of(kept)->bank, odd);
  EXPECT_TRUE(Take().empty());
}

// A character needs a motion kit or the data for one (else warned and not
// taken); the previous one stops triggering zones; the new one triggers
// them and becomes the gameplay's. Method 31 answers it.
TEST_F(ShellTest, CharacterNeedsAMotionKit) {
  const COM_INSTANCE shell = NewShell();
  SHELL* s = SHELL::From(shell);
  const COM_INSTANCE first = Character(true, false);
  s->SetCharacter(first);
  EXPECT_TRUE(C::From(first)->HasFlag(SINT::SEF_TRIGGERS_ZONES));
  EXPECT_EQ(P::Of(s->GetGameplay())->controlled, first);
  EXPECT_EQ(Answer(shell, SHELL::METHOD_GET_CHARACTER), first);

  const COM_INSTANCE second = Character(false, true);
  Call(shell, SHELL::METHOD_SET_CHARACTER, {second.GetWord()});
  EXPECT_FALSE(C::From(first)->HasFlag(SINT::SEF_TRIGGERS_ZONES));
  EXPECT_TRUE(C::From(second)->HasFlag(SINT::SEF_TRIGGERS_ZONES));
  EXPECT_EQ(s->GetCharacter(), second);

  const int warnings = m_log.Warnings();
  const COM_INSTANCE bare = Character(false, false);
  s->SetCharacter(bare);
  EXPECT_EQ(m_log.Warnings(), warnings + 1);
  EXPECT_EQ(s->GetCharacter(), second);
  EXPECT_FALSE(C::From(bare)->HasFlag(SINT::SEF_TRIGGERS_ZONES));
  // The one the gameplay kept stopped triggering all the same.
  EXPECT_FALSE(C::From(second)->HasFlag(SINT::SEF_TRIGGERS_ZONES));
  // An unset reference or an object that is no script entity: nothing.
  s->SetCharacter(COM_INSTANCE());
  s->SetCharacter(Keep(E::Create()));
  EXPECT_EQ(s->GetCharacter(), second);
  EXPECT_EQ(m_log.Warnings(), warnings + 1);
}

// A gameplay with a camera system gives the shell that system; a system
// with a camera gives the shell its camera, one without takes the shell's
// icon; the camera joins the world. Switching the shell on or off reaches
// the gameplay only while it controls an entity.
TEST_F(ShellTest, GameplayBringsItsCameraSystem) {
  const COM_INSTANCE shell = NewShell();
  SHELL* s = SHELL::From(shell);
  const COM_INSTANCE icon = s->GetCameraIcon();
  const COM_INSTANCE bare = Keep(P::Create());
  s->SetGameplay(bare);
  EXPECT_EQ(Answer(shell, SHELL::METHOD_GET_GAMEPLAY), bare);
  EXPECT_TRUE(s->GetCameraSystem().IsNull());

  const COM_INSTANCE gameplay = Keep(P::Create());
  const COM_INSTANCE system = Keep(P::Create());
  P::Of(gameplay)->system = system;
  Call(shell, SHELL::METHOD_SET_GAMEPLAY, {gameplay.GetWord()});
  EXPECT_EQ(s->GetCameraSystem(), system);
  EXPECT_EQ(P::Of(system)->camera, icon);
  EXPECT_EQ(s->GetCameraIcon(), icon);

  const COM_INSTANCE other = Keep(P::Create());
  const COM_INSTANCE camera = Keep(E::Create());
  P::Of(other)->system = Keep(P::Create());
  P::Of(P::Of(other)->system)->camera = camera;
  s->SetGameplay(other);
  EXPECT_EQ(s->GetCameraIcon(), camera);
  EXPECT_EQ(Answer(shell, SHELL::METHOD_GET_CAMERA_ICON), camera);
  EXPECT_TRUE(WORLD::From(s->GetWorld())->ContainsEntity(camera));

  Take();
  s->SetActive(false);
  EXPECT_TRUE(Take().empty());
  P::Of(other)->controlled = Keep(E::Create());
  s->SetActive(false);
  EXPECT_EQ(Take(), (std::vector<std::string>{"SetActive " + Id(other) + " 0"}));
  EXPECT_FALSE(s->IsActive());
  uint8_t answer = 9;
  Call(shell, SHELL::METHOD_SET_ACTIVE2, {1}, &answer);
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(P::Of(other)->active);
  Call(shell, SHELL::METHOD_SET_CAMERA_ICON_MODE, {1});
  EXPECT_TRUE(P::Of(other)->iconMode);
}

// Method 32 stores the gameplay without taking its system, then the bank,
// then the character.
TEST_F(ShellTest, SetUpInOneCall) {
  const COM_INSTANCE shell = NewShell();
  SHELL* s = SHELL::From(shell);
  const COM_INSTANCE gameplay = Keep(P::Create());
  P::Of(gameplay)->system = Keep(P::Create());
  const COM_INSTANCE bank = Bank(1);
  const COM_INSTANCE character = Character(true, false);
  Call(shell, SHELL::METHOD_SET_UP, {gameplay.GetWord(), bank.GetWord(), character.GetWord()});
  EXPECT_EQ(s->GetGameplay(), gameplay);
  ASSERT_NE(P::Of(s->GetCameraSystem()), nullptr);
  EXPECT_EQ(P::Of(s->GetCameraSystem())->classId, 4082);
  EXPECT_EQ(P::Of(gameplay)->system, s->GetCameraSystem());
  EXPECT_EQ(P::Of(gameplay)->controlled, character);
}

// A new world takes the camera icon, no longer attached; without a world
// every forwarding call is only warned.
TEST_F(ShellTest, WorldForwardingAndNoWorld) {
  const COM_INSTANCE shell = NewShell();
  SHELL* s = SHELL::From(shell);
  const COM_INSTANCE icon = s->GetCameraIcon();
  const COM_INSTANCE first = s->GetWorld();
  COM_INSTANCE second;
  ASSERT_TRUE(second.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
  Keep(second);
  s->SetWorld(second);
  EXPECT_EQ(Answer(shell, SHELL::METHOD_GET_WORLD), second);
  EXPECT_TRUE(WORLD::From(second)->ContainsEntity(icon));
  EXPECT_FALSE(WORLD::From(first)->ContainsEntity(icon));
  EXPECT_EQ(E::Of(icon)->flags & WORLD::ENTITY_ATTACHED, WORLD::ENTITY_ATTACHED);

  const COM_INSTANCE entity = Keep(E::Create());
  Call(shell, SHELL::METHOD_ADD_ENTITY, {entity.GetWord()});
  EXPECT_TRUE(WORLD::From(second)->ContainsEntity(entity));
  Call(shell, SHELL::METHOD_REMOVE_ENTITY, {entity.GetWord()});
  EXPECT_FALSE(WORLD::From(second)->ContainsEntity(entity));
  const COM_INSTANCE area = Keep(TEST_AREA::Create());
  Call(shell, SHELL::METHOD_ADD_AREA, {area.GetWord()});
  EXPECT_EQ(WORLD::From(second)->GetAreas(), std::vector<COM_INSTANCE>{area});
  EXPECT_EQ(Take().back(), "AddToWorldAndActivate " + Id(area) + " 1 1");
  Call(shell, SHELL::METHOD_REMOVE_AREA, {area.GetWord()});
  EXPECT_TRUE(WORLD::From(second)->GetAreas().empty());

  s->SetWorld(COM_INSTANCE());
  Take();
  const int warnings = m_log.Warnings();
  s->AddEntity(entity);
  s->RemoveEntity(entity);
  s->AddArea(area);
  s->RemoveArea(area);
  s->AddAreaFromCatalog(COM_INSTANCE());
  s->RemoveAreaOfCatalog(COM_INSTANCE());
  s->AddEntityToArea(entity, area);
  EXPECT_EQ(m_log.Warnings(), warnings + 7);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(m_log.Failures(), 0);
}

COM_INSTANCE NewCatalog() {
  COM_INSTANCE catalog;
  EXPECT_TRUE(catalog.CreateNewFromDescriptor(KCOM::GetCatalogDescriptor(), VYN_STRING("")));
  return catalog;
}

// A catalogue becomes a new area of the world (joined and activated) that
// names it; hiding a catalogue takes the first area on it out of the world.
TEST_F(ShellTest, AreasFromCatalogues) {
  const COM_INSTANCE shell = NewShell();
  WORLD* world = WORLD::From(SHELL::From(shell)->GetWorld());
  const COM_INSTANCE a = Keep(NewCatalog()), b = Keep(NewCatalog());
  Call(shell, SHELL::METHOD_ADD_AREA_FROM_CATALOG, {a.GetWord()});
  SHELL::From(shell)->AddAreaFromCatalog(b);
  ASSERT_EQ(world->GetAreas().size(), 2u);
  SINT::AREA* first = SINT::AREA::From(world->GetAreas()[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetCatalog(), a);
  EXPECT_EQ(first->GetCatalogObjectId(), a.GetHandle()->GetObjectId());
  EXPECT_EQ(WorldEvents().front(), "AddToWorldAndActivate " + Id(world->GetAreas()[0]) + " 1 1");

  const COM_INSTANCE second = world->GetAreas()[1];
  Call(shell, SHELL::METHOD_REMOVE_AREA_OF_CATALOG, {a.GetWord()});
  EXPECT_EQ(world->GetAreas(), std::vector<COM_INSTANCE>{second});
  // A catalogue no area names: nothing.
  SHELL::From(shell)->RemoveAreaOfCatalog(a);
  EXPECT_EQ(world->GetAreas().size(), 1u);
}

// Method 24 gives an area of the world only an object of the class the
// world's entities are: the shell itself, which holds the world, is warned
// and kept out of the area's scene.
TEST_F(ShellTest, AnAreasEntityIsOfTheWorldsEntityClass) {
  const COM_INSTANCE shell = NewShell();
  SHELL* s = SHELL::From(shell);
  s->AddAreaFromCatalog(Keep(NewCatalog()));
  const std::vector<COM_INSTANCE>& areas = WORLD::From(s->GetWorld())->GetAreas();
  ASSERT_EQ(areas.size(), 1u);
  const COM_INSTANCE area = areas[0];
  const int warnings = m_log.Warnings();
  Call(shell, SHELL::METHOD_ADD_ENTITY_TO_AREA, {shell.GetWord(), area.GetWord()});
  EXPECT_FALSE(SINT::AREA::From(area)->ContainsEntity(shell));
  EXPECT_EQ(m_log.Warnings(), warnings + 1);
}

// An entity goes into an area only while the area is in the world; removing
// it takes it out of that area and out of the world.
TEST_F(ShellTest, EntityRemovedFromItsAreaAndTheWorld) {
  const COM_INSTANCE shell = NewShell();
  SHELL* s = SHELL::From(shell);
  WORLD* world = WORLD::From(s->GetWorld());
  s->AddAreaFromCatalog(Keep(NewCatalog()));
  ASSERT_EQ(world->GetAreas().size(), 1u);
  const COM_INSTANCE area = world->GetAreas()[0];
  COM_INSTANCE outside;
  ASSERT_TRUE(outside.CreateNewFromDescriptor(SINT::AREA::GetClassDescriptor(), VYN_STRING("")));
  Keep(outside);
  const COM_INSTANCE entity = Keep(E::Create());
  s->AddEntityToArea(entity, outside);
  EXPECT_FALSE(SINT::AREA::From(outside)->ContainsEntity(entity));
  Call(shell, SHELL::METHOD_ADD_ENTITY_TO_AREA, {entity.GetWord(), area.GetWord()});
  EXPECT_TRUE(SINT::AREA::From(area)->ContainsEntity(entity));
  s->AddEntity(entity);
  EXPECT_TRUE(world->ContainsEntity(entity));

  Call(shell, SHELL::METHOD_REMOVE_ENTITY, {entity.GetWord()});
  EXPECT_FALSE(SINT::AREA::From(area)->ContainsEntity(entity));
  EXPECT_FALSE(world->ContainsEntity(entity));
}

// The shell class pauses through its third pause method, 37, on every
// loaded shell.
TEST_F(ShellTest, PausesThroughMethod37) {
  KCOM::CLASS_DESCRIPTOR* descriptor = SHELL::GetClassDescriptor();
  EXPECT_EQ(descriptor->GetPauseMethod(), KCOM::CLASS_DESCRIPTOR::NO_METHOD);
  EXPECT_EQ(descriptor->GetResumeMethod(), KCOM::CLASS_DESCRIPTOR::NO_METHOD);
  EXPECT_EQ(descriptor->GetLatePauseMethod(), SHELL::METHOD_ON_PAUSE);
  bool listed = false;
  for (int32_t i = 0; i < GetPausableClassCount(); ++i) listed = listed || GetPausableClass(i) == descriptor;
  EXPECT_TRUE(listed);
  NewShell();
  NewShell();
  // Seen through a stand-in for the (empty) method.
  static int32_t calls = 0;
  calls = 0;
  const METHOD_CALLBACK own = descriptor->GetMethodCallback(SHELL::METHOD_ON_PAUSE);
  descriptor->SetMethodCallback(SHELL::METHOD_ON_PAUSE, [](void*, void*, void*) -> int32_t {
    ++calls;
    return 0;
  });
  PauseAllClasses();
  ResumeAllClasses();
  descriptor->SetMethodCallback(SHELL::METHOD_ON_PAUSE, own);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(m_log.Failures(), 0);
}

// The debug viewer's link, installed with the worlds' links, makes a shell
// and drives it: characters into and out of the world, the cinema bars; a
// reference that names no shell does nothing.
TEST_F(ShellTest, ViewerDrivesAHeadlessShell) {
  WORLD::InstallEngineLinks();
  STOOLS::VIEWER_GAME_LINK& viewer = STOOLS::VIEWER_GAME_LINK::Get();
  ASSERT_NE(dynamic_cast<SINT::SHELL_VIEWER_LINK*>(&viewer), nullptr);
  const COM_INSTANCE shell = Keep(viewer.CreateShell());
  SHELL* s = SHELL::From(shell);
  ASSERT_NE(s, nullptr);
  WORLD* world = WORLD::From(s->GetWorld());

  const COM_INSTANCE catalog = Keep(NewCatalog());
  viewer.DisplayCatalog(shell, catalog);
  ASSERT_EQ(world->GetAreas().size(), 1u);
  EXPECT_EQ(SINT::AREA::From(world->GetAreas()[0])->GetCatalog(), catalog);
  viewer.HideCatalog(shell, catalog);
  EXPECT_TRUE(world->GetAreas().empty());

  const COM_INSTANCE character = Keep(E::Create());
  viewer.AddCharacter(shell, character);
  EXPECT_TRUE(world->ContainsEntity(character));
  viewer.SetCinemaBars(shell, false);
  EXPECT_EQ(P::Of(s->GetMainViewport())->height, 100.0f);
  viewer.SetCinemaBars(shell, true);
  EXPECT_EQ(P::Of(s->GetMainViewport())->top, 12.5f);
  EXPECT_EQ(P::Of(s->GetMainViewport())->height, 75.0f);
  viewer.RemoveCharacter(shell, character);
  EXPECT_FALSE(world->ContainsEntity(character));
  // The world's part of the link still answers.
  viewer.AddCharacter(shell, character);
  viewer.ReleaseWorld(shell);
  EXPECT_TRUE(world->GetEntities().empty());

  const COM_INSTANCE other = Keep(E::Create());
  viewer.AddCharacter(other, character);
  viewer.SetCinemaBars(other, false);
  EXPECT_EQ(m_log.Failures(), 0);
  WORLD::UninstallEngineLinks();
}

// The viewer asks its shell for the world by number, where a script class
// over the shell answers: a world held by nothing but the answer (one the
// method makes) is held while the viewer uses it, and goes after.
TEST_F(ShellTest, TheViewerHoldsTheWorldItsShellAnswersWith) {
  WORLD::InstallEngineLinks();
  STOOLS::VIEWER_GAME_LINK& viewer = STOOLS::VIEWER_GAME_LINK::Get();
  const COM_INSTANCE shell = Keep(viewer.CreateShell());
  KCOM::CLASS_DESCRIPTOR* shells = SHELL::GetClassDescriptor();
  struct RESTORED_METHOD {
    KCOM::CLASS_DESCRIPTOR* descriptor;
    METHOD_CALLBACK method;
    ~RESTORED_METHOD() { descriptor->OverrideMethod(SHELL::METHOD_GET_WORLD, method); }
  } restored{shells, shells->GetMethodCallback(SHELL::METHOD_GET_WORLD)};
  static COM_ID s_made;
  shells->OverrideMethod(SHELL::METHOD_GET_WORLD, [](void*, void* result, void*) -> int32_t {
    COM_INSTANCE world;
    if (world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")))
      s_made = world.GetHandle()->GetComId();
    KSERV::StoreReferenceResult(result, world);
    return 0;
  });
  viewer.ReleaseWorld(shell);
  viewer.CenterCamera(shell);
  EXPECT_EQ(WORLD::GetClassDescriptor()->FindHandle(s_made.GetObjectId()), nullptr) << "gone after";
  EXPECT_EQ(m_log.Failures(), 0);
  WORLD::UninstallEngineLinks();
}

}  // namespace
}  // namespace VYN::TEST
