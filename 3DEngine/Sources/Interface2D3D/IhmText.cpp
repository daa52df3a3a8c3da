/*
 * Shows a text inside a rectangle with a display font. At each display the parser lays the text
 * out into words, held in a workspace that is static and so shared between text elements; the
 * words are then added to the render context's text batch and flushed. Layout, word walk and
 * drawing must therefore follow one another without another text being laid out between them.
 * Display changes blend, depth and wireframe states for the batch and puts the saved ones back
 * after the last flush. Scripts reach the text, font, colour, alignment, scrolling and bounds
 * through CallMethod.
 */
#include "3DEngine/Sources/Interface2D3D/IhmText.h"

#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitTextClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_textDescriptor(VYN_STRING(""), IHM_ELEMENT_TEXT::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(IHM_ELEMENT_TEXT)), &InitTextClass,
                                               VYN_STRING(""), IHM_ELEMENT_RECT::GetClassDescriptor());

int32_t ConstructText(void* self, void*, void* arguments) {
  new (self) IHM_ELEMENT_TEXT(&s_textDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructText(void* self, void*, void*) {
  static_cast<IHM_ELEMENT_TEXT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~IHM_ELEMENT_TEXT();
  return 0;
}

// Method 42 answers the text, 44 a counted reference to the font.
KCOM::CLASS_DESCRIPTOR* TextResultClass(int32_t number) {
  // Names the class of the object a method answers; null for the other numbers in the range, whose
  // results, if there are any, are not objects.
  if (number == 42) return GetStringType();
  if (number == 44) return DISPLAY_FONT::GetClassDescriptor();
  return nullptr;
}

void InitTextClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructText, &DestructText);
  IHM_ELEMENT_ABC::AddMethods(descriptor, 42, 51, &TextResultClass);
  // Method 52 has its own function and so no case in CallMethod. The last range is added without
  // TextResultClass, because methods 53 to 55 answer no object.
  KSERV::AddScriptMethod(descriptor, 52, &AssignCallingReference);
  IHM_ELEMENT_ABC::AddMethods(descriptor, 53, 55);
}

// Engine blend factors: source alpha and its inverse.
constexpr int32_t kTextSourceBlend = 2;
// With these factors a glyph pixel of alpha 0.25 gives a quarter of its own colour plus three
// quarters of what is already on the screen.
constexpr int32_t kTextDestBlend = 3;

// The texture the text batch draws its glyphs from: the shader's primary
// texture, unless the shader names a font texture of its own.
void BindFontTexture(KCORE::SHADER_ABC* shader) {
  // A font texture already set wins, so a shader bound at an earlier display is left as it is.
  if (shader == nullptr || shader->GetFontTexture() != nullptr) return;
  KCORE::TEXTURE_DX* texture = nullptr;
  // The texture getter differs by shader kind, hence the casts, tried in turn until one matches. A
  // shader of another kind leaves the texture null and is not changed.
  if (auto* vertex = dynamic_cast<KCORE::COLOR_PER_VERTEX_SHADER*>(shader))
    texture = vertex->GetTexture();
  else if (auto* prelit = dynamic_cast<KCORE::PRELIT_SHADER*>(shader))
    texture = prelit->GetBaseTexture();
  else if (auto* lit = dynamic_cast<KCORE::DYNAMIC_LIT_SHADER*>(shader))
    texture = lit->GetBaseTexture();
  if (texture != nullptr) shader->SetFontTexture(texture);
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* IHM_ELEMENT_TEXT::GetClassDescriptor() { return &s_textDescriptor; }

IHM_ELEMENT_TEXT* IHM_ELEMENT_TEXT::From(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : KCOM::OfClass<IHM_ELEMENT_TEXT>(reference.GetCommunicator(0));
}

// The parser gets a pointer back to this element while the element is still being built, so its
// constructor must not rely on the element being complete. The element owns the parser and deletes
// it in the destructor.
IHM_ELEMENT_TEXT::IHM_ELEMENT_TEXT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : IHM_ELEMENT_RECT(descriptor, handle), m_parser(new TEXT_PARSER(this)) {
  Show();
}

IHM_ELEMENT_TEXT::~IHM_ELEMENT_TEXT() {
  // The layout is static and may hold this element's words, so it is emptied before the parser and
  // the text go away.
  TEXT_PARSER::ClearLayout();
  delete m_parser;
  m_font.Clear();
}

// The text is reset to empty here, so a text set before this call is lost and must be set again
// afterwards.
void IHM_ELEMENT_TEXT::InstanciateReferences(int32_t) {
  m_text = VYN_STRING();
  if (m_fontPacked) {
    m_fontPacked = false;
    m_font.InstanciateFromPackedID();
  }
  m_parser->SetOwner(this);
}

// With the font reference cleared, GetFont() answers null and Display returns early until a new
// font is set.
void IHM_ELEMENT_TEXT::ReleaseReferences() {
  m_text = VYN_STRING();
  m_font.Clear();
}

DISPLAY_FONT* IHM_ELEMENT_TEXT::GetFont() const {
  return m_font.IsNull() ? nullptr : dynamic_cast<DISPLAY_FONT*>(m_font.GetCommunicator(0));
}

// Without a font it returns false and leaves the input untouched, so the caller must test the
// result before reading it.
bool IHM_ELEMENT_TEXT::GetLayoutInput(const VIEWPORT* frame, TEXT_LAYOUT_INPUT* input) {
  DISPLAY_FONT* font = GetFont();
  if (font == nullptr) return false;
  INTERFACE_MANAGER* manager = INTERFACE_MANAGER::Instance();
  input->text = m_text.GetBuffer();
  input->length = m_text.GetSize();
  input->font = font;
  input->left = GetLeftPixels(frame);
  input->right = GetRightPixels(frame);
  input->top = GetTopPixels(frame);
  input->bottom = GetBottomPixels(frame);
  input->screenWidth = static_cast<float>(manager->GetScreenWidth());
  input->screenHeight = static_cast<float>(manager->GetScreenHeight());
  // A width of -1 marks that no frame was passed. The edges above may still be measured in the
  // anchor viewport in that case, so a caller that wants both to agree resolves the frame first,
  // as Display does.
  input->frameWidthPercent = frame != nullptr ? frame->GetWidth() : -1.0f;
  return true;
}

void IHM_ELEMENT_TEXT::Display(const VIEWPORT* viewport) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  DISPLAY_FONT* font = GetFont();
  if (font == nullptr) return;
  const VIEWPORT* frame = viewport != nullptr ? viewport : GetAnchorViewport();
  m_parser->Layout(frame);
  // Both early exits come before any render state is changed, so there is nothing to put back.
  if (m_parser->GetCharCount() == 0 || context == nullptr) return;

  RENDER_STATE_CACHE& states = context->GetStateCache();
  const bool blend = states.IsAlphaBlendEnabled(), zTest = states.IsZEnabled(), zWrite = states.IsZWriteEnabled(),
             wireframe = states.IsWireframe();
  states.SetAlphaBlendEnable(true);
  context->SetSourceBlend(kTextSourceBlend);
  context->SetDestBlend(kTextDestBlend);
  // With depth test and depth writing off, the text covers what was drawn before it and leaves the
  // depth buffer unchanged.
  states.SetZEnable(false);
  states.SetZWriteEnable(false);
  // A nonzero m_leaveSolid keeps the current fill mode; the restore after the last flush tests the
  // same byte, so the two must stay paired.
  if (m_leaveSolid == 0) states.SetWireframe(false);

  const TEXT_CLIP_RECT clip{TruncatePixels(GetLeftPixels(frame)), TruncatePixels(GetRightPixels(frame)),
                            TruncatePixels(GetTopPixels(frame)), TruncatePixels(GetBottomPixels(frame))};
  MATERIAL_ABC* material =
      font->GetMaterial().IsNull() ? nullptr : KCOM::OfClass<MATERIAL_ABC>(font->GetMaterial().GetCommunicator(0));
  KCORE::SHADER_ABC* shader = material != nullptr ? material->GetShader() : nullptr;
  // A missing material gives a null shader, which BindFontTexture accepts. The binding has to come
  // before SetTextFont, which starts the batch with this shader.
  BindFontTexture(shader);
  context->SetTextFont(m_parser->GetCharCount(), &font->GetFontData(), shader, &clip);
  // The words hold offsets into the workspace text, not into m_text: a word with text 6 and count
  // 5 covers characters 6 to 10. The pointer holds only until the workspace changes.
  const char* text = TEXT_PARSER::GetWorkspaceText().c_str();
  const bool stretch = HasFlag(STRETCH_TO_SCREEN);
  m_parser->BeginWords();
  for (const TEXT_WORD* word = m_parser->GetCurrentWord(); word != nullptr;) {
    const TEXT_STYLE style{word->size, word->colour, stretch};
    // A false result is taken as a full batch: flush it, then add the same word to the emptied
    // one.
    if (!context->AddText(text + word->text, word->x, word->y, word->count, &style)) {
      context->FlushText();
      // A word longer than an empty batch holds is not drawn.
      context->AddText(text + word->text, word->x, word->y, word->count, &style);
    }
    if (!m_parser->NextWord()) break;
    word = m_parser->GetCurrentWord();
  }
  // Draws the words still waiting in the batch. It must come before the states are put back, or
  // those words would be drawn with the caller's blend and depth settings.
  context->FlushText();
  if (m_leaveSolid == 0) states.SetWireframe(wireframe);
  states.SetAlphaBlendEnable(blend);
  states.SetZWriteEnable(zWrite);
  states.SetZEnable(zTest);
}

void IHM_ELEMENT_TEXT::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 42: KSERV::StoreTextResult(result, m_text); return;
    case 43: SetText(reader.Text()); return;
    case 44: KSERV::StoreReferenceResult(result, m_font); return;
    case 45: {
      // A font: any other object (the element itself) is refused, warned,
      // and the text keeps its font.
      bool refused = false;
      const COM_INSTANCE font = reader.ObjectOfClass(DISPLAY_FONT::CLASS_ID, &refused);
      if (!refused) SetFont(font);
      return;
    }
    case 46: SetVerticalAlignment(reader.Int()); return;
    // The script's signed integer is reinterpreted bit for bit, so -1 becomes 0xFFFFFFFF.
    case 47: SetColor(COLOR(static_cast<uint32_t>(reader.Int()))); return;
    // Script calls carry no viewport, hence the null here, in both scroll methods and in the
    // bounds query.
    case 48: SetAnchorIfOverflowing(nullptr, reader.Float()); return;
    case 49: SetScrollSpeed(reader.Float()); return;
    case 50: ScrollUp(nullptr); return;
    case 51: ScrollDown(nullptr); return;
    case 53: KSERV::StoreResult(result, GetLineCount()); return;
    case 54: {
      KSERV::SCRIPT_VALUE<float>* out[4] = {reader.Pointer<float>(), reader.Pointer<float>(), reader.Pointer<float>(),
                       reader.Pointer<float>()};
      const bool inPercent = reader.Bool();
      float l = 0, r = 0, t = 0, b = 0;
      const bool found = m_parser->GetBounds(nullptr, l, r, t, b, inPercent, true);
      // When no bounds are found, the script's variables keep their old values and the method
      // answers false, so a script should test the result first.
      if (found) {
        const float values[4] = {l, r, t, b};
        for (int32_t i = 0; i < 4; ++i)
          if (out[i] != nullptr) *out[i] = values[i];
      }
      KSERV::StoreBoolResult(result, found);
      return;
    }
    // Accepted and ignored; without this case the number would go on to the rectangle's
    // CallMethod.
    case 55: return;
    default: IHM_ELEMENT_RECT::CallMethod(number, arguments, result); return;
  }
}

}  // namespace VYN::M3D
