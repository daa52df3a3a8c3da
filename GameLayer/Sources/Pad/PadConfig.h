#pragma once
// SINT::PAD_CONFIG (class id 4035): a joypad remap. An ordered list of
// bindings, each turning one input object of a joypad (input object type
// and number) into another, optionally only for one direction of an axis
// and optionally giving the value a sign. Every pad makes a default one
// when it binds (Pad.h); the game configuration may hold one that every pad
// uses instead; the gameplays remap their pads' events through it too.
//
// Remap walks the bindings in order; the first one whose source matches the
// event (and whose condition matches the value: 0 any value, above 0 only
// values above 0, below 0 only values below 0) gives the event its target
// type and number; with a condition, a sign of the other side negates the
// value (sign 0 keeps it). No match leaves the event as it was. So two
// bindings of opposite conditions split one axis into two objects.
//
// Script methods 16 (AddBinding of four), 17 (ClearBindings), 18 (AddBinding
// of six). A binding index past the end is refused with a warning; below 1
// RemoveBinding erases the first.
//
// Chunk "PAD_CFG" version 1: int32 count, then count x {source type, source
// number, target type, target number}, each appended with condition 0 and
// sign 0 to the bindings already present. A count that the chunk's bytes
// cannot hold is cut to what they hold (warned).
//
// Stored image (32-bit layout): the communicator header (20 bytes), the
// bindings vector at 20 (elements of 24 bytes, the six int32 in field
// order); 32 bytes. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
class COM_INSTANCE;
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
}  // namespace VYN

namespace VYN::SINT {

struct PAD_BINDING {
  int32_t sourceType = 0;
  int32_t sourceNumber = 0;
  int32_t condition = 0;
  int32_t targetType = 0;
  int32_t targetNumber = 0;
  int32_t sign = 0;
  bool operator==(const PAD_BINDING&) const = default;
};
static_assert(sizeof(PAD_BINDING) == 24);

class PAD_CONFIG : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4035;
  static constexpr uint32_t BINDINGS_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 32;
  static constexpr uint32_t BINDING_IMAGE_SIZE = 24;
  // Bytes of one binding in "PAD_CFG".
  static constexpr int32_t CHUNK_BINDING_SIZE = 16;

  enum METHOD : int32_t {
    METHOD_ADD_BINDING = 16,
    METHOD_CLEAR_BINDINGS,
    METHOD_ADD_BINDING_FULL,
  };

  PAD_CONFIG(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PAD_CONFIG() override = default;

  // The configuration a reference names, or null (none, or another class).
  static PAD_CONFIG* From(const COM_INSTANCE& reference);

  // Changes the event in place (see above).
  void Remap(int32_t& type, int32_t& number, int32_t& value) const;

  void AddBinding(int32_t sourceType, int32_t sourceNumber, int32_t targetType, int32_t targetNumber);
  void AddBinding(int32_t sourceType, int32_t sourceNumber, int32_t condition, int32_t targetType,
                  int32_t targetNumber, int32_t sign);
  int32_t GetBindingCount() const { return static_cast<int32_t>(m_bindings.size()); }
  // A copy of binding i; an index outside the list is refused with a
  // warning and gives an empty binding.
  PAD_BINDING GetBinding(int32_t i) const;
  // Erases binding i, or the first one for i below 1; an index at or past
  // the end is refused with a warning.
  void RemoveBinding(int32_t i);
  void ClearBindings() { m_bindings.clear(); }
  const std::vector<PAD_BINDING>& GetBindings() const { return m_bindings; }

  // Script methods 16 to 18.
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // "PAD_CFG" version 1.
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  // The same bytes, for tests and tools (the class registers no writer).
  void WriteChunk(KCORE::IO_STREAM& stream) const;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:

  std::vector<PAD_BINDING> m_bindings;
};

}  // namespace VYN::SINT
