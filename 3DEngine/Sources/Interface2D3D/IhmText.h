#pragma once
// M3D::IHM_ELEMENT_TEXT (class 2058): a rectangle element that shows a
// mark-up text with a DISPLAY_FONT through its own TEXT_PARSER. Each display
// lays the text out again and hands the words to the render context's text
// batch, clipped to the element's rectangle in pixels; a word the full
// batch refuses is added again after a flush. The render states it changes
// (alpha blending, depth test and write, the fill mode when the leave-solid
// byte is 0) are put back. Without a font or characters nothing is drawn
// and no state changes. Script methods 42 to 55. Main thread only.

#include <cstdint>

#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/TextParser.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::M3D {

class DISPLAY_FONT;

class IHM_ELEMENT_TEXT : public IHM_ELEMENT_RECT, public TEXT_PARSER::OWNER {
 public:
  static constexpr int32_t CLASS_ID = 2058;
  static constexpr uint32_t IMAGE_SIZE = 108;
  IHM_ELEMENT_TEXT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~IHM_ELEMENT_TEXT() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void Display(const VIEWPORT* viewport) override;
  void CallMethod(int32_t number, const void* arguments, void* result) override;
  bool GetLayoutInput(const VIEWPORT* frame, TEXT_LAYOUT_INPUT* input) override;

  const VYN_STRING& GetText() const { return m_text; }
  void SetText(const VYN_STRING& text) { m_text = text; }
  DISPLAY_FONT* GetFont() const;
  void SetFont(const COM_INSTANCE& font) { m_font = font; }
  const COM_INSTANCE& GetFontReference() const { return m_font; }
  void SetVerticalAlignment(int32_t type) { m_parser->SetAlignment(type); }
  void SetColor(COLOR colour) { m_parser->SetColor(colour); }
  void ScrollUp(const VIEWPORT* frame) { m_parser->ScrollUp(frame); }
  void ScrollDown(const VIEWPORT* frame) { m_parser->ScrollDown(frame); }
  void SetAnchorIfOverflowing(const VIEWPORT* frame, float anchor) { m_parser->SetAnchorIfOverflowing(frame, anchor); }
  void SetScrollSpeed(float speed) { m_parser->SetScrollSpeed(speed); }
  int32_t GetLineCount() { return m_parser->GetLineCount(); }
  bool IsOverflowing(const VIEWPORT* frame) { return m_parser->IsOverflowing(frame); }
  void Layout(const VIEWPORT* frame) { m_parser->Layout(frame); }
  bool GetTextBounds(const VIEWPORT* frame, float& left, float& right, float& top, float& bottom, bool inPercent) {
    return m_parser->GetBounds(frame, left, right, top, bottom, inPercent, true);
  }
  TEXT_PARSER& GetParser() { return *m_parser; }

  static IHM_ELEMENT_TEXT* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend struct IHM_ELEMENT_IMAGE;
  VYN_STRING m_text;
  COM_INSTANCE m_font;
  TEXT_PARSER* m_parser;
  // Set while the font word holds the packed id read from an image.
  bool m_fontPacked = false;
};

}  // namespace VYN::M3D
