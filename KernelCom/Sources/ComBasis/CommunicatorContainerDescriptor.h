#pragma once
// Two descriptor kinds of communicator classes.
//
// COMMUNICATOR_CONTAINER_DESCRIPTOR describes a container class: an
// object-list flag (1 at construction, passed on by the "LOADCONT" readers)
// and a language-filter flag (0 at construction) that makes the "COM_CONT"
// version 2 reader drop children whose name carries a language the big file
// was not built for.
//
// COMMUNICATOR_PARTITION_DESCRIPTOR describes a class whose data is loaded
// by partitions: it selects the databank read path and carries a partition
// flag of the partition classes' own.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::KCOM {

class COMMUNICATOR_CONTAINER_DESCRIPTOR : public COMMUNICATOR_DESCRIPTOR {
 public:
  COMMUNICATOR_CONTAINER_DESCRIPTOR(const VYN_STRING& name, int32_t classId, const char* classGuid,
                                    int32_t instanceSize, INIT_FUNCTION initFunction,
                                    const VYN_STRING& description, CLASS_DESCRIPTOR* parent = nullptr);
  ~COMMUNICATOR_CONTAINER_DESCRIPTOR() override;

  bool IsContainerClass() const override { return true; }

  uint8_t GetFirstFlag() const { return m_objectListFlag; }
  void SetFirstFlag(uint8_t flag) { m_objectListFlag = flag; }
  uint8_t GetSecondFlag() const { return m_languageFilter; }
  void SetSecondFlag(uint8_t flag) { m_languageFilter = flag; }

 private:
  uint8_t m_objectListFlag = 1;
  uint8_t m_languageFilter = 0;
};

class COMMUNICATOR_PARTITION_DESCRIPTOR : public COMMUNICATOR_DESCRIPTOR {
 public:
  COMMUNICATOR_PARTITION_DESCRIPTOR(const VYN_STRING& name, int32_t classId, const char* classGuid,
                                    int32_t instanceSize, INIT_FUNCTION initFunction,
                                    const VYN_STRING& description, CLASS_DESCRIPTOR* parent = nullptr);
  ~COMMUNICATOR_PARTITION_DESCRIPTOR() override;

  bool IsPartitionClass() const override { return true; }

  int32_t GetPartitionFlag() const { return m_partitionFlag; }
  void SetPartitionFlag(int32_t flag) { m_partitionFlag = flag; }

 private:
  int32_t m_partitionFlag = 0;
};

}  // namespace VYN::KCOM
