#pragma once
// The engine's 128-bit globally unique identifier.
//
// Text form: 36 characters, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
// of data1, data2, data3 and the eight bytes of data4 (no braces).
// Stream form: 16 bytes, data1 (32 bits), data2 and data3 (16 bits each),
// then data4[0] to data4[7], each value least significant byte first.
//
// A GUID has no constructor that sets a value: call Clear after creating one.
// New GUIDs are random (version 4) identifiers drawn from the operating
// system's random source.

#include <cstdint>

namespace VYN {

class VYN_STRING;
namespace KCORE {
class IO_STREAM;
}

class GUID {
 public:
  static constexpr int32_t TEXT_LENGTH = 36;

  // Fills n bytes with random bytes; answers false when it cannot.
  using RANDOM_SOURCE = bool (*)(void* bytes, int32_t n);

  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];

  // All sixteen bytes 0.
  void Clear();
  // True when any of the sixteen bytes is not 0.
  bool IsSet() const;

  bool operator==(const GUID& other) const;
  bool operator!=(const GUID& other) const { return !(*this == other); }
  // Copies all sixteen bytes; nothing when other is this GUID.
  void Assign(const GUID& other);

  // data1 = w0; data2, data3 = upper and lower halves of w1; data4[0..3] the
  // bytes of w2 and data4[4..7] the bytes of w3, most significant first.
  void Set(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
  // The exact inverse of Set.
  void GetWords(uint32_t* w0, uint32_t* w1, uint32_t* w2, uint32_t* w3) const;
  void SetParts(uint32_t part1, uint16_t part2, uint16_t part3, const uint8_t part4[8]);

  VYN_STRING ToString() const;
  // Reads the text form (hexadecimal digits of either case) from the first
  // 36 characters of text. Anything else is refused: false, with the GUID
  // left as it was.
  bool FromString(const char* text);
  bool FromString(const VYN_STRING& text);
  // True only for exactly 36 characters in the text form, digits and
  // upper-case letters A to F.
  static bool IsValidText(const char* text);

  void Write(KCORE::IO_STREAM& stream) const;
  // False, with the GUID left as it was, when fewer than 16 bytes remain.
  bool Read(KCORE::IO_STREAM& stream);

  // out becomes a new GUID. When the system cannot give random bytes the
  // failure is reported, out stays cleared and the answer is false.
  static bool Create(GUID& out);
  // This GUID becomes a new one (Create).
  bool Generate();

  // The random source of Create (the operating system's when null).
  static void SetRandomSource(RANDOM_SOURCE source);
};

static_assert(sizeof(GUID) == 16);

}  // namespace VYN
