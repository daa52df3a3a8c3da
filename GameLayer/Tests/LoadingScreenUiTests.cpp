// The built-in and the scriptable loading screens: the four elements and
// their order, the caption's markup from a text source in the interface
// language, no caption text without a source, the spinner on game time,
// Close and reuse, the script methods by number, the script class's methods
// 16 to 18 answering Open, Close and Update, the script loading screen's
// default screen, and the stored images.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/LoadingScreen/ScriptableLoadingScreenUi.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {
namespace LOADING_SCREEN_UI_TESTS {

using SINT::BASIC_LOADING_SCREEN_UI;
using SINT::SCRIPTABLE_LOADING_SCREEN_UI;

constexpr int32_t kScriptedScreenClass = 6970;

std::string Text(const VYN_STRING& text) { return std::string(text.GetBuffer(), static_cast<size_t>(text.GetSize())); }

VYN_STRING_UNICODE Wide(const std::u16string& text) {
  VYN_STRING_UNICODE out;
  if (!text.empty()) out.Assign(text.data(), static_cast<int32_t>(text.size()));
  return out;
}

// What the stand-in script class's methods 16 to 18 saw: the method and
// whether events ran immediately during it.
std::vector<std::string>& ScriptCalls() {
  static std::vector<std::string> calls;
  return calls;
}
bool s_runEventsImmediately = false;
int32_t RecordRunEventsImmediately(void*, void*, void* arguments) {
  s_runEventsImmediately = *static_cast<const uint8_t*>(arguments) != 0;
  ScriptCalls().push_back(s_runEventsImmediately ? "immediate on" : "immediate off");
  return 0;
}
template <int32_t N>
int32_t ScriptedScreenMethod(void* self, void*, void*) {
  const bool isScreen = self != nullptr && SCRIPTABLE_LOADING_SCREEN_UI::From(*static_cast<COM_INSTANCE*>(self));
  ScriptCalls().push_back(std::to_string(N) + (isScreen ? "" : " without self"));
  return 0;
}

KCOM::COMMUNICATOR_DESCRIPTOR* s_scriptedScreens = nullptr;

void InitScriptedScreenClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(
      [](void* self, void*, void* arguments) -> int32_t {
        new (self) SCRIPTABLE_LOADING_SCREEN_UI(s_scriptedScreens, static_cast<COM_HANDLE*>(arguments));
        return 0;
      },
      [](void* self, void*, void*) -> int32_t {
        static_cast<SCRIPTABLE_LOADING_SCREEN_UI*>(static_cast<KCOM::COMMUNICATOR*>(self))
            ->~SCRIPTABLE_LOADING_SCREEN_UI();
        return 0;
      });
  descriptor->OverrideMethod(16, &ScriptedScreenMethod<16>);
  descriptor->OverrideMethod(17, &ScriptedScreenMethod<17>);
  descriptor->OverrideMethod(18, &ScriptedScreenMethod<18>);
}

class LoadingScreenUiTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      s_scriptedScreens = new KCOM::COMMUNICATOR_DESCRIPTOR(
          VYN_STRING("TEST_SCRIPTED_LOADING_SCREEN"), kScriptedScreenClass, nullptr,
          static_cast<int32_t>(sizeof(SCRIPTABLE_LOADING_SCREEN_UI)), &InitScriptedScreenClass, VYN_STRING(""),
          SCRIPTABLE_LOADING_SCREEN_UI::GetClassDescriptor());
      s_scriptedScreens->Init();
      return true;
    }();
    (void)ready;
    ScriptCalls().clear();
    m_time = STEPPING_TIME::Install(0.0f, 1000.0f);
    m_time->Update();
    // A display manager of this test's own.
    DISPLAY_MANAGER::Destroy();
    M3D::MOTEUR_3D::Instance();
    BASIC_LOADING_SCREEN_UI::ReleaseClassState();
  }
  void TearDown() override {
    BASIC_LOADING_SCREEN_UI::ReleaseClassState();
    SetInterfaceLanguage(VYN_STRING("ENG"));
    VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    M3D::MOTEUR_3D::DeleteInstance();
    DISPLAY_MANAGER::Destroy();
    KCORE::TIME::Release();
    DATABANK_TEST::TearDown();
  }

  static COM_INSTANCE NewBasicScreen() {
    COM_INSTANCE screen;
    screen.CreateNewFromDescriptor(BASIC_LOADING_SCREEN_UI::GetClassDescriptor(), VYN_STRING(""));
    return screen;
  }
  static std::vector<COM_INSTANCE> Listed() { return DISPLAY_MANAGER::GetInstance()->GetOverInterfaces(); }
  static M3D::IHM_ELEMENT_QUAD* Quad(const COM_INSTANCE& element) { return M3D::IHM_ELEMENT_QUAD::From(element); }
  static M3D::IHM_ELEMENT_TEXT* Caption() { return M3D::IHM_ELEMENT_TEXT::From(BASIC_LOADING_SCREEN_UI::GetCaption()); }
  static void ExpectCorners(M3D::IHM_ELEMENT_QUAD* quad, const float (*expected)[2], const char* what) {
    ASSERT_NE(quad, nullptr) << what;
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(quad->GetPointAddress(i)[0], expected[i][0], 1e-3f) << what << " corner " << i;
      EXPECT_NEAR(quad->GetPointAddress(i)[1], expected[i][1], 1e-3f) << what << " corner " << i;
    }
  }
  // One frame of the given milliseconds on the time source.
  void Frame(float ms) {
    m_time->Advance(ms);
    m_time->Update();
  }
  // A text source holding the key's text in the languages given.
  static COM_INSTANCE TextSource(const std::vector<std::pair<const char*, std::u16string>>& texts, const char* key) {
    COM_INSTANCE source;
    source.CreateNewFromDescriptor(KSERV::LOCALIZATION_CONTAINER::GetDescriptor(), VYN_STRING(""));
    auto* container = dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(source.GetCommunicatorNoArgs());
    for (const auto& entry : texts) container->AddLanguage(VYN_STRING(entry.first));
    container->AddTextToAllLanguages(VYN_STRING(key));
    for (const auto& [code, text] : texts) container->SetText(VYN_STRING(code), VYN_STRING(key), Wide(text));
    return source;
  }

  STEPPING_TIME* m_time = nullptr;
};

constexpr float kFullScreen[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};

// Without a text source: backdrop, spinner, overlay and an empty caption are
// listed in that order, persistent and deferred; the spinner starts at its
// rest position with its grey, partly transparent corners.
TEST_F(LoadingScreenUiTest, OpenWithoutTextSourceListsTheFourElements) {
  COM_INSTANCE screen = NewBasicScreen();
  BASIC_LOADING_SCREEN_UI* basic = BASIC_LOADING_SCREEN_UI::From(screen);
  ASSERT_NE(basic, nullptr);
  basic->Open();
  const std::vector<COM_INSTANCE> expected = {BASIC_LOADING_SCREEN_UI::GetBackdrop(),
                                              BASIC_LOADING_SCREEN_UI::GetSpinner(),
                                              BASIC_LOADING_SCREEN_UI::GetOverlay(),
                                              BASIC_LOADING_SCREEN_UI::GetCaption()};
  EXPECT_EQ(Listed(), expected);
  for (const COM_INSTANCE& element : expected) {
    M3D::IHM_ELEMENT_ABC* item = M3D::IHM_ELEMENT_ABC::From(element);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsPersistent());
  }
  const float spinner[4][2] = {{129.8f, 10.6f}, {69.8f, -69.4f}, {69.8f, 90.6f}, {9.8f, 10.6f}};
  ExpectCorners(Quad(expected[0]), kFullScreen, "backdrop");
  ExpectCorners(Quad(expected[1]), spinner, "spinner");
  ExpectCorners(Quad(expected[2]), kFullScreen, "overlay");
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(Quad(expected[i])->HasFlag(M3D::IHM_ELEMENT_ABC::DEFERRED));
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Quad(expected[1])->GetVertexColor(i).value, 0xAA808080u) << i;
  EXPECT_TRUE(Text(Caption()->GetText()).empty());
  EXPECT_EQ(BASIC_LOADING_SCREEN_UI::GetSpinAngle(), 0.0f);
  // The persistent elements survive the display manager's purge, which the
  // 2D interface's elements tell.
  M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
  COM_INSTANCE other(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance());
  DISPLAY_MANAGER::GetInstance()->AddDisplayable(other, false);
  DISPLAY_MANAGER::GetInstance()->RemoveNonPersistent();
  M3D::IHM_ELEMENTS::Install(nullptr);
  EXPECT_EQ(Listed(), expected);
}

// The caption: the markup, the key's text in the interface language reduced
// to the low byte of each character, and "..."; a missing key gives the
// markup and the ellipsis alone.
TEST_F(LoadingScreenUiTest, CaptionIsTheMarkupTheTextAndAnEllipsis) {
  struct CASE {
    const char* name;
    const char* language;
    std::vector<std::pair<const char*, std::u16string>> texts;
    const char* key;
    const char* caption;
  };
  const CASE cases[] = {
      {"interface language", "ENG", {{"ENG", u"Loading"}, {"GER", u"Laden"}}, "LOAD", "{P:R}{S:150}Loading..."},
      {"another language", "GER", {{"ENG", u"Loading"}, {"GER", u"Laden"}}, "LOAD", "{P:R}{S:150}Laden..."},
      {"low bytes", "ENG", {{"ENG", u"\u0141ab\u00e9"}}, "LOAD", "{P:R}{S:150}Aab\xe9..."},
      {"missing key", "ENG", {{"ENG", u"Loading"}}, "OTHER", "{P:R}{S:150}..."},
  };
  COM_INSTANCE screen = NewBasicScreen();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SetInterfaceLanguage(VYN_STRING(c.language));
    COM_INSTANCE source = TextSource(c.texts, "LOAD");
    BASIC_LOADING_SCREEN_UI::SetCaptionText(source, VYN_STRING(c.key));
    BASIC_LOADING_SCREEN_UI::From(screen)->Open();
    M3D::IHM_ELEMENT_TEXT* caption = Caption();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(Text(caption->GetText()), c.caption);
    EXPECT_EQ(caption->GetParser().GetColor().value, 0xC4FFFFFFu);
    EXPECT_TRUE(caption->HasFlag(M3D::IHM_ELEMENT_ABC::DEFERRED));
    float left = 0, right = 0, top = 0, bottom = 0;
    caption->GetEdges(left, right, top, bottom);
    EXPECT_EQ(left, 7.5f);
    EXPECT_EQ(right, 92.5f);
    EXPECT_EQ(top, 7.5f);
    EXPECT_EQ(bottom, 92.5f);
    EXPECT_EQ(caption->GetParser().GetAnchor(), 100.0f);
    BASIC_LOADING_SCREEN_UI::From(screen)->Close();
  }
}

// 150 steps of 1000 / 30 ms of game time turn the spinner by -1 radian; the
// corners follow the angle, and Open starts again from 0.
TEST_F(LoadingScreenUiTest, SpinnerTurnsMinusOneRadianIn5000Ms) {
  COM_INSTANCE screen = NewBasicScreen();
  BASIC_LOADING_SCREEN_UI* basic = BASIC_LOADING_SCREEN_UI::From(screen);
  basic->Open();
  for (int32_t step = 0; step < 150; ++step) {
    Frame(1000.0f / 30.0f);
    basic->Update();
  }
  EXPECT_NEAR(BASIC_LOADING_SCREEN_UI::GetSpinAngle(), -1.0f, 1e-3f);
  const float c = std::cos(-1.0f), s = std::sin(-1.0f);
  const float turned[4][2] = {{69.8f + 60 * c, 10.6f + 80 * s},
                              {69.8f + 60 * s, 10.6f - 80 * c},
                              {69.8f - 60 * s, 10.6f + 80 * c},
                              {69.8f - 60 * c, 10.6f - 80 * s}};
  ExpectCorners(Quad(BASIC_LOADING_SCREEN_UI::GetSpinner()), turned, "turned spinner");
  // A long frame counts as three reference frames at most (100 ms).
  Frame(1000.0f);
  basic->Update();
  EXPECT_NEAR(BASIC_LOADING_SCREEN_UI::GetSpinAngle(), -1.02f, 1e-3f);
  basic->Close();
  basic->Open();
  EXPECT_EQ(BASIC_LOADING_SCREEN_UI::GetSpinAngle(), 0.0f);
  const float rest[4][2] = {{129.8f, 10.6f}, {69.8f, -69.4f}, {69.8f, 90.6f}, {9.8f, 10.6f}};
  ExpectCorners(Quad(BASIC_LOADING_SCREEN_UI::GetSpinner()), rest, "spinner after Open");
}

// Close unlists the four elements and keeps them; the next Open lists the
// same ones again, and deleting a screen closes it.
TEST_F(LoadingScreenUiTest, CloseUnlistsAndOpenReusesTheElements) {
  COM_INSTANCE screen = NewBasicScreen();
  BASIC_LOADING_SCREEN_UI::From(screen)->Open();
  const std::vector<COM_INSTANCE> first = Listed();
  ASSERT_EQ(first.size(), 4u);
  BASIC_LOADING_SCREEN_UI::From(screen)->Close();
  EXPECT_TRUE(Listed().empty());
  BASIC_LOADING_SCREEN_UI::From(screen)->Open();
  EXPECT_EQ(Listed(), first);
  screen.Clear();
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(BASIC_LOADING_SCREEN_UI::GetBackdrop(), first[0]);
}

// Methods 16 to 21 by number act on the class-wide state; arguments of
// another class are refused and change nothing.
TEST_F(LoadingScreenUiTest, ScriptMethodsSetTheSharedPicturesFontAndCaption) {
  COM_INSTANCE screen = NewBasicScreen();
  COM_INSTANCE materials[3];
  for (COM_INSTANCE& material : materials)
    material.CreateNewFromDescriptor(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor(), VYN_STRING(""));
  COM_INSTANCE font;
  ASSERT_TRUE(font.CreateNew(M3D::DISPLAY_FONT::CLASS_ID, VYN_STRING("")));
  COM_INSTANCE source = TextSource({{"ENG", u"Chargement"}}, "LOAD");
  auto call = [&](int32_t method, EXEC_STACK& arguments) {
    int32_t result = 0;
    BASIC_LOADING_SCREEN_UI::GetClassDescriptor()->CallMethod(method, &screen, &result, arguments.GetData());
  };
  const COM_INSTANCE* quads[3] = {&BASIC_LOADING_SCREEN_UI::GetBackdrop(), &BASIC_LOADING_SCREEN_UI::GetSpinner(),
                                  &BASIC_LOADING_SCREEN_UI::GetOverlay()};
  for (int32_t i = 0; i < 3; ++i) {
    EXEC_STACK arguments;
    arguments.PushComInstance(materials[i]);
    call(BASIC_LOADING_SCREEN_UI::METHOD_SET_BACKDROP_PICTURE + i, arguments);
    EXPECT_EQ(Quad(*quads[i])->GetMaterialSlot(), materials[i]) << i;
    EXEC_STACK wrong;
    wrong.PushComInstance(font);
    call(BASIC_LOADING_SCREEN_UI::METHOD_SET_BACKDROP_PICTURE + i, wrong);
    EXPECT_EQ(Quad(*quads[i])->GetMaterialSlot(), materials[i]) << "a font is no picture " << i;
  }
  const VYN_STRING ignored("ignored");
  EXEC_STACK text;
  text.PushString(ignored);
  call(BASIC_LOADING_SCREEN_UI::METHOD_IGNORED_TEXT, text);
  EXEC_STACK fontArgument;
  fontArgument.PushComInstance(font);
  call(BASIC_LOADING_SCREEN_UI::METHOD_SET_CAPTION_FONT, fontArgument);
  EXPECT_EQ(Caption()->GetFontReference(), font);
  const VYN_STRING key("LOAD");
  EXEC_STACK caption;
  caption.PushComInstance(source).PushString(key);
  call(BASIC_LOADING_SCREEN_UI::METHOD_SET_CAPTION_TEXT, caption);
  EXPECT_EQ(BASIC_LOADING_SCREEN_UI::GetTextSource(), source);
  EXPECT_EQ(Text(BASIC_LOADING_SCREEN_UI::GetTextKey()), "LOAD");
  EXEC_STACK notSource;
  notSource.PushComInstance(font).PushString(key);
  call(BASIC_LOADING_SCREEN_UI::METHOD_SET_CAPTION_TEXT, notSource);
  EXPECT_EQ(BASIC_LOADING_SCREEN_UI::GetTextSource(), source) << "a font is no text source";
  // Another screen shows what the first one's methods set.
  COM_INSTANCE other = NewBasicScreen();
  BASIC_LOADING_SCREEN_UI::From(other)->Open();
  EXPECT_EQ(Text(Caption()->GetText()), "{P:R}{S:150}Chargement...");
  EXPECT_EQ(Quad(Listed()[0])->GetMaterialSlot(), materials[0]);
}

// The script class's methods 16, 17 and 18 answer Open, Close and Update
// with the screen as their object; 18 runs with events run at once.
TEST_F(LoadingScreenUiTest, ScriptableScreenCallsItsScriptClassMethods) {
  VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &RecordRunEventsImmediately);
  COM_INSTANCE screen;
  screen.CreateNewFromDescriptor(s_scriptedScreens, VYN_STRING(""));
  SINT::LOADING_SCREEN_UI_ABC* face = SINT::LOADING_SCREEN_UI_ABC::From(screen);
  ASSERT_NE(face, nullptr);
  face->Open();
  face->Update();
  face->Close();
  EXPECT_EQ(ScriptCalls(), (std::vector<std::string>{"16", "immediate on", "18", "immediate off", "17"}));
  // The class itself does nothing in its methods.
  ScriptCalls().clear();
  COM_INSTANCE plain;
  plain.CreateNewFromDescriptor(SCRIPTABLE_LOADING_SCREEN_UI::GetClassDescriptor(), VYN_STRING(""));
  SINT::LOADING_SCREEN_UI_ABC::From(plain)->Update();
  EXPECT_EQ(ScriptCalls(), (std::vector<std::string>{"immediate on", "immediate off"}));
  EXPECT_TRUE(Listed().empty());
}

// The script loading screen's default screen is the basic one, made by class
// id: a loading phase shows its elements and the end hides them.
TEST_F(LoadingScreenUiTest, DefaultScreenOfTheScriptLoadingScreenIsTheBasicOne) {
  SINT::InstallLoadingScreen();
  SINT::SCRIPT_LOADING_SCREEN* loading = SINT::SCRIPT_LOADING_SCREEN::GetInstancePointer();
  ASSERT_NE(loading, nullptr);
  loading->UseDefaultInterface();
  EXPECT_NE(BASIC_LOADING_SCREEN_UI::From(loading->GetInterface()), nullptr);
  loading->BeginLoading();
  EXPECT_EQ(Listed().size(), 4u);
  loading->EndLoading();
  EXPECT_TRUE(Listed().empty());
  SINT::DeleteLoadingScreen();
  LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The script loading screen's end lets go of the elements every basic
// screen shows, whichever way made them (a loading phase, a script's
// picture method given no picture): they would stay for the rest of the
// program. A later phase makes them again.
TEST_F(LoadingScreenUiTest, TheLoadingScreensEndLetsTheSharedElementsGo) {
  const auto elements = [] {
    DISPLAY_MANAGER::GetInstance()->FlushDeferredDeletes();
    return M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()->GetHandleCount() +
           M3D::IHM_ELEMENT_TEXT::GetClassDescriptor()->GetHandleCount();
  };
  const int32_t before = elements();
  for (const bool byPhase : {true, false}) {
    SCOPED_TRACE(byPhase ? "made by a loading phase" : "made by a script's method");
    SINT::InstallLoadingScreen();
    SINT::SCRIPT_LOADING_SCREEN* loading = SINT::SCRIPT_LOADING_SCREEN::GetInstancePointer();
    ASSERT_NE(loading, nullptr);
    if (byPhase) {
      loading->UseDefaultInterface();
      loading->BeginLoading();
      loading->EndLoading();
    } else {
      COM_INSTANCE screen = NewBasicScreen();
      EXEC_STACK noPicture;
      noPicture.PushComInstance(COM_INSTANCE());
      int32_t result = 0;
      BASIC_LOADING_SCREEN_UI::GetClassDescriptor()->CallMethod(BASIC_LOADING_SCREEN_UI::METHOD_SET_SPINNER_PICTURE,
                                                                 &screen, &result, noPicture.GetData());
    }
    ASSERT_GT(elements(), before);
    SINT::DeleteLoadingScreen();
    EXPECT_EQ(elements(), before) << "elements left";
  }
  LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(LoadingScreenUiTest, StoredImagesRoundTripThroughADatabank) {
  struct CASE {
    const char* name;
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    int32_t classId;
    uint32_t size;
  };
  const CASE cases[] = {
      {"basic", BASIC_LOADING_SCREEN_UI::GetClassDescriptor(), BASIC_LOADING_SCREEN_UI::CLASS_ID,
       BASIC_LOADING_SCREEN_UI::IMAGE_SIZE},
      {"scriptable", SCRIPTABLE_LOADING_SCREEN_UI::GetClassDescriptor(), SCRIPTABLE_LOADING_SCREEN_UI::CLASS_ID,
       SCRIPTABLE_LOADING_SCREEN_UI::IMAGE_SIZE},
  };
  DATABANK_WRITER writer;
  int32_t objectId = 61;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.descriptor->IsKindOf(SINT::LOADING_SCREEN_UI_ABC::CLASS_ID));
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, c.classId);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetImageSize(), c.size);
    COM_INSTANCE made;
    made.CreateNewFromDescriptor(c.descriptor, VYN_STRING(""));
    const int32_t index = writer.AddObject(c.classId, objectId, made.GetCommunicatorNoArgs());
    ASSERT_GE(index, 0);
    EXPECT_EQ(writer.Image(index).size(), c.size);
    m_database->AddObject(c.classId, objectId, std::vector<uint8_t>(16, 0));
    ++objectId;
  }
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* basic = FindHandle(61, BASIC_LOADING_SCREEN_UI::CLASS_ID);
  COM_HANDLE* scriptable = FindHandle(62, SCRIPTABLE_LOADING_SCREEN_UI::CLASS_ID);
  ASSERT_NE(basic, nullptr);
  ASSERT_NE(scriptable, nullptr);
  EXPECT_NE(dynamic_cast<BASIC_LOADING_SCREEN_UI*>(basic->GetInstance()), nullptr);
  EXPECT_NE(dynamic_cast<SCRIPTABLE_LOADING_SCREEN_UI*>(scriptable->GetInstance()), nullptr);
  // A loaded basic screen works.
  dynamic_cast<BASIC_LOADING_SCREEN_UI*>(basic->GetInstance())->Open();
  EXPECT_EQ(Listed().size(), 4u);
}

}  // namespace LOADING_SCREEN_UI_TESTS
}  // namespace VYN::TEST
