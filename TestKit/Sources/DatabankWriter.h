#pragma once
// Lays out databank data for tests, fuzz seeds and benchmarks: the header,
// the object and dependency tables, the object images, the relocation chain
// (short slots where the distances allow, the long table otherwise or on
// request) and, for each raw dependency, its data with the patches that
// point the databank's slots into its payload. The result is padded to the
// 512 bytes a databank has at least.
//
// Images come as bytes, or from a live object through its class's
// registered stored-image layout: pointer members to live objects made known
// with MapLive become relocations, raw-data members made known with MapRaw
// become raw patches.
//
// SAMPLE_IMAGE_OBJECT is a small class that comes both from images and from
// stored chunks, with a pointer to another object, a pointer into its own
// image, a raw-data pointer, a reference and a PollLoad that can keep the
// databank waiting; SAMPLE_IMAGE_CLASS registers it under a class id.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN {
struct IDX_ID;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
}  // namespace VYN

namespace VYN::TEST {

class FAKE_DATABASE;

class DATABANK_WRITER {
 public:
  static constexpr int32_t DATA_BANK_CLASS = 7;
  static constexpr int32_t RAW_CLASS = 10;

  // ---- objects, in entry order; each answers the object's index ----
  int32_t AddImage(int32_t classId, int32_t objectId, std::vector<uint8_t> image);
  // The image of the live object through the layout registered for the
  // class (-1 when there is none).
  int32_t AddObject(int32_t classId, int32_t objectId, const void* live);
  std::vector<uint8_t>& Image(int32_t object) { return m_objects[static_cast<size_t>(object)].image; }
  void SetWord(int32_t object, uint32_t offset, uint32_t value);
  // The slot at slotOffset of object `from` will point at byte targetOffset
  // of object `to`; forceLong puts it in the long table.
  void AddPointer(int32_t from, uint32_t slotOffset, int32_t to, uint32_t targetOffset = 0, bool forceLong = false);
  // For AddObject: a live address stands for byte offset of object.
  void MapLive(const void* live, int32_t object, uint32_t offset = 0);

  // ---- raw dependencies; each answers the dependency's index ----
  int32_t AddRawDependency(int32_t objectId, std::vector<uint8_t> payload, int32_t bufferKind = 0);
  // The slot at slotOffset of the object will hold the address of byte
  // payloadOffset of the raw dependency's payload.
  void AddRawPatch(int32_t raw, int32_t object, uint32_t slotOffset, uint32_t payloadOffset);
  // For AddObject: a live address stands for that payload byte.
  void MapRaw(const void* live, int32_t raw, uint32_t payloadOffset);
  void SetRawGap(int32_t raw, int32_t gap) { m_raws[static_cast<size_t>(raw)].gap = gap; }
  // A dependency entry with any class id (for refusal tests).
  void SetDependencyClass(int32_t raw, int32_t classId) { m_raws[static_cast<size_t>(raw)].classId = classId; }

  // ---- header ----
  void SetMode(int32_t mode) { m_mode = mode; }
  void SetVersion(int32_t version) { m_version = version; }
  // Padding target (512 by default; 0 for none).
  void SetMinimumSize(int32_t size) { m_minimumSize = size; }

  // ---- results ----
  // Aborts for more than 32767 objects or dependencies (the counts are
  // signed 16-bit).
  std::vector<uint8_t> Build() const;
  std::vector<uint8_t> BuildRaw(int32_t raw) const;
  int32_t GetObjectCount() const { return static_cast<int32_t>(m_objects.size()); }
  int32_t GetRawCount() const { return static_cast<int32_t>(m_raws.size()); }
  int32_t GetRawObjectId(int32_t raw) const { return m_raws[static_cast<size_t>(raw)].objectId; }
  // Where the image of the object lies in the built data.
  int32_t GetImageOffset(int32_t object) const;
  // Entries of the long relocation table.
  int32_t GetLongRelocationCount() const;
  // Stores the databank (class 7) and every raw dependency (class 10) in
  // the database; answers the databank's catalogue entry.
  IDX_ID* StoreIn(FAKE_DATABASE& database, int32_t databankId) const;

 private:
  struct OBJECT {
    int32_t classId;
    int32_t objectId;
    std::vector<uint8_t> image;
  };
  struct POINTER {
    int32_t from;
    uint32_t slotOffset;
    int32_t to;
    uint32_t targetOffset;
    bool forceLong;
  };
  struct PATCH {
    int32_t object;
    uint32_t slotOffset;
    uint32_t payloadOffset;
  };
  struct RAW {
    int32_t objectId;
    int32_t classId;
    int32_t bufferKind;
    int32_t gap = 0;
    std::vector<uint8_t> payload;
    std::vector<PATCH> patches;
  };
  struct SLOT {
    int64_t slot;
    int64_t target;
    bool forceLong;
  };
  struct PLAN {
    int32_t tablesEnd = 0;
    int32_t imagesStart = 0;
    int32_t size = 0;
    std::vector<int32_t> imageOffsets;
    std::vector<SLOT> slots;  // by position; images from offset 0
    std::vector<bool> longForm;
    int32_t longCount = 0;
  };
  PLAN Plan() const;

  std::vector<OBJECT> m_objects;
  std::vector<POINTER> m_pointers;
  std::vector<RAW> m_raws;
  std::map<const void*, std::pair<int32_t, uint32_t>> m_liveMap;
  std::map<const void*, std::pair<int32_t, uint32_t>> m_rawMap;
  int32_t m_mode = 0;
  int32_t m_version = 88;
  int32_t m_minimumSize = 512;
};

// ---- the sample class ----

class SAMPLE_IMAGE_OBJECT : public KCOM::COMMUNICATOR {
 public:
  // The image: the communicator header, then these fields.
  static constexpr uint32_t VALUE_OFFSET = 20;
  static constexpr uint32_t LINK_OFFSET = 24;
  static constexpr uint32_t DATA_OFFSET = 28;
  static constexpr uint32_t DATA_COUNT_OFFSET = 32;
  static constexpr uint32_t RAW_OFFSET = 36;
  static constexpr uint32_t REFERENCE_OFFSET = 40;
  static constexpr uint32_t POLLS_OFFSET = 44;
  static constexpr uint32_t LOAD_REFERENCE_OFFSET = 48;
  static constexpr uint32_t IMAGE_SIZE = 52;

  // What the objects go through, in order: 'I' references instanciated,
  // 'R' references released, 'D' destroyed.
  struct EVENT {
    char kind;
    int32_t objectId;
    bool operator==(const EVENT&) const = default;
  };
  static std::vector<EVENT>& Events();
  // Whether binding reads the first byte of the raw data (tests know their
  // data; arbitrary data may point the member at the end of its payload,
  // which is an empty member).
  static bool& ReadsRawByte();

  SAMPLE_IMAGE_OBJECT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SAMPLE_IMAGE_OBJECT() override;

  void InstanciateReferences(int32_t mode) override;
  void ReleaseReferences() override;
  // False (counting down) while pollsLeft is above 0.
  bool PollLoad() override;
  // Most polls an object answers false to (a fuzzed image may ask for
  // billions); unlimited (-1) by default.
  static int32_t& PollLimit();

  // An image of the fields (pointers left 0), followed by extra bytes.
  static std::vector<uint8_t> MakeImage(int32_t value, uint32_t packedReference = 0, int32_t pollsLeft = 0,
                                        int32_t dataCount = 0, const std::vector<uint8_t>& extra = {},
                                        int32_t loadReference = 0);
  // Stored chunks ("SAMPLE" version 1: the value) for object reads.
  static std::vector<uint8_t> MakeChunks(int32_t value);

  int32_t value = 0;
  SAMPLE_IMAGE_OBJECT* link = nullptr;
  const int32_t* data = nullptr;
  int32_t dataCount = 0;
  const uint8_t* raw = nullptr;
  COM_INSTANCE reference;
  int32_t pollsLeft = 0;
  // When set, InstanciateReferences loads the referenced object at once.
  int32_t loadReference = 0;
  // Taken while the databank binds the object: the first payload byte (the
  // raw data is let go afterwards) and the mode word.
  int32_t firstRawByte = -1;
  int32_t mode = -1;
  bool recordEvents = true;
};

// Empties a class's table: instances not owned by a databank are destroyed,
// records no reference names are freed, the others are left to their last
// release (which frees them).
void DropClassHandles(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor);

// Registers SAMPLE_IMAGE_OBJECT under a class id: its descriptor (with the
// "SAMPLE" chunk reader and writer), its stored-image layout and the release
// order the databank consults. The destructor frees the handles left in the
// class's table and unregisters everything.
class SAMPLE_IMAGE_CLASS {
 public:
  // A partition class (streamed objects) when partition is set.
  explicit SAMPLE_IMAGE_CLASS(int32_t classId, uint8_t releaseOrder = 0, bool partition = false);
  ~SAMPLE_IMAGE_CLASS();
  SAMPLE_IMAGE_CLASS(const SAMPLE_IMAGE_CLASS&) = delete;
  SAMPLE_IMAGE_CLASS& operator=(const SAMPLE_IMAGE_CLASS&) = delete;

  KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor() const { return m_descriptor.get(); }
  const KCORE::IMAGE_LAYOUT& GetLayout() const { return m_layout; }
  // Frees every handle of the class's table (instances not owned by a
  // databank are destroyed).
  void DropHandles();

 private:
  std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> m_descriptor;
  KCORE::IMAGE_LAYOUT m_layout;
};

}  // namespace VYN::TEST
