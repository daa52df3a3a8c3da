#pragma once
// Text forms of the values that command lines pass to methods: one parser
// and one printer per value type, each for one item or for a list.
//
// | type (class id)            | one item             | stored as                        |
// | bool (-101)                | 1 true TRUE on ON / 0 false FALSE off OFF | 1 byte      |
// | int (-104)                 | "%d"                 | int32                            |
// | float (-103)               | "%f"                 | float32                          |
// | Point3D (-205), Vector (-208) | "%f %f %f"        | 3 float32 + 4 unused bytes       |
// | Angle3D (-201)             | "%f %f %f"           | 3 float32                        |
// | Point2D (-204)             | "%f %f"              | 2 float32                        |
// | Color (-202)               | "%d %d %d %d" a r g b| packed ARGB, blue lowest         |
// | Quaternion (-206)          | "%f %f %f %f" w x y z| x, y, z, w (the first stored last)|
//
// An item parses unless it holds no input at all (empty or blank); numbers
// missing at the end of a vector keep 0, and a number that does not start
// with a digit reads as 0. Items of more than ITEM_MAX characters are
// refused. A list is items separated by '|' when parsed and joined by ", "
// when printed. Numbers are read and written the same way whatever the
// process's locale. The string type is passed as text by the command parser
// itself and has no byte form here.

#include <cstdint>
#include <vector>

namespace VYN {
class VYN_STRING;
}

namespace VYN::KSERV {

constexpr int32_t COMMAND_ITEM_MAX = 127;

// Bytes one value of the type takes in an argument block; 0 for a type
// without a text form.
int32_t GetCommandValueSize(int32_t classId);
bool HasCommandTextForm(int32_t classId);

// One item into out (GetCommandValueSize bytes). False, out untouched, when
// the item does not parse or the type has no text form.
bool ParseCommandValue(int32_t classId, const char* text, void* out);
// Items separated by '|', each appended to out; false (out as it was) when
// one of them does not parse.
bool ParseCommandValueList(int32_t classId, const char* text, std::vector<uint8_t>& out);

// One value as text (replacing out); a type without a text form prints as
// the empty text.
void PrintCommandValue(int32_t classId, const void* value, VYN_STRING& out);
// count values stored back to back, joined by ", ".
void PrintCommandValueList(int32_t classId, const void* values, int32_t count, VYN_STRING& out);

// The command-id values: a type name that the TYPE_MANAGER knows, or a type
// id it knows written "%d"; stored as the int32 id, printed as the name. An
// unknown name or number is reported (a failure report without text) and
// does not parse.
bool ParseCommandId(const char* text, int32_t* id);
void PrintCommandId(int32_t id, VYN_STRING& out);

}  // namespace VYN::KSERV
