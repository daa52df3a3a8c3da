/*
 * Draws the loading screen from one shared state object: three quads and a caption, whose
 * pictures, font and text source scripts set through numbered methods. The setters write to that
 * state or to its elements, creating an element when its slot is still empty, so they work before
 * a first Open. Open gives the elements their geometry and caption text and lists them with the
 * engine. Update turns the spinner, and Close unlists the elements but leaves them in the state
 * for the next Open.
 */
#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"

#include <cmath>
#include <new>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"

namespace VYN::SINT {

namespace {

// One row per script method, in the order in which InitBasicScreenClass registers the handlers;
// the two tables have to change together. The letters follow what the handlers read: "r" an
// object, "s" a text, so 21 ("rs") reads an object and then a text.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE BASIC_SCREEN_METHODS[] = {
    {16, "r", '-'}, {17, "r", '-'}, {18, "r", '-'}, {19, "s", '-'}, {20, "r", '-'}, {21, "rs", '-'},
};

void InitBasicScreenClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The parent descriptor is a static of another source file, and C++ sets no construction order
// between the two, so only its address may be relied on here.
KCOM::COMMUNICATOR_DESCRIPTOR s_basicScreenDescriptor(VYN_STRING(""), BASIC_LOADING_SCREEN_UI::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(BASIC_LOADING_SCREEN_UI)),
                                                      &InitBasicScreenClass, VYN_STRING(""),
                                                      LOADING_SCREEN_UI_ABC::GetDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_basicScreenImage(KCORE::IMAGE_FAMILY_CLASS, BASIC_LOADING_SCREEN_UI::CLASS_ID,
                                                        BASIC_LOADING_SCREEN_UI::IMAGE_SIZE,
                                                        "BASIC_LOADING_SCREEN_UI",
                                                        &BASIC_LOADING_SCREEN_UI::BuildImageLayout);

// What every basic screen shows. Made on first use and never destroyed with
// the program's static objects (the elements belong to the engine's heap,
// which is gone by then); ReleaseClassState lets them go earlier.
struct BASIC_SCREEN_STATE {
  // Each element slot stays null until QuadMadeOnDemand or GetCaption fills it.
  COM_INSTANCE backdrop;
  COM_INSTANCE spinner;
  COM_INSTANCE overlay;
  COM_INSTANCE caption;
  COM_INSTANCE textSource;
  // Looked up in textSource when Open builds the caption, not when it is set.
  VYN_STRING textKey;
  float spinAngle = 0.0f;
};

// The object keeps its address for good: ReleaseClassState empties it in place, so references
// handed out by the getters stay valid but then read as unset.
BASIC_SCREEN_STATE& ScreenState() {
  static auto* state = new BASIC_SCREEN_STATE();
  return *state;
}

// Corners 0 and 3 are opposite, as are 1 and 2; SpinnerCorners keeps the same pairing.
constexpr float kFullScreen[4][2] = {{0.0f, 0.0f}, {100.0f, 0.0f}, {0.0f, 100.0f}, {100.0f, 100.0f}};
constexpr COLOR kSpinnerColour(170, 128, 128, 128);
constexpr COLOR kCaptionColour(196, 255, 255, 255);
// The two edges mirror each other (100 - 7.5 = 92.5), so change them together to keep the margins
// equal.
constexpr float kCaptionEdge = 7.5f;
constexpr float kCaptionFarEdge = 92.5f;
// "{P:R}" right-aligns the paragraph, "{S:150}" draws it at 150 percent.
constexpr char kCaptionMarkup[] = "{P:R}{S:150}";
constexpr char kCaptionEnd[] = "...";
// Radians per millisecond of game time.
constexpr float kSpinPerMs = 0.01f / 50.0f;

// Returns the slot itself, not a copy, so later calls find the same quad and a picture set before
// Open is still on it.
const COM_INSTANCE& QuadMadeOnDemand(COM_INSTANCE& slot) {
  if (slot.IsNull()) slot = COM_INSTANCE(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance());
  return slot;
}

void SetQuadPicture(COM_INSTANCE& slot, const COM_INSTANCE& material) {
  if (M3D::IHM_ELEMENT_QUAD* quad = M3D::IHM_ELEMENT_QUAD::From(QuadMadeOnDemand(slot))) quad->SetMaterial(material);
}

// A quad over the screen, deferred (flag 0x100), persistent.
M3D::IHM_ELEMENT_QUAD* PrepareQuad(COM_INSTANCE& slot, const float (*corners)[2]) {
  // Null when the slot's object is no quad; Open then skips the spinner's colours.
  M3D::IHM_ELEMENT_QUAD* quad = M3D::IHM_ELEMENT_QUAD::From(QuadMadeOnDemand(slot));
  if (quad == nullptr) return nullptr;
  quad->SetPoints(corners);
  quad->SetDeferred(true);
  return quad;
}

// Persistence is set here, not in PrepareQuad, so that the caption gets it as well as the quads.
void ListElement(M3D::MOTEUR_3D* engine, const COM_INSTANCE& element) {
  if (M3D::IHM_ELEMENT_ABC* item = M3D::IHM_ELEMENT_ABC::From(element)) item->SetPersistent(true);
  if (engine != nullptr && !element.IsNull()) engine->AddToDisplay(element, false);
}

// The caption's text: the markup, the key's text in the interface language
// (each character's low byte) and the ellipsis.
VYN_STRING CaptionText(const BASIC_SCREEN_STATE& state) {
  // A key whose text is "Loading" gives "{P:R}{S:150}Loading...". If the source is no localization
  // container, only the markup and the ellipsis remain.
  VYN_STRING text(kCaptionMarkup);
  auto* source = KCOM::OfClass<KSERV::LOCALIZATION_CONTAINER>(state.textSource.GetCommunicatorNoArgs());
  if (source != nullptr) {
    VYN_STRING_UNICODE wide;
    // The language is read on each call, so a language change shows at the next Open.
    source->GetText(GetInterfaceLanguage(), state.textKey, wide);
    text += wide.ToString();
  }
  text += kCaptionEnd;
  return text;
}

int32_t ConstructBasicScreen(void* self, void*, void* arguments) {
  // Builds the object in memory the caller provides, at least the sizeof given to the descriptor;
  // "arguments" carries the handle.
  new (self) BASIC_LOADING_SCREEN_UI(&s_basicScreenDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructBasicScreen(void* self, void*, void*) {
  // The cast goes through COMMUNICATOR because self is taken as a pointer to that base. Only the
  // destructor runs; the memory is not freed here.
  static_cast<BASIC_LOADING_SCREEN_UI*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BASIC_LOADING_SCREEN_UI();
  return 0;
}

// One handler body for the three quads, with the setter chosen at compile time. A refused argument
// leaves the current picture in place.
template <void (*SETTER)(const COM_INSTANCE&), int32_t METHOD>
int32_t BsSetPicture(void*, void*, void* arguments) {
  bool refused = false;
  const COM_INSTANCE material =
      KSERV::ARGUMENT_READER(arguments).ObjectOfClass(M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID, &refused);
  if (!refused) SETTER(material);
  return 0;
}
int32_t BsIgnoredText(void*, void*, void*) { return 0; }
int32_t BsSetCaptionFont(void*, void*, void* arguments) {
  bool refused = false;
  const COM_INSTANCE font = KSERV::ARGUMENT_READER(arguments).ObjectOfClass(M3D::DISPLAY_FONT::CLASS_ID, &refused);
  if (!refused) BASIC_LOADING_SCREEN_UI::SetCaptionFont(font);
  return 0;
}
int32_t BsSetCaptionText(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  bool refused = false;
  // Reads must follow the signature's order, object before text. Both are checked before anything
  // is stored, so a bad key never leaves a new source paired with the old key.
  const COM_INSTANCE source = reader.ObjectOfClass(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, &refused);
  if (refused) return 0;
  if (!reader.IsReadableText()) {
    LogWarning("BASIC_LOADING_SCREEN_UI, method %d : the key is no text; nothing changes",
               BASIC_LOADING_SCREEN_UI::METHOD_SET_CAPTION_TEXT);
    return 0;
  }
  const VYN_STRING key = reader.Text();
  BASIC_LOADING_SCREEN_UI::SetCaptionText(source, key);
  return 0;
}

void InitBasicScreenClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructBasicScreen, &DestructBasicScreen);
  using B = BASIC_LOADING_SCREEN_UI;
  const METHOD_CALLBACK methods[] = {BsSetPicture<&B::SetBackdropPicture, B::METHOD_SET_BACKDROP_PICTURE>,
                                     BsSetPicture<&B::SetSpinnerPicture, B::METHOD_SET_SPINNER_PICTURE>,
                                     BsSetPicture<&B::SetOverlayPicture, B::METHOD_SET_OVERLAY_PICTURE>,
                                     BsIgnoredText,
                                     BsSetCaptionFont,
                                     BsSetCaptionText};
  // A handler's number comes from its position: BsIgnoredText is fourth and gets 16 + 3 = 19.
  // Dropping it would move the font handler from 20 to 19.
  int32_t number = BASIC_LOADING_SCREEN_UI::METHOD_SET_BACKDROP_PICTURE;
  for (METHOD_CALLBACK method : methods) KSERV::AddScriptMethod(descriptor, number++, method);
}

}  // namespace

BASIC_LOADING_SCREEN_UI::BASIC_LOADING_SCREEN_UI(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : LOADING_SCREEN_UI_ABC(descriptor, handle) {}

// The elements are shared, so this unlists them whichever instance opened them.
BASIC_LOADING_SCREEN_UI::~BASIC_LOADING_SCREEN_UI() { Close(); }

KCOM::COMMUNICATOR_DESCRIPTOR* BASIC_LOADING_SCREEN_UI::GetClassDescriptor() { return &s_basicScreenDescriptor; }

BASIC_LOADING_SCREEN_UI* BASIC_LOADING_SCREEN_UI::From(const COM_INSTANCE& reference) {
  // The address is checked before the handle is used. Unlike the base class's From, this one does
  // not test whether the object is loaded.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<BASIC_LOADING_SCREEN_UI>(reference.GetCommunicator(0));
}

// Each corner runs along an ellipse with half-axes 60 and 80, so the outline changes shape as it
// turns. At angle 0 the corners are (129.8, 10.6), (69.8, -69.4), (69.8, 90.6) and (9.8, 10.6); at
// 45 degrees they form an upright rectangle about 84.9 wide and 113.1 high.
void BASIC_LOADING_SCREEN_UI::SpinnerCorners(float angle, float (*corners)[2]) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  corners[0][0] = SPINNER_CENTRE_X + SPINNER_HALF_WIDTH * c;
  corners[0][1] = SPINNER_CENTRE_Y + SPINNER_HALF_HEIGHT * s;
  // Corner 1 is corner 0 a quarter turn back: cos(angle - 90°) is s and sin(angle - 90°) is -c.
  // Corners 2 and 3 mirror 1 and 0 through the centre.
  corners[1][0] = SPINNER_CENTRE_X + SPINNER_HALF_WIDTH * s;
  corners[1][1] = SPINNER_CENTRE_Y - SPINNER_HALF_HEIGHT * c;
  corners[2][0] = SPINNER_CENTRE_X - SPINNER_HALF_WIDTH * s;
  corners[2][1] = SPINNER_CENTRE_Y + SPINNER_HALF_HEIGHT * c;
  corners[3][0] = SPINNER_CENTRE_X - SPINNER_HALF_WIDTH * c;
  corners[3][1] = SPINNER_CENTRE_Y - SPINNER_HALF_HEIGHT * s;
}

// Geometry and text are set again on every Open, so a changed source, key or language takes effect
// here. The elements are listed only after they are prepared.
void BASIC_LOADING_SCREEN_UI::Open() {
  BASIC_SCREEN_STATE& state = ScreenState();
  PrepareQuad(state.backdrop, kFullScreen);
  float corners[4][2];
  SpinnerCorners(0.0f, corners);
  if (M3D::IHM_ELEMENT_QUAD* spinner = PrepareQuad(state.spinner, corners)) {
    const COLOR colours[4] = {kSpinnerColour, kSpinnerColour, kSpinnerColour, kSpinnerColour};
    spinner->SetVertexColors(colours);
  }
  PrepareQuad(state.overlay, kFullScreen);
  if (!state.textSource.IsNull()) {
    if (M3D::IHM_ELEMENT_TEXT* caption = M3D::IHM_ELEMENT_TEXT::From(GetCaption())) {
      caption->SetColor(kCaptionColour);
      caption->SetDeferred(true);
      // 2: the text anchored on the right.
      caption->SetVerticalAlignment(2);
      caption->SetEdges(kCaptionEdge, kCaptionFarEdge, kCaptionEdge, kCaptionFarEdge);
      caption->SetText(CaptionText(state));
    }
  }
  M3D::MOTEUR_3D* engine = M3D::MOTEUR_3D::Instance();
  ListElement(engine, state.backdrop);
  ListElement(engine, state.spinner);
  ListElement(engine, state.overlay);
  // Listed even without a text source: then it has no text.
  ListElement(engine, GetCaption());
  // Matches the angle 0 corners set above, so the first Update turns on from what is shown.
  state.spinAngle = 0.0f;
}

void BASIC_LOADING_SCREEN_UI::Close() {
  LogMessage("****************** BASIC_LOADING_SCREEN_UI::Close() ");
  BASIC_SCREEN_STATE& state = ScreenState();
  M3D::MOTEUR_3D* engine = M3D::MOTEUR_3D::GetInstancePointer();
  // Without an engine there is no display list to clear; the elements stay in the state either
  // way.
  if (engine == nullptr) return;
  for (const COM_INSTANCE* element : {&state.backdrop, &state.spinner, &state.overlay, &state.caption})
    if (!element->IsNull()) engine->RemoveFromDisplay(*element);
}

void BASIC_LOADING_SCREEN_UI::Update() {
  BASIC_SCREEN_STATE& state = ScreenState();
  // A 16 ms step turns the spinner by 0.0032 radian, a full turn taking about 31.4 seconds. The
  // angle runs below zero and is not wrapped; Open resets it.
  state.spinAngle -= GetGameTimeStepMs() * kSpinPerMs;
  float corners[4][2];
  SpinnerCorners(state.spinAngle, corners);
  if (M3D::IHM_ELEMENT_QUAD* spinner = M3D::IHM_ELEMENT_QUAD::From(state.spinner)) spinner->SetPoints(corners);
}

void BASIC_LOADING_SCREEN_UI::SetBackdropPicture(const COM_INSTANCE& material) {
  SetQuadPicture(ScreenState().backdrop, material);
}
void BASIC_LOADING_SCREEN_UI::SetSpinnerPicture(const COM_INSTANCE& material) {
  SetQuadPicture(ScreenState().spinner, material);
}
void BASIC_LOADING_SCREEN_UI::SetOverlayPicture(const COM_INSTANCE& material) {
  SetQuadPicture(ScreenState().overlay, material);
}

// Acts on the caption element at once, while SetCaptionText only stores its values for the next
// Open.
void BASIC_LOADING_SCREEN_UI::SetCaptionFont(const COM_INSTANCE& font) {
  if (M3D::IHM_ELEMENT_TEXT* caption = M3D::IHM_ELEMENT_TEXT::From(GetCaption())) caption->SetFont(font);
}

void BASIC_LOADING_SCREEN_UI::SetCaptionText(const COM_INSTANCE& source, const VYN_STRING& key) {
  BASIC_SCREEN_STATE& state = ScreenState();
  state.textSource = source;
  state.textKey = key;
}

// These getters are not plain reads: asking for a missing element creates it, though it stays
// unlisted until Open.
const COM_INSTANCE& BASIC_LOADING_SCREEN_UI::GetBackdrop() { return QuadMadeOnDemand(ScreenState().backdrop); }
const COM_INSTANCE& BASIC_LOADING_SCREEN_UI::GetSpinner() { return QuadMadeOnDemand(ScreenState().spinner); }
const COM_INSTANCE& BASIC_LOADING_SCREEN_UI::GetOverlay() { return QuadMadeOnDemand(ScreenState().overlay); }

const COM_INSTANCE& BASIC_LOADING_SCREEN_UI::GetCaption() {
  COM_INSTANCE& caption = ScreenState().caption;
  if (caption.IsNull()) caption = COM_INSTANCE(M3D::IHM_ELEMENT_TEXT::GetClassDescriptor()->CreateInstance());
  return caption;
}

const COM_INSTANCE& BASIC_LOADING_SCREEN_UI::GetTextSource() { return ScreenState().textSource; }
const VYN_STRING& BASIC_LOADING_SCREEN_UI::GetTextKey() { return ScreenState().textKey; }
float BASIC_LOADING_SCREEN_UI::GetSpinAngle() { return ScreenState().spinAngle; }

void BASIC_LOADING_SCREEN_UI::ReleaseClassState() {
  BASIC_SCREEN_STATE& state = ScreenState();
  // Unlisting comes first, while the state still holds the references that name the elements.
  if (M3D::MOTEUR_3D* engine = M3D::MOTEUR_3D::GetInstancePointer()) {
    for (const COM_INSTANCE* element : {&state.backdrop, &state.spinner, &state.overlay, &state.caption})
      if (!element->IsNull()) engine->RemoveFromDisplay(*element);
  }
  // Drops the references, source, key and angle together. A later Open works but creates new
  // elements, so pictures and font have to be set again.
  state = BASIC_SCREEN_STATE();
}

const KSERV::SCRIPT_METHOD_SIGNATURE* BASIC_LOADING_SCREEN_UI::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(BASIC_SCREEN_METHODS) / sizeof(BASIC_SCREEN_METHODS[0]));
  return BASIC_SCREEN_METHODS;
}

void BASIC_LOADING_SCREEN_UI::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // The only field declared, since the screen's data lives in the shared state and not in the
  // instance.
  layout.AddField(KCORE::IMAGE_FIELDS<BASIC_LOADING_SCREEN_UI>::VTable(0));
}

}  // namespace VYN::SINT
