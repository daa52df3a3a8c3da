#pragma once
// The localisation override file "override.txt": a little-endian UTF-16 text
// beside the game whose lines "CODE KEY TEXT" replace single texts of the
// localisation containers without rebuilding the data.
//
// Parsing: leading byte-order marks (U+FEFF, any number) are skipped; each
// entry is the units up to the next space (the code), up to the next space
// (the key) and up to the next line feed (the text). Separators are whole
// 16-bit units; nothing else is special (a CR before the LF stays in the
// text). A field that reaches the end of the data ends the entry and the
// file. Codes and keys keep the low byte of every unit.
//
// The data is process-wide and loaded once, by the first lookup that finds
// the file; while the file is missing every lookup looks for it again. A
// file that cannot be read, is not a regular file or is longer than
// LOCALIZATION_OVERRIDE_MAX_BYTES is warned once, naming it (and its size),
// and replaces no text. Main thread only.

#include <cstddef>
#include <cstdint>

namespace VYN {

class VYN_STRING;
class VYN_STRING_UNICODE;

constexpr const char* LOCALIZATION_OVERRIDE_FILE = "override.txt";
// The longest override file read: 8 million characters, far more than a
// game's texts, far less than the engine's heap can give at once.
constexpr int64_t LOCALIZATION_OVERRIDE_MAX_BYTES = 16 << 20;

// Reads "override.txt" from the current folder; nothing when it is missing.
void LoadLocalizationOverrides();
// Replaces the override data with the entries of the bytes and marks it read
// (the file reader and the fuzz target use it).
void ParseLocalizationOverrides(const uint8_t* bytes, size_t size);
// Forgets the data and the marker (tests).
void ResetLocalizationOverrides();
int32_t GetLocalizationOverrideCount();

// The first entry of the code and key: true and its text in out.
bool FindLocalizationOverride(const VYN_STRING& code, const VYN_STRING& key, VYN_STRING_UNICODE& out);
// As above, the text narrowed to its low bytes and written, cut to fit and
// zero-terminated, into the caller's buffer of size bytes.
bool FindLocalizationOverrideNarrow(const char* code, const char* key, char* buffer, int32_t size);

}  // namespace VYN
