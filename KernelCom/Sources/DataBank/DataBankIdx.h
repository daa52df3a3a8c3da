#pragma once
// A databank index (class id 8): a container whose first child is a
// databank. It keeps the list of the databank's objects that the main big
// file's catalogue knows, and holds the databank's streamed objects (those
// of partition classes) as its children. Loading an index reads its own
// chunks only: its children, the databank among them, are read when they
// are first used.
//
// Chunk "DB_IDX": version 1 an int32 index word; version 2 the index word,
// an int32 count n and n entries {class id, object id, word A, word B}.
//
// Stored image: the container's (52 bytes), the index word at 52 and the
// list pointer at 56; 60 bytes. The list is not taken from an image (it is
// built again by BuildIndex); its word is written as 0.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
class OBJECT_CONTAINER;
namespace KCORE {
class IMAGE_LAYOUT;
}
}

namespace VYN::KCOM {

class COMMUNICATOR_CONTAINER_DESCRIPTOR;

class DATA_BANK_IDX : public COMMUNICATOR_CONTAINER {
 public:
  static constexpr uint32_t INDEX_WORD_OFFSET = 52;
  static constexpr uint32_t OBJECTS_OFFSET = 56;
  static constexpr uint32_t IMAGE_SIZE = 60;

  DATA_BANK_IDX(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Deletes the list.
  ~DATA_BANK_IDX() override;

  // Its children are not read with it.
  void QueueChildrenReadTasks(READ_TASK* parent) override;
  // Rebuilds the list from the databank of the first child (loaded at once
  // when needed): every built object that the main database's big file
  // lists, in entry order; objects of partition classes become children
  // (owned). Nothing happens without children.
  void BuildIndex();

  void SetIndexWord(int32_t word) { m_nIndexWord = word; }
  int32_t GetIndexWord() const { return m_nIndexWord; }
  // Null until a version-2 chunk is read or the list is built.
  OBJECT_CONTAINER* GetObjects() const { return m_pObjects; }
  // The version-2 chunk body.
  void WriteIndex(KCORE::IO_STREAM& stream) const;

  // Chunk readers "DB_IDX" 1 and 2. A count that the chunk cannot hold is
  // reported and leaves the list as it was.
  static void ReadIndexV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadIndexV2(KCORE::IO_STREAM* stream, void* instance);

  static COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  int32_t m_nIndexWord = 0;
  OBJECT_CONTAINER* m_pObjects = nullptr;
};

}  // namespace VYN::KCOM
