// Fuzzes what a viewport layout reads: "VLAY_CHK" versions 1 and 2 (the
// record count, the rectangles, the background bytes and the main index)
// and the stored image decoded through the layout's registered layout. The
// first byte picks the form. Whatever the bytes, nothing is read outside
// them; a chunk either appends all its records or none (a count larger than
// the bytes left refuses it); every record takes 16 (version 1) or 17
// (version 2) bytes of the chunk; the main index always lies below the
// record count (or is the starting 0 or -1); the layout's text form and its
// copy can still be made.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/IniFile/IniFile.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::VIEWPORT_LAYOUT;

void CheckLayout(const VIEWPORT_LAYOUT& layout, int32_t firstIndex) {
  const int32_t main = layout.GetMainViewportIndex();
  if (main >= layout.GetViewportCount() && main != firstIndex) __builtin_trap();
  for (int32_t i = 0; i < layout.GetViewportCount(); ++i)
    if (layout.GetViewport(i) == nullptr) __builtin_trap();
  VIEWPORT_LAYOUT copy(layout);
  if (copy.GetViewportCount() != layout.GetViewportCount()) __builtin_trap();
  // The text form, in memory only (the file has no path).
  KCORE::INI_FILE text;
  if (!layout.WriteText(text)) __builtin_trap();
  text.SetModified(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  const uint8_t form = data[0] % 3;
  if (form == 2) {
    VIEWPORT_LAYOUT layout(VIEWPORT_LAYOUT::GetClassDescriptor(), nullptr);
    VYN::FUZZ::DecodeStoredImage(layout, VIEWPORT_LAYOUT::CLASS_ID, bytes);
    // Every record decoded takes a 4-byte slot and 20 bytes of the input.
    if (static_cast<size_t>(layout.GetViewportCount()) * 4 > bytes.size()) __builtin_trap();
    CheckLayout(layout, 0);
    return 0;
  }
  const int32_t version = 1 + form;
  VIEWPORT_LAYOUT layout(VIEWPORT_LAYOUT::GetClassDescriptor(), nullptr);
  // One record already there: a chunk's main index may name it.
  layout.AddViewport({0.0f, 0.0f, 1.0f, 1.0f, false});
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  layout.ReadChunk(stream, version);
  const size_t added = static_cast<size_t>(layout.GetViewportCount()) - 1;
  if (added * (version == 2 ? 17 : 16) > bytes.size()) __builtin_trap();
  if (stream.GetPos() > static_cast<int32_t>(bytes.size())) __builtin_trap();
  CheckLayout(layout, 0);
  return 0;
}
