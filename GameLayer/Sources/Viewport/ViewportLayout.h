#pragma once
// SINT::VIEWPORT_LAYOUT (class id 4074): how the screen is divided into
// viewports, as plain data. An ordered list of rectangles (VIEWPORT_INFO,
// fractions of the screen, the first drawn first), each marked as a
// background viewport or not, and the index of the main viewport (-1: none).
// A script viewport list builds one script viewport per record when it
// applies a layout, and captures its viewports into a new layout.
//
// Layouts come from "VLAY_CHK" chunks (versions 1 and 2), from the list's
// presets and captures, and from databank images (the records are a vector
// of pointers to 20-byte records). WriteText gives the ini-style text form.
//
// A main index that is not below the number of records is refused with a
// warning naming the layout and the index, from whatever source (a chunk, an
// assignment, SetMainViewportIndex): the index keeps its value. A chunk whose
// record count passes the chunk's end is refused whole, warned. No script
// methods. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class INI_FILE;
class IMAGE_DECODE_CONTEXT;
class IMAGE_ENCODE_CONTEXT;
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace SINT {

// One viewport of a layout: left, top, width and height as fractions of the
// screen (0 to 1, origin top left) and the background flag.
struct VIEWPORT_INFO {
  float left = 0.0f;
  float top = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool background = false;

  bool operator==(const VIEWPORT_INFO&) const = default;
};

class VIEWPORT_LAYOUT : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4074;
  // Stored image: the communicator header, the records {begin, end,
  // capacity} of a vector of pointers, the main index, the name string.
  static constexpr uint32_t VIEWPORTS_OFFSET = 20;
  static constexpr uint32_t MAIN_INDEX_OFFSET = 32;
  static constexpr uint32_t NAME_OFFSET = 36;
  static constexpr uint32_t IMAGE_SIZE = 48;
  // One stored record: four floats and the background byte, padded.
  static constexpr uint32_t INFO_IMAGE_SIZE = 20;

  VIEWPORT_LAYOUT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // A layout without a handle holding a copy of the other's records, main
  // index and name.
  VIEWPORT_LAYOUT(const VIEWPORT_LAYOUT& other);
  VIEWPORT_LAYOUT& operator=(const VIEWPORT_LAYOUT& other);
  ~VIEWPORT_LAYOUT() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The layout a reference names (loaded when needed); null for an empty
  // reference or another class.
  static VIEWPORT_LAYOUT* From(const COM_INSTANCE& reference);
  // A new run-time layout (no database given: the dynamic database).
  static COM_INSTANCE Create();

  // Main index 0, the records dropped, then a copy of each of the other's
  // records in order, the other's main index through the check of
  // SetMainViewportIndex, and its name. Nothing for the layout itself.
  void Assign(const VIEWPORT_LAYOUT& other);
  // Main index 0, no record.
  void Clear();
  void AddViewport(const VIEWPORT_INFO& info);
  // Erases the record at the index (later ones move down); an index outside
  // the list is warned and changes nothing.
  void RemoveViewport(int32_t index);
  int32_t GetViewportCount() const { return static_cast<int32_t>(m_viewports.size()); }
  // The record at the index; null (warned) for an index outside the list.
  const VIEWPORT_INFO* GetViewport(int32_t index) const;
  int32_t GetMainViewportIndex() const { return m_mainIndex; }
  // Any index below the count, negative ones included; a larger one is
  // refused (warned) and the main index stays. False when refused.
  bool SetMainViewportIndex(int32_t index);
  VYN_STRING GetName() const { return m_name; }

  // The text form through the ini file: cleared and its file created, then
  // [IDENTIFICATION] ClassGUID, [VIEWPORTS_INFOS] ViewportsNumber and
  // MainViewportIndex, and one [VIEWPORTn] section per record (Left, Top,
  // Width, Height, BackgroundViewport). Always true.
  bool WriteText(KCORE::INI_FILE& file) const;

  // "VLAY_CHK": version 1 {count, count x (left, top, width, height), main
  // index}; version 2 adds the background byte (true only when it is 1)
  // after each rectangle. Records are appended.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // The stored records, and the stored main index taken through the check.
  static void DecodeRecords(void* live, const uint8_t* source, uint32_t width, KCORE::IMAGE_DECODE_CONTEXT* context);
  static void EncodeRecords(const void* live, uint8_t* destination, uint32_t width,
                            KCORE::IMAGE_ENCODE_CONTEXT* context);
  static void DecodeMainIndex(void* live, const uint8_t* source, uint32_t width, KCORE::IMAGE_DECODE_CONTEXT* context);
  static void EncodeMainIndex(const void* live, uint8_t* destination, uint32_t width,
                              KCORE::IMAGE_ENCODE_CONTEXT* context);

  std::vector<VIEWPORT_INFO> m_viewports;
  int32_t m_mainIndex = 0;
  VYN_STRING m_name;
};

}  // namespace SINT
}  // namespace VYN
