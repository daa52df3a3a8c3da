/*
 * Sets up two kinds of communicator class descriptor on top of COMMUNICATOR_DESCRIPTOR. Both
 * constructors hand their arguments on unchanged and fix the pool setting to POOL_FROM_HEAP and
 * the access rights to 1, so a caller cannot choose either. A null parent is passed down too, and
 * the base class puts the COMMUNICATOR descriptor in its place.
 */
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"

namespace VYN::KCOM {

COMMUNICATOR_CONTAINER_DESCRIPTOR::COMMUNICATOR_CONTAINER_DESCRIPTOR(const VYN_STRING& name, int32_t classId,
                                                                     const char* classGuid, int32_t instanceSize,
                                                                     INIT_FUNCTION initFunction,
                                                                     const VYN_STRING& description,
                                                                     CLASS_DESCRIPTOR* parent)
    : COMMUNICATOR_DESCRIPTOR(name, classId, classGuid, instanceSize, initFunction, description, parent,
                              POOL_FROM_HEAP, 1) {}

COMMUNICATOR_CONTAINER_DESCRIPTOR::~COMMUNICATOR_CONTAINER_DESCRIPTOR() = default;

COMMUNICATOR_PARTITION_DESCRIPTOR::COMMUNICATOR_PARTITION_DESCRIPTOR(const VYN_STRING& name, int32_t classId,
                                                                     const char* classGuid, int32_t instanceSize,
                                                                     INIT_FUNCTION initFunction,
                                                                     const VYN_STRING& description,
                                                                     CLASS_DESCRIPTOR* parent)
    : COMMUNICATOR_DESCRIPTOR(name, classId, classGuid, instanceSize, initFunction, description, parent,
                              POOL_FROM_HEAP, 1) {
  // The container kind leaves this switch at its initial 0. It has to be on before the first
  // object of the class is read, because COM_HANDLE::PushReadTask chooses its path by it.
  SetDatabankRead(true);
}

COMMUNICATOR_PARTITION_DESCRIPTOR::~COMMUNICATOR_PARTITION_DESCRIPTOR() = default;

}  // namespace VYN::KCOM
