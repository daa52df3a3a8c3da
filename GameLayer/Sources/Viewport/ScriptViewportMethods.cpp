// The script interface of SCRIPT_VIEWPORT: the class registration (the 16
// properties, then methods 16 to 173), the method table, and methods 16 to
// 75 (rectangle, camera, colours, switches, display items, overlay).
#include <new>
#include <utility>

#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

namespace VYN::SINT {

namespace {

// Arguments and results of methods 16 to 173 (MethodSignature.h); a colour
// is its packed 32-bit word.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE VIEWPORT_METHODS[] = {
    {16, "f", '-'},    {17, "", 'f'},     {18, "f", '-'},  {19, "", 'f'},     {20, "f", '-'},  {21, "", 'f'},
    {22, "f", '-'},    {23, "", 'f'},     {24, "ffff", '-'}, {25, "r", '-'},  {26, "", 'r'},   {27, "i", '-'},
    {28, "iiii", '-'}, {29, "", 'i'},     {30, "b", '-'},  {31, "", 'b'},     {32, "b", '-'},  {33, "", 'b'},
    {34, "b", '-'},    {35, "", 'b'},     {36, "b", '-'},  {37, "", 'b'},     {38, "b", '-'},  {39, "", 'b'},
    {40, "b", '-'},    {41, "", 'b'},     {42, "b", '-'},  {43, "", 'b'},     {44, "b", '-'},  {45, "", 'b'},
    {46, "b", '-'},    {47, "", 'b'},     {48, "b", '-'},  {49, "", 'b'},     {50, "", 'r'},   {51, "r", '-'},
    {52, "r", '-'},    {53, "b", '-'},    {54, "", 'b'},   {55, "b", '-'},    {56, "b", '-'},  {57, "", 'b'},
    {58, "b", '-'},    {59, "", 'b'},     {60, "b", '-'},  {61, "", 'b'},     {62, "b", '-'},  {63, "", 'b'},
    {64, "b", '-'},    {65, "", 'b'},     {66, "b", '-'},  {67, "", 'b'},     {68, "b", '-'},  {69, "b", '-'},
    {70, "", 'b'},     {71, "ii", '-'},   {72, "r", '-'},  {73, "b", '-'},    {74, "i", '-'},  {75, "", 'i'},
    {76, "b", '-'},    {77, "", 'b'},     {78, "b", '-'},  {79, "", 'b'},     {80, "b", '-'},  {81, "", 'b'},
    {82, "i", '-'},    {83, "", 'i'},     {84, "i", '-'},  {85, "", 'i'},     {86, "f", '-'},  {87, "", 'f'},
    {88, "f", '-'},    {89, "", 'f'},     {90, "i", '-'},  {91, "", 'i'},     {92, "i", '-'},  {93, "", 'i'},
    {94, "b", '-'},    {95, "", 'b'},     {96, "i", '-'},  {97, "", 'i'},     {98, "f", '-'},  {99, "", 'f'},
    {100, "i", '-'},   {101, "", 'i'},    {102, "i", '-'}, {103, "", 'i'},    {104, "f", '-'}, {105, "", 'f'},
    {106, "f", '-'},   {107, "", 'f'},    {108, "f", '-'}, {109, "", 'f'},    {110, "f", '-'}, {111, "", 'f'},
    {112, "ffff", '-'}, {113, "f", '-'},  {114, "", 'f'},  {115, "f", '-'},   {116, "", 'f'},  {117, "f", '-'},
    {118, "", 'f'},    {119, "f", '-'},   {120, "", 'f'},  {121, "ffff", '-'}, {122, "i", '-'}, {123, "iii", '-'},
    {124, "r", '-'},   {125, "", '-'},    {126, "", '-'},  {127, "b", '-'},   {128, "", 'b'},  {129, "", 'i'},
    {130, "i", '-'},   {131, "i", '-'},   {132, "", 'i'},  {133, "f", '-'},   {134, "", 'f'},  {135, "i", '-'},
    {136, "", 'i'},    {137, "i", '-'},   {138, "", 'i'},  {139, "f", '-'},   {140, "", 'f'},  {141, "f", '-'},
    {142, "", 'f'},    {143, "f", '-'},   {144, "", 'f'},  {145, "f", '-'},   {146, "", 'f'},  {147, "ffff", '-'},
    {148, "", '-'},    {149, "", '-'},    {150, "b", '-'}, {151, "", 'b'},    {152, "i", '-'}, {153, "", 'i'},
    {154, "i", '-'},   {155, "", 'i'},    {156, "f", '-'}, {157, "", 'f'},    {158, "f", '-'}, {159, "", 'f'},
    {160, "b", '-'},   {161, "", 'b'},    {162, "b", '-'}, {163, "", 'b'},    {164, "i", '-'}, {165, "", 'i'},
    {166, "i", '-'},   {167, "", 'i'},    {168, "i", '-'}, {169, "", 'i'},    {170, "b", '-'}, {171, "", 'b'},
    {172, "f", '-'},   {173, "", 'f'},
};
constexpr int32_t VIEWPORT_METHOD_COUNT =
    static_cast<int32_t>(sizeof(VIEWPORT_METHODS) / sizeof(VIEWPORT_METHODS[0]));
// 173 - 16 + 1 = 158 rows. A doubled row could still make up for a left-out one, which is why the
// numbers themselves are checked next.
static_assert(VIEWPORT_METHOD_COUNT == SCRIPT_VIEWPORT::LAST_METHOD - SCRIPT_VIEWPORT::FIRST_METHOD + 1);

// Ties the row index to the method number: row i must hold 16 + i, so index 24 has to be method
// 40. GetMethodSignatures hands out the bare array, and this rule lets its user find method n at
// index n - 16.
constexpr bool ViewportMethodNumbersInOrder() {
  for (int32_t i = 0; i < VIEWPORT_METHOD_COUNT; ++i)
    if (VIEWPORT_METHODS[i].number != SCRIPT_VIEWPORT::FIRST_METHOD + i) return false;
  return true;
}
static_assert(ViewportMethodNumbersInOrder());

// One callback per method number; a property's getter and setter are the
// callbacks of its two methods (a setter's value lies where a method's
// argument block starts).
template <int32_t N>
int32_t ScriptViewportMethod(void* self, void* result, void* arguments) {
  // self points to a reference to the viewport, not to the viewport itself. With a null pointer,
  // or a reference that From does not resolve, the call does nothing: result is not written, and 0
  // is returned just as after a normal call. Mind the parameter order: this callback gets result
  // before arguments and CallMethod takes them the other way round; both are untyped pointers, so
  // a swap would compile.
  if (self == nullptr) return 0;
  if (SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(*static_cast<COM_INSTANCE*>(self)))
    viewport->CallMethod(N, arguments, result);
  return 0;
}

// N runs from 0 to 157, so FIRST_METHOD + N runs from 16 to 173. The comma fold registers the
// methods in that order, each with its own ScriptViewportMethod instance, since a plain function
// pointer has no room for the method number.
template <int32_t... N>
void AddScriptViewportMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  // Rows 26 and 50 are the two with an 'r' result, and these two tests name their classes; the
  // other methods pass null. A new method that returns an object needs a test here too.
  auto resultClass = [](int32_t number) -> KCOM::CLASS_DESCRIPTOR* {
    if (number == SCRIPT_VIEWPORT::METHOD_GET_CAMERA) return SCRIPT_CAMERA::GetClassDescriptor();
    if (number == SCRIPT_VIEWPORT::METHOD_GET_VIEWPORT) return M3D::VIEWPORT::GetClassDescriptor();
    return nullptr;
  };
  (KSERV::AddScriptMethod(descriptor, SCRIPT_VIEWPORT::FIRST_METHOD + N,
                          &ScriptViewportMethod<SCRIPT_VIEWPORT::FIRST_METHOD + N>,
                          resultClass(SCRIPT_VIEWPORT::FIRST_METHOD + N)),
   ...);
}

// The getter comes first, although the method numbers run the other way (16 sets, 17 reads). Both
// are plain ints, so a swapped pair would compile and make reading the property call the setter.
template <int32_t GETTER, int32_t SETTER>
void AddScriptViewportProperty(KCOM::CLASS_DESCRIPTOR* descriptor, const char* name, KCOM::CLASS_DESCRIPTOR* type) {
  KSERV::AddScriptProperty(descriptor, name, type, &ScriptViewportMethod<GETTER>, &ScriptViewportMethod<SETTER>);
}

}  // namespace

// Fills the descriptor in three steps: the construct and destruct callbacks, the properties, then
// the methods. A property adds no code of its own; it reuses the callbacks of two methods, so
// writing a property and calling the matching method take the same path into CallMethod.
void SCRIPT_VIEWPORT::InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(
      [](void* self, void*, void* arguments) -> int32_t {
        // Placement new builds the object in the memory the caller supplies at self. In this
        // callback arguments is no argument block but the handle passed to the constructor. The
        // lambda captures nothing, which lets it serve as a plain function pointer.
        new (self) SCRIPT_VIEWPORT(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
        return 0;
      },
      &KCOM::CLASS_REGISTRATION::Destruct<SCRIPT_VIEWPORT>);
  KCOM::CLASS_DESCRIPTOR* floatType = GetFloatType();
  KCOM::CLASS_DESCRIPTOR* boolType = GetBoolType();
  AddScriptViewportProperty<METHOD_GET_LEFT, METHOD_SET_LEFT>(descriptor, "_rLeft", floatType);
  AddScriptViewportProperty<METHOD_GET_WIDTH, METHOD_SET_WIDTH>(descriptor, "_rWidth", floatType);
  AddScriptViewportProperty<METHOD_GET_TOP, METHOD_SET_TOP>(descriptor, "_rTop", floatType);
  AddScriptViewportProperty<METHOD_GET_HEIGHT, METHOD_SET_HEIGHT>(descriptor, "_rHeight", floatType);
  AddScriptViewportProperty<METHOD_GET_CAMERA, METHOD_SET_CAMERA>(descriptor, "_Camera",
                                                                  SCRIPT_CAMERA::GetClassDescriptor());
  // The property has a colour type, while the method table gives the same two methods an int. Both
  // stand for one packed 32-bit word, which CallViewMethod reads with Word and stores as uint32_t.
  AddScriptViewportProperty<METHOD_GET_BACKGROUND_COLOR, METHOD_SET_BACKGROUND_COLOR>(descriptor, "_BackgroundColor",
                                                                                      GetColorType());
  AddScriptViewportProperty<METHOD_IS_VISIBLE, METHOD_SET_VISIBLE>(descriptor, "_bVisible", boolType);
  AddScriptViewportProperty<METHOD_IS_WIREFRAME, METHOD_SET_WIREFRAME>(descriptor, "_bWireframe", boolType);
  AddScriptViewportProperty<METHOD_IS_CLEAR_Z_BUFFER, METHOD_SET_CLEAR_Z_BUFFER>(descriptor, "_bClearZBuffer",
                                                                                boolType);
  AddScriptViewportProperty<METHOD_IS_CLEAR_VIEW, METHOD_SET_CLEAR_VIEW>(descriptor, "_bClearView", boolType);
  AddScriptViewportProperty<METHOD_IS_DYNAMIC_SHADOWS, METHOD_SET_DYNAMIC_SHADOWS>(descriptor, "_bDynamicShadows",
                                                                                  boolType);
  AddScriptViewportProperty<METHOD_IS_SELF_SHADOWING, METHOD_SET_SELF_SHADOWING>(descriptor, "_bSelfShadowing",
                                                                                boolType);
  AddScriptViewportProperty<METHOD_IS_DYNAMIC_LIGHTING, METHOD_SET_DYNAMIC_LIGHTING>(descriptor, "_bDynamicLighting",
                                                                                    boolType);
  AddScriptViewportProperty<METHOD_IS_LOD, METHOD_SET_LOD>(descriptor, "_bLod", boolType);
  AddScriptViewportProperty<METHOD_IS_SHADOWS_LOD, METHOD_SET_SHADOWS_LOD>(descriptor, "_bShadowsLod", boolType);
  AddScriptViewportProperty<METHOD_IS_FOG, METHOD_SET_FOG>(descriptor, "_bFog", boolType);
  AddScriptViewportMethods(descriptor, std::make_integer_sequence<int32_t, VIEWPORT_METHOD_COUNT>());  // 16 to 173
}

// Sets count to 158 and returns the table itself, which has static storage, so the caller must not
// free it. Method 71, for example, is row 55.
const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_VIEWPORT::GetMethodSignatures(int32_t& count) {
  count = VIEWPORT_METHOD_COUNT;
  return VIEWPORT_METHODS;
}

void SCRIPT_VIEWPORT::CallMethod(int32_t number, const void* arguments, void* result) {
  // The range test comes first because the split at METHOD_SET_GLOW sends everything below to one
  // handler and everything else to the other. Their bool results are not used, so a number that
  // neither knows ends without a message.
  if (number < FIRST_METHOD || number > LAST_METHOD) return;
  if (number < METHOD_SET_GLOW) {
    CallViewMethod(number, arguments, result);
  } else {
    CallEffectMethod(number, arguments, result);
  }
}

// Returns true when the number has a handler here and false otherwise. True does not tell whether
// a setter took its value, because the setters' outcome is not looked at.
bool SCRIPT_VIEWPORT::CallViewMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  // Switch methods 30 to 49: an even number sets, an odd one reads.
  if (number >= METHOD_SET_VISIBLE && number <= METHOD_IS_FOG) {
    // One entry per pair of set and read, in the order of the method numbers: ten entries for
    // twenty numbers. 36 gives (36 - 30) / 2 = 3, the wireframe switch, with remainder 0, so it
    // sets; 37 gives 7 / 2 = 3 again with remainder 1, so it reads. Moving an entry would steer
    // its two methods to another switch without a compile error.
    static constexpr int32_t SWITCH_OF_PAIR[] = {SWITCH_VISIBLE,         SWITCH_CLEAR_Z_BUFFER, SWITCH_CLEAR_VIEW,
                                                 SWITCH_WIREFRAME,       SWITCH_DYNAMIC_SHADOWS, SWITCH_SELF_SHADOWING,
                                                 SWITCH_DYNAMIC_LIGHTING, SWITCH_LOD,           SWITCH_SHADOWS_LOD,
                                                 SWITCH_FOG};
    const int32_t bit = SWITCH_OF_PAIR[(number - METHOD_SET_VISIBLE) / 2];
    if ((number - METHOD_SET_VISIBLE) % 2 == 0)
      SetSwitch(bit, in.Bool());
    else
      KSERV::StoreBoolResult(result, GetSwitch(bit));
    return true;
  }
  // Setter cases read from the block and leave result alone; getter cases write result and do not
  // use the reader. result is an untyped pointer, so the type given to StoreResult has to agree
  // with the result letter in the method's row.
  switch (number) {
    case METHOD_SET_LEFT: SetLeft(in.Float()); return true;
    case METHOD_GET_LEFT: KSERV::StoreResult<float>(result, GetLeft()); return true;
    case METHOD_SET_WIDTH: SetWidth(in.Float()); return true;
    case METHOD_GET_WIDTH: KSERV::StoreResult<float>(result, GetWidth()); return true;
    case METHOD_SET_TOP: SetTop(in.Float()); return true;
    case METHOD_GET_TOP: KSERV::StoreResult<float>(result, GetTop()); return true;
    case METHOD_SET_HEIGHT: SetHeight(in.Float()); return true;
    case METHOD_GET_HEIGHT: KSERV::StoreResult<float>(result, GetHeight()); return true;
    case METHOD_SET_RECT: {
      // Each read moves on to the next value, so separate statements fix the order. As arguments
      // of a single SetRect call the reads could run in another order, and left and height might
      // change places. The block has top before width, unlike the cases above, which go left,
      // width, top, height.
      const float left = in.Float();
      const float top = in.Float();
      const float width = in.Float();
      const float height = in.Float();
      SetRect(left, top, width, height);
      return true;
    }
    case METHOD_SET_CAMERA:
      SetCamera(in.ObjectOfClass(SCRIPT_CAMERA::CLASS_ID));
      return true;
    case METHOD_GET_CAMERA: KSERV::StoreReferenceResult(result, m_camera); return true;
    // The word is taken as it is, and METHOD_GET_BACKGROUND_COLOR returns the same packed form, so
    // a script can pass what it reads straight back.
    case METHOD_SET_BACKGROUND_COLOR: SetBackgroundColor(COLOR{in.Word()}); return true;
    case METHOD_SET_BACKGROUND_COLOR_COMPONENTS: {
      // Four ints, as in row 28. The order of these statements is the order of the values in the
      // block and must not be changed.
      const int32_t a = in.Int();
      const int32_t r = in.Int();
      const int32_t g = in.Int();
      const int32_t b = in.Int();
      SetBackgroundColorComponents(a, r, g, b);
      return true;
    }
    case METHOD_GET_BACKGROUND_COLOR: KSERV::StoreResult<uint32_t>(result, GetBackgroundColor().value); return true;
    case METHOD_GET_VIEWPORT: KSERV::StoreReferenceResult(result, m_viewport); return true;
    case METHOD_ADD_DISPLAY_ITEM:
      AddDisplayItem(in.ObjectOfClass(M3D::IHM_ELEMENT_ABC::CLASS_ID));
      return true;
    case METHOD_REMOVE_DISPLAY_ITEM:
      RemoveDisplayItem(in.ObjectOfClass(M3D::IHM_ELEMENT_ABC::CLASS_ID));
      return true;
    case METHOD_SHOW_TEXT: ShowText(in.Bool()); return true;
    // Two method numbers lead to the same switch, here and in the setter pair below, so either
    // getter reports on the switch that either setter writes. Past 49 parity no longer tells
    // setter from getter: row 54 returns a bool and row 55 takes one, so these methods need cases
    // of their own.
    case METHOD_IS_TEXT_SWITCH:
    case METHOD_IS_TEXT_SWITCH2: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_TEXT)); return true;
    case METHOD_SET_TEXT_SWITCH:
    case METHOD_SET_TEXT_SWITCH2: SetSwitch(SWITCH_TEXT, in.Bool()); return true;
    case METHOD_SET_QUADTREE_DISPLAY: SetSwitch(SWITCH_QUADTREE, in.Bool()); return true;
    // These switches go by number alone. The order of the cases has no effect, but each method
    // must stay paired with the constant of the same number, since a mismatch would compile.
    case METHOD_IS_SWITCH17: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_17)); return true;
    case METHOD_SET_SWITCH17: SetSwitch(SWITCH_17, in.Bool()); return true;
    case METHOD_IS_SWITCH18: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_18)); return true;
    case METHOD_SET_SWITCH18: SetSwitch(SWITCH_18, in.Bool()); return true;
    case METHOD_IS_SWITCH28: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_28)); return true;
    case METHOD_SET_SWITCH28: SetSwitch(SWITCH_28, in.Bool()); return true;
    case METHOD_IS_SWITCH21: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_21)); return true;
    case METHOD_SET_SWITCH21: SetSwitch(SWITCH_21, in.Bool()); return true;
    case METHOD_IS_SWITCH24: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_24)); return true;
    case METHOD_SET_SWITCH24: SetSwitch(SWITCH_24, in.Bool()); return true;
    case METHOD_SET_PORTAL_SWITCH: SetSwitch(SWITCH_PORTAL, in.Bool()); return true;
    case METHOD_IS_PORTAL_SWITCH: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_PORTAL)); return true;
    case METHOD_SET_REFRESH_DIVIDER: {
      // skip comes first in the block and period second. Both are ints (the row is "ii"), so
      // nothing but this order tells them apart.
      const int32_t skip = in.Int();
      const int32_t period = in.Int();
      SetRefreshDivider(skip, period);
      return true;
    }
    case METHOD_SET_OVERLAY_TEXTURE:
      SetOverlayTexture(in.ObjectOfClass(KSERV::TEXTURE_NEW::CLASS_ID));
      return true;
    case METHOD_SHOW_OVERLAY: ShowOverlay(in.Bool()); return true;
    case METHOD_SET_VIEWPORT_VALUE: SetViewportValue(in.Int()); return true;
    case METHOD_GET_VIEWPORT_VALUE: KSERV::StoreResult<int32_t>(result, GetViewportValue()); return true;
    default: return false;
  }
}

// Handles the methods from METHOD_SET_GLOW up. The read in each setter has to match the letter in
// its row: 'b' goes with Bool, 'i' with Int, 'f' with Float and 'r' with ObjectOfClass, while a
// colour is an 'i' read with Word.
bool SCRIPT_VIEWPORT::CallEffectMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  // Takes a reference to an array of exactly four floats, so an array of another length does not
  // compile. The loop fills elements 0 to 3 in turn, which fixes the reading order, and the reader
  // is captured by reference so that its position moves on.
  auto four = [&in](float (&v)[4]) {
    for (float& value : v) value = in.Float();
  };
  switch (number) {
    // Glow.
    case METHOD_SET_GLOW: SetSwitch(SWITCH_GLOW, in.Bool()); return true;
    case METHOD_IS_GLOW: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_GLOW)); return true;
    case METHOD_SET_GLOW_OPTION: SetSwitch(SWITCH_GLOW_OPTION, in.Bool()); return true;
    case METHOD_IS_GLOW_OPTION: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_GLOW_OPTION)); return true;
    // The reduced state has accessors of its own, while the glow and its option above are reached
    // through SetSwitch and GetSwitch. The two forms are not interchangeable, so keep the one each
    // setting already uses.
    case METHOD_SET_GLOW_REDUCED: SetGlowReduced(in.Bool()); return true;
    case METHOD_IS_GLOW_REDUCED: KSERV::StoreBoolResult(result, IsGlowReduced()); return true;
    case METHOD_SET_GLOW_STEP: SetGlowStep(in.Int()); return true;
    case METHOD_GET_GLOW_STEP: KSERV::StoreResult<int32_t>(result, GetGlowStep()); return true;
    case METHOD_SET_GLOW_BLEND_MODE: SetGlowBlendMode(in.Int()); return true;
    case METHOD_GET_GLOW_BLEND_MODE: KSERV::StoreResult<int32_t>(result, GetGlowBlendMode()); return true;
    case METHOD_SET_GLOW_INTENSITY: SetGlowIntensity(in.Float()); return true;
    case METHOD_GET_GLOW_INTENSITY: KSERV::StoreResult<float>(result, GetGlowIntensity()); return true;
    case METHOD_SET_GLOW_CLEAR_FACTOR: SetGlowClearFactor(in.Float()); return true;
    case METHOD_GET_GLOW_CLEAR_FACTOR: KSERV::StoreResult<float>(result, GetGlowClearFactor()); return true;
    case METHOD_SET_GLOW_HORIZONTAL_PASSES: SetGlowHorizontalPasses(in.Int()); return true;
    case METHOD_GET_GLOW_HORIZONTAL_PASSES: KSERV::StoreResult<int32_t>(result, GetGlowHorizontalPasses()); return true;
    case METHOD_SET_GLOW_VERTICAL_PASSES: SetGlowVerticalPasses(in.Int()); return true;
    case METHOD_GET_GLOW_VERTICAL_PASSES: KSERV::StoreResult<int32_t>(result, GetGlowVerticalPasses()); return true;
    // Motion blur.
    case METHOD_SET_MOTION_BLUR: SetSwitch(SWITCH_MOTION_BLUR, in.Bool()); return true;
    case METHOD_IS_MOTION_BLUR: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_MOTION_BLUR)); return true;
    case METHOD_SET_MOTION_BLUR_MODE: SetMotionBlurMode(in.Int()); return true;
    case METHOD_GET_MOTION_BLUR_MODE: KSERV::StoreResult<int32_t>(result, GetMotionBlurMode()); return true;
    case METHOD_SET_MOTION_BLUR_AMOUNT: SetMotionBlurAmount(in.Float()); return true;
    case METHOD_GET_MOTION_BLUR_AMOUNT: KSERV::StoreResult<float>(result, GetMotionBlurAmount()); return true;
    // The insets are ints, while the edges that follow are floats, so the two groups need
    // different reads from the block.
    case METHOD_SET_MOTION_BLUR_INSET_X: SetMotionBlurInsetX(in.Int()); return true;
    case METHOD_GET_MOTION_BLUR_INSET_X: KSERV::StoreResult<int32_t>(result, GetMotionBlurInsetX()); return true;
    case METHOD_SET_MOTION_BLUR_INSET_Y: SetMotionBlurInsetY(in.Int()); return true;
    case METHOD_GET_MOTION_BLUR_INSET_Y: KSERV::StoreResult<int32_t>(result, GetMotionBlurInsetY()); return true;
    case METHOD_SET_MOTION_BLUR_LEFT: SetMotionBlurLeft(in.Float()); return true;
    case METHOD_GET_MOTION_BLUR_LEFT: KSERV::StoreResult<float>(result, GetMotionBlurLeft()); return true;
    case METHOD_SET_MOTION_BLUR_RIGHT: SetMotionBlurRight(in.Float()); return true;
    case METHOD_GET_MOTION_BLUR_RIGHT: KSERV::StoreResult<float>(result, GetMotionBlurRight()); return true;
    case METHOD_SET_MOTION_BLUR_TOP: SetMotionBlurTop(in.Float()); return true;
    case METHOD_GET_MOTION_BLUR_TOP: KSERV::StoreResult<float>(result, GetMotionBlurTop()); return true;
    case METHOD_SET_MOTION_BLUR_BOTTOM: SetMotionBlurBottom(in.Float()); return true;
    case METHOD_GET_MOTION_BLUR_BOTTOM: KSERV::StoreResult<float>(result, GetMotionBlurBottom()); return true;
    case METHOD_SET_MOTION_BLUR_REGION: {
      float v[4];
      // Row 112 is "ffff". The values go on in block order, so the parameter order of
      // SetMotionBlurRegion decides which edge each one is; the order of the single-edge cases
      // above (left, right, top, bottom) does not settle it.
      four(v);
      SetMotionBlurRegion(v[0], v[1], v[2], v[3]);
      return true;
    }
    // Margins and border.
    case METHOD_SET_LEFT_MARGIN: SetLeftMargin(in.Float()); return true;
    case METHOD_GET_LEFT_MARGIN: KSERV::StoreResult<float>(result, GetLeftMargin()); return true;
    case METHOD_SET_RIGHT_MARGIN: SetRightMargin(in.Float()); return true;
    case METHOD_GET_RIGHT_MARGIN: KSERV::StoreResult<float>(result, GetRightMargin()); return true;
    case METHOD_SET_TOP_MARGIN: SetTopMargin(in.Float()); return true;
    case METHOD_GET_TOP_MARGIN: KSERV::StoreResult<float>(result, GetTopMargin()); return true;
    case METHOD_SET_BOTTOM_MARGIN: SetBottomMargin(in.Float()); return true;
    case METHOD_GET_BOTTOM_MARGIN: KSERV::StoreResult<float>(result, GetBottomMargin()); return true;
    case METHOD_SET_MARGINS: {
      float v[4];
      four(v);
      SetMargins(v[0], v[1], v[2], v[3]);
      return true;
    }
    case METHOD_SET_BORDER_COLOR: SetBorderColor(COLOR{in.Word()}); return true;
    case METHOD_SET_BORDER_COLOR_RGB: {
      // Three ints (row 123), against four for the background colour. Separate statements again
      // fix the order in which they leave the block.
      const int32_t r = in.Int();
      const int32_t g = in.Int();
      const int32_t b = in.Int();
      SetBorderColorRGB(r, g, b);
      return true;
    }
    // Filters and display list.
    case METHOD_SET_FILTER:
      SetFilter(in.ObjectOfClass(M3D::FILTER::CLASS_ID));
      return true;
    // This case and the next three match the rows with neither argument nor result (125, 126, 148
    // and 149), so the reader and result stay unused.
    case METHOD_HIDE_EFFECT_ITEM: HideEffectItem(); return true;
    case METHOD_CLEAR_DISPLAY_ITEMS: ClearDisplayItems(); return true;
    case METHOD_CLEAR_FILTERS: ClearFilters(); return true;
    case METHOD_RESET_EFFECTS: ResetEffects(); return true;
    // Blur.
    case METHOD_SET_BLUR: SetSwitch(SWITCH_BLUR, in.Bool()); return true;
    case METHOD_IS_BLUR: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_BLUR)); return true;
    // Here the getter has the lower number: row 129 returns an int and row 130 takes one. The
    // usual order, setter then getter, returns with the next pair, 131 and 132.
    case METHOD_GET_BLUR_STEP: KSERV::StoreResult<int32_t>(result, GetBlurStep()); return true;
    case METHOD_SET_BLUR_STEP: SetBlurStep(in.Int()); return true;
    case METHOD_SET_BLUR_SINGLE_PASS: SetBlurSinglePass(in.Int()); return true;
    case METHOD_GET_BLUR_SINGLE_PASS: KSERV::StoreResult<int32_t>(result, GetBlurSinglePass()); return true;
    case METHOD_SET_BLUR_ALPHA: SetBlurAlpha(in.Float()); return true;
    case METHOD_GET_BLUR_ALPHA: KSERV::StoreResult<float>(result, GetBlurAlpha()); return true;
    case METHOD_SET_BLUR_HORIZONTAL_PASSES: SetBlurHorizontalPasses(in.Int()); return true;
    case METHOD_GET_BLUR_HORIZONTAL_PASSES: KSERV::StoreResult<int32_t>(result, GetBlurHorizontalPasses()); return true;
    case METHOD_SET_BLUR_VERTICAL_PASSES: SetBlurVerticalPasses(in.Int()); return true;
    case METHOD_GET_BLUR_VERTICAL_PASSES: KSERV::StoreResult<int32_t>(result, GetBlurVerticalPasses()); return true;
    // The edges run left, top, right, bottom here but left, right, top, bottom for motion blur.
    // All are floats, so carrying one group's order over to the other would go unnoticed by the
    // compiler.
    case METHOD_SET_BLUR_LEFT: SetBlurLeft(in.Float()); return true;
    case METHOD_GET_BLUR_LEFT: KSERV::StoreResult<float>(result, GetBlurLeft()); return true;
    case METHOD_SET_BLUR_TOP: SetBlurTop(in.Float()); return true;
    case METHOD_GET_BLUR_TOP: KSERV::StoreResult<float>(result, GetBlurTop()); return true;
    case METHOD_SET_BLUR_RIGHT: SetBlurRight(in.Float()); return true;
    case METHOD_GET_BLUR_RIGHT: KSERV::StoreResult<float>(result, GetBlurRight()); return true;
    case METHOD_SET_BLUR_BOTTOM: SetBlurBottom(in.Float()); return true;
    case METHOD_GET_BLUR_BOTTOM: KSERV::StoreResult<float>(result, GetBlurBottom()); return true;
    case METHOD_SET_BLUR_REGION: {
      float v[4];
      four(v);
      SetBlurRegion(v[0], v[1], v[2], v[3]);
      return true;
    }
    // Wave.
    case METHOD_SET_WAVE: SetSwitch(SWITCH_WAVE, in.Bool()); return true;
    case METHOD_IS_WAVE: KSERV::StoreBoolResult(result, GetSwitch(SWITCH_WAVE)); return true;
    case METHOD_SET_WAVE_COLUMNS: SetWaveColumns(in.Int()); return true;
    case METHOD_GET_WAVE_COLUMNS: KSERV::StoreResult<int32_t>(result, GetWaveColumns()); return true;
    case METHOD_SET_WAVE_ROWS: SetWaveRows(in.Int()); return true;
    case METHOD_GET_WAVE_ROWS: KSERV::StoreResult<int32_t>(result, GetWaveRows()); return true;
    case METHOD_SET_WAVE_FACTOR: SetWaveFactor(in.Float()); return true;
    case METHOD_GET_WAVE_FACTOR: KSERV::StoreResult<float>(result, GetWaveFactor()); return true;
    case METHOD_SET_WAVE_PERIOD: SetWavePeriod(in.Float()); return true;
    case METHOD_GET_WAVE_PERIOD: KSERV::StoreResult<float>(result, GetWavePeriod()); return true;
    case METHOD_SET_WAVE_HORIZONTAL: SetWaveHorizontal(in.Bool()); return true;
    case METHOD_IS_WAVE_HORIZONTAL: KSERV::StoreBoolResult(result, IsWaveHorizontal()); return true;
    case METHOD_SET_WAVE_VERTICAL: SetWaveVertical(in.Bool()); return true;
    case METHOD_IS_WAVE_VERTICAL: KSERV::StoreBoolResult(result, IsWaveVertical()); return true;
    case METHOD_SET_WAVE_PHASE_MODE: SetWavePhaseMode(in.Int()); return true;
    case METHOD_GET_WAVE_PHASE_MODE: KSERV::StoreResult<int32_t>(result, GetWavePhaseMode()); return true;
    // The amplitudes are ints, unlike the float factor and period above and the float jitter range
    // below; the reads follow the letters of rows 166 to 169.
    case METHOD_SET_WAVE_AMPLITUDE_X: SetWaveAmplitudeX(in.Int()); return true;
    case METHOD_GET_WAVE_AMPLITUDE_X: KSERV::StoreResult<int32_t>(result, GetWaveAmplitudeX()); return true;
    case METHOD_SET_WAVE_AMPLITUDE_Y: SetWaveAmplitudeY(in.Int()); return true;
    case METHOD_GET_WAVE_AMPLITUDE_Y: KSERV::StoreResult<int32_t>(result, GetWaveAmplitudeY()); return true;
    case METHOD_SET_WAVE_JITTER: SetWaveJitter(in.Bool()); return true;
    case METHOD_IS_WAVE_JITTER: KSERV::StoreBoolResult(result, IsWaveJitter()); return true;
    // The last pair, rows 172 and 173. A method added after it needs a row and a higher
    // LAST_METHOD, or the static checks fail or CallMethod turns its number away.
    case METHOD_SET_WAVE_JITTER_RANGE: SetWaveJitterRange(in.Float()); return true;
    case METHOD_GET_WAVE_JITTER_RANGE: KSERV::StoreResult<float>(result, GetWaveJitterRange()); return true;
    // A number without a case ends here: result stays as it was, and the false returned is not
    // looked at by CallMethod.
    default: return false;
  }
}

}  // namespace VYN::SINT
