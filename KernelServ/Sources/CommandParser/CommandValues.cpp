/*
 * Turns the text of one command value into its raw bytes and back, choosing the conversion by
 * class id. When parsing, a length-checked item goes through the scanner into zeroed local
 * numbers, which are copied to the caller's block only on success. When printing, the bytes are
 * copied into locals and appended to a std::string that is handed to the VYN_STRING at the end.
 * The list functions step through memory by GetCommandValueSize, so its sizes have to agree with
 * the copies made in ParseCommandValue. Type ids take a separate path through the TYPE_MANAGER,
 * and no state is kept between calls.
 */
#include "KernelServ/Sources/CommandParser/CommandValues.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KSERV {

namespace {

using namespace KCOM;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A scanner over one item with the conversions of "%d" and "%f": leading
// blanks skipped, an optional sign, then the number. Locale-independent.
class SCANNER {
 public:
  // Keeps pointers into the caller's text, which must be null-terminated and must outlive the
  // scanner.
  explicit SCANNER(const char* text) : m_text(text), m_end(text + std::strlen(text)) {}

  // True when only blanks are left.
  bool AtEnd() {
    SkipBlanks();
    return m_text == m_end;
  }

  // Answers false when nothing could be converted; value is then left.
  bool Int(int32_t& value) {
    SkipBlanks();
    const char* start = m_text;
    // The sign is taken by hand because std::from_chars refuses a leading plus and, for an
    // unsigned target, a minus as well. "+-5" therefore finds no digits and fails.
    bool negative = false;
    if (start < m_end && (*start == '+' || *start == '-')) {
      negative = *start == '-';
      ++start;
    }
    // Read as 64 bits unsigned so that 0x80000000, the magnitude of the lowest int32, can be held
    // before the sign is applied.
    uint64_t magnitude = 0;
    auto [next, error] = std::from_chars(start, m_end, magnitude);
    // Only blanks have been skipped in m_text at this point; a sign without digits is not
    // consumed.
    if (next == start) return false;
    m_text = next;
    // Out-of-range numbers stop at the nearest representable value.
    if (error == std::errc::result_out_of_range || magnitude > 0x80000000ull) magnitude = 0x80000000ull;
    // After the cap above, "-3000000000" gives -2147483648 and "3000000000" gives 2147483647.
    if (negative) {
      // Negated in 64 bits, since 0x80000000 has no positive int32 counterpart.
      value = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    } else {
      value = magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(magnitude);
    }
    return true;
  }

  bool Float(float& value) {
    SkipBlanks();
    const char* start = m_text;
    // std::from_chars refuses a plus but does accept a minus for floating types. That is why a
    // second sign is tested below: "+-1" would otherwise read as a number.
    bool negative = false;
    if (start < m_end && (*start == '+' || *start == '-')) {
      negative = *start == '-';
      ++start;
    }
    // A second sign is not a number.
    if (start < m_end && (*start == '+' || *start == '-')) return false;
    float parsed = 0.0f;
    // The general format takes plain and exponent notation, so "1e3" reads as 1000.
    auto [next, error] = std::from_chars(start, m_end, parsed, std::chars_format::general);
    if (next == start) return false;
    // On a range error from_chars leaves parsed as it was and does not say which end of the range
    // was passed, so the result is set here.
    if (error == std::errc::result_out_of_range) {
      // Too large reads as infinity, too small as zero, as the C library does.
      const bool huge = TooLarge(start, next);
      parsed = huge ? HUGE_VALF : 0.0f;
    }
    m_text = next;
    // The sign goes on last, so it also reaches an infinity or a zero chosen above.
    value = negative ? -parsed : parsed;
    return true;
  }

 private:
  void SkipBlanks() {
    while (m_text < m_end && IsBlank(*m_text)) ++m_text;
  }
  // Whether an out-of-range decimal text is beyond the largest float (rather
  // than below the smallest).
  static bool TooLarge(const char* start, const char* end) {
    double d = 0.0;
    std::from_chars(start, end, d, std::chars_format::general);
    return std::fabs(d) > 1.0;
  }

  const char* m_text;
  const char* m_end;
};

// The conversions of the C library's scan: each conversion that finds no
// number ends the scan, and what was not converted keeps its value. The
// item fails only when it holds no input at all.
bool ScanFloats(const char* text, float* values, int32_t count) {
  SCANNER scanner(text);
  if (scanner.AtEnd()) return false;
  // With count 3, "1 2 x" fills the first two values, leaves the third as the caller set it and
  // still answers true.
  for (int32_t i = 0; i < count; ++i)
    if (!scanner.Float(values[i])) break;
  return true;
}

// Works like ScanFloats with whole numbers. "1.5 2" stops at the point: the first value is 1, the
// next conversion finds ".5" and ends the scan.
bool ScanInts(const char* text, int32_t* values, int32_t count) {
  SCANNER scanner(text);
  if (scanner.AtEnd()) return false;
  for (int32_t i = 0; i < count; ++i)
    if (!scanner.Int(values[i])) break;
  return true;
}

void AppendFloat(std::string& out, float value) {
  // The largest float has 39 digits before the point; with a sign, the point and six decimals that
  // makes 47 characters.
  char buffer[64];
  // Not-a-number and infinity are spelled out here so that their text does not depend on the
  // library. The sign of a NaN needs signbit, because every ordering comparison with a NaN is
  // false.
  if (std::isnan(value)) {
    out += std::signbit(value) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // "%f": fixed notation with six decimals, whatever the locale.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                    std::chars_format::fixed, 6);
  if (error != std::errc()) return;
  out.append(buffer, end);
}

void AppendInt(std::string& out, int32_t value) {
  // The longest int32, -2147483648, takes 11 characters.
  char buffer[16];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  if (error == std::errc()) out.append(buffer, end);
}

void AppendFloats(std::string& out, const float* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    AppendFloat(out, values[i]);
  }
}

// Compares the whole item exactly: unlike the numeric types, surrounding blanks are not skipped,
// and a spelling such as "True" is refused.
bool ParseBool(const char* text, uint8_t& value) {
  static constexpr const char* kTrue[] = {"1", "true", "TRUE", "on", "ON"};
  static constexpr const char* kFalse[] = {"0", "false", "FALSE", "off", "OFF"};
  for (const char* word : kTrue)
    if (std::strcmp(text, word) == 0) {
      value = 1;
      return true;
    }
  for (const char* word : kFalse)
    if (std::strcmp(text, word) == 0) {
      value = 0;
      return true;
    }
  return false;
}

void ToText(const std::string& text, VYN_STRING& out) {
  out.Assign(text.data(), static_cast<int32_t>(text.size()));
}

// Appends to out without clearing it, which lets the list printer build its text in one string.
// Values are read with memcpy, so they need no particular alignment.
void PrintInto(int32_t classId, const void* value, std::string& out) {
  switch (classId) {
    case CLASS_ID_BOOL_TYPE: {
      uint8_t flag;
      std::memcpy(&flag, value, 1);
      out += flag != 0 ? "true" : "false";
      return;
    }
    case CLASS_ID_INT_TYPE: {
      int32_t number;
      std::memcpy(&number, value, 4);
      AppendInt(out, number);
      return;
    }
    case CLASS_ID_FLOAT_TYPE: {
      float number;
      std::memcpy(&number, value, 4);
      AppendFloat(out, number);
      return;
    }
    case CLASS_ID_POINT3D_TYPE:
    case CLASS_ID_VECTOR_TYPE:
    case CLASS_ID_ANGLE3D_TYPE: {
      // Only three floats are read, so the unused last four bytes of a Point3D or Vector never
      // show up in the text.
      float numbers[3];
      std::memcpy(numbers, value, sizeof(numbers));
      AppendFloats(out, numbers, 3);
      return;
    }
    case CLASS_ID_POINT2D_TYPE: {
      float numbers[2];
      std::memcpy(numbers, value, sizeof(numbers));
      AppendFloats(out, numbers, 2);
      return;
    }
    case CLASS_ID_COLOR_TYPE: {
      uint32_t packed;
      std::memcpy(&packed, value, 4);
      // Highest byte first: 0xFF804020 prints as "255 128 64 32".
      const int32_t parts[4] = {static_cast<int32_t>(packed >> 24), static_cast<int32_t>((packed >> 16) & 0xFF),
                                static_cast<int32_t>((packed >> 8) & 0xFF), static_cast<int32_t>(packed & 0xFF)};
      for (int32_t i = 0; i < 4; ++i) {
        if (i > 0) out += ' ';
        AppendInt(out, parts[i]);
      }
      return;
    }
    case CLASS_ID_QUATERNION_TYPE: {
      float stored[4];
      std::memcpy(stored, value, sizeof(stored));
      // Stored x, y, z, w; written w x y z.
      const float text[4] = {stored[3], stored[0], stored[1], stored[2]};
      AppendFloats(out, text, 4);
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Serves both as the stride of value lists and as the test for a text form. Point3D and Vector
// take 16 bytes although only three numbers are written as text.
int32_t GetCommandValueSize(int32_t classId) {
  switch (classId) {
    case CLASS_ID_BOOL_TYPE: return 1;
    case CLASS_ID_INT_TYPE:
    case CLASS_ID_FLOAT_TYPE:
    case CLASS_ID_COLOR_TYPE: return 4;
    case CLASS_ID_POINT2D_TYPE: return 8;
    case CLASS_ID_ANGLE3D_TYPE: return 12;
    case CLASS_ID_POINT3D_TYPE:
    case CLASS_ID_VECTOR_TYPE:
    case CLASS_ID_QUATERNION_TYPE: return 16;
    default: return 0;
  }
}

bool HasCommandTextForm(int32_t classId) { return GetCommandValueSize(classId) > 0; }

// Each case fills zeroed locals and copies them out only once the scan has succeeded. That keeps
// out untouched on failure and makes missing trailing numbers 0. The caller provides room for
// GetCommandValueSize bytes.
bool ParseCommandValue(int32_t classId, const char* text, void* out) {
  if (text == nullptr || out == nullptr) return false;
  if (std::strlen(text) > static_cast<size_t>(COMMAND_ITEM_MAX)) return false;
  switch (classId) {
    case CLASS_ID_BOOL_TYPE: {
      uint8_t flag = 0;
      if (!ParseBool(text, flag)) return false;
      std::memcpy(out, &flag, 1);
      return true;
    }
    case CLASS_ID_INT_TYPE: {
      int32_t number = 0;
      // The scan fails only for a blank item, so a word such as "abc" is accepted here and stores
      // 0.
      if (!ScanInts(text, &number, 1)) return false;
      std::memcpy(out, &number, 4);
      return true;
    }
    case CLASS_ID_FLOAT_TYPE: {
      float number = 0.0f;
      if (!ScanFloats(text, &number, 1)) return false;
      std::memcpy(out, &number, 4);
      return true;
    }
    case CLASS_ID_POINT3D_TYPE:
    case CLASS_ID_VECTOR_TYPE: {
      // The fourth element is never scanned; it keeps the unused bytes of the stored value at 0.
      float numbers[4] = {};
      if (!ScanFloats(text, numbers, 3)) return false;
      std::memcpy(out, numbers, 16);
      return true;
    }
    case CLASS_ID_ANGLE3D_TYPE: {
      float numbers[3] = {};
      if (!ScanFloats(text, numbers, 3)) return false;
      std::memcpy(out, numbers, 12);
      return true;
    }
    case CLASS_ID_POINT2D_TYPE: {
      float numbers[2] = {};
      if (!ScanFloats(text, numbers, 2)) return false;
      std::memcpy(out, numbers, 8);
      return true;
    }
    case CLASS_ID_COLOR_TYPE: {
      // "255 128 64 32" packs to 0xFF804020. A channel of 256 becomes 0 and one of -1 becomes 255.
      int32_t parts[4] = {};
      if (!ScanInts(text, parts, 4)) return false;
      // Each channel keeps its low byte.
      const uint32_t packed = (static_cast<uint32_t>(parts[0] & 0xFF) << 24) |
                              (static_cast<uint32_t>(parts[1] & 0xFF) << 16) |
                              (static_cast<uint32_t>(parts[2] & 0xFF) << 8) | static_cast<uint32_t>(parts[3] & 0xFF);
      std::memcpy(out, &packed, 4);
      return true;
    }
    case CLASS_ID_QUATERNION_TYPE: {
      float numbers[4] = {};
      if (!ScanFloats(text, numbers, 4)) return false;
      // The text starts with w while storage ends with it: "1 0 0 0" is stored as 0, 0, 0, 1.
      // PrintInto applies the reverse order.
      const float stored[4] = {numbers[1], numbers[2], numbers[3], numbers[0]};
      std::memcpy(out, stored, 16);
      return true;
    }
    default:
      return false;
  }
}

bool ParseCommandValueList(int32_t classId, const char* text, std::vector<uint8_t>& out) {
  const int32_t size = GetCommandValueSize(classId);
  if (text == nullptr || size == 0) return false;
  // Values are gathered here first, so a bad item late in the list leaves out without the earlier
  // ones.
  std::vector<uint8_t> values;
  const char* item = text;
  // For an int, "1|2" yields 8 bytes. A leading, doubled or trailing bar makes an empty item,
  // which no type accepts, so the whole list is refused.
  for (;;) {
    const char* bar = std::strchr(item, '|');
    const size_t length = bar != nullptr ? static_cast<size_t>(bar - item) : std::strlen(item);
    // Has to come before the copy: the buffer holds COMMAND_ITEM_MAX characters and the
    // terminator.
    if (length > static_cast<size_t>(COMMAND_ITEM_MAX)) return false;
    char buffer[COMMAND_ITEM_MAX + 1];
    std::memcpy(buffer, item, length);
    buffer[length] = '\0';
    // 16 bytes is the largest size in GetCommandValueSize; only the first size bytes are appended.
    uint8_t value[16] = {};
    if (!ParseCommandValue(classId, buffer, value)) return false;
    values.insert(values.end(), value, value + size);
    if (bar == nullptr) break;
    item = bar + 1;
  }
  out.insert(out.end(), values.begin(), values.end());
  return true;
}

void PrintCommandValue(int32_t classId, const void* value, VYN_STRING& out) {
  std::string text;
  // A null value prints as the empty text, like a type without a text form.
  if (value != nullptr) PrintInto(classId, value, text);
  ToText(text, out);
}

void PrintCommandValueList(int32_t classId, const void* values, int32_t count, VYN_STRING& out) {
  std::string text;
  const int32_t size = GetCommandValueSize(classId);
  // A count of 0 or less gives the empty text. The separators are written even when no value can
  // be printed, so three values of an unknown type give ", , ".
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    if (values != nullptr && size > 0) PrintInto(classId, static_cast<const uint8_t*>(values) + i * size, text);
  }
  ToText(text, out);
}

bool ParseCommandId(const char* text, int32_t* id) {
  if (text == nullptr || id == nullptr || std::strlen(text) > static_cast<size_t>(COMMAND_ITEM_MAX)) return false;
  // The item without its surrounding blanks.
  const char* start = text;
  while (IsBlank(*start)) ++start;
  const char* end = start + std::strlen(start);
  while (end > start && IsBlank(end[-1])) --end;
  if (start == end) return false;
  // Copied because the name lookup needs a terminator right after the trimmed item.
  const std::string item(start, end);
  TYPE_MANAGER* types = TYPE_MANAGER::Instance();
  // The name is tried first and 0 counts as not found, so a type whose name looks like a number
  // wins over the id of that number.
  int32_t found = types->GetTypeIdByName(item.c_str());
  if (found == 0) {
    int32_t number = 0;
    // The number must span the whole item and belong to a known type: "12x" and "+12" are refused,
    // while a negative id is read.
    auto [next, error] = std::from_chars(item.data(), item.data() + item.size(), number);
    if (error == std::errc() && next == item.data() + item.size() && types->FindTypeById(number) != nullptr)
      found = number;
  }
  if (found == 0) {
    ReportFailure(nullptr);
    return false;
  }
  *id = found;
  return true;
}

void PrintCommandId(int32_t id, VYN_STRING& out) {
  char name[TYPE_MANAGER::COMMAND_NAME_SIZE];
  TYPE_MANAGER::Instance()->GetCommandName(id, name);
  out = name;
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
