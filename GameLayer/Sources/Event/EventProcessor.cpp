/*
 * Sends numbered events to processor objects and registers the class that receives them. SendEvent
 * packs the number and the sender into one argument record and calls method 16 on the processor.
 * Registration gives that method an empty body and tells the script side where the record's
 * reference lies. Both halves depend on the same method number and record layout, so a change to
 * either must be made on both sides.
 */
#include "GameLayer/Sources/Event/EventProcessor.h"

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitEventProcessorClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_eventProcessorDescriptor(VYN_STRING(""), EVENT_PROCESSOR::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(EVENT_PROCESSOR)),
                                                         &InitEventProcessorClass, VYN_STRING(""),
                                                         KCOM::COMMUNICATOR::GetClassDescriptor());

// The 16 is written out here, not taken from METHOD_ON_EVENT, so the two must be changed together.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE EVENT_PROCESSOR_METHODS[] = {{16, "ir", '-'}};

// The engine's OnEvent: nothing (a script class gives it its body).
int32_t OnEventMethod(void*, void*, void*) { return 0; }

void InitEventProcessorClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<EVENT_PROCESSOR, &s_eventProcessorDescriptor>(descriptor);
  // The offset marks the sender as a reference inside the raw record. It is 4 because the 4-byte
  // event number comes first; reordering EVENT_ARGS means changing SENDER_OFFSET too.
  KSERV::AddScriptEventMethod(descriptor, EVENT_PROCESSOR::METHOD_ON_EVENT, &OnEventMethod,
                              {EVENT_PROCESSOR::SENDER_OFFSET});
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_eventProcessorImage(KCORE::IMAGE_FAMILY_CLASS, EVENT_PROCESSOR::CLASS_ID,
                                                           EVENT_PROCESSOR::IMAGE_SIZE, "EVENT_PROCESSOR",
                                                           &EVENT_PROCESSOR::BuildImageLayout);

}  // namespace

EVENT_PROCESSOR::EVENT_PROCESSOR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

EVENT_PROCESSOR::~EVENT_PROCESSOR() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* EVENT_PROCESSOR::GetClassDescriptor() { return &s_eventProcessorDescriptor; }

void EVENT_PROCESSOR::SendEvent(const COM_INSTANCE& processor, int32_t eventNumber, const KCOM::COMMUNICATOR* sender) {
  if (processor.IsNull()) return;
  EVENT_ARGS arguments;
  arguments.eventNumber = eventNumber;
  // With a null sender the record keeps its empty reference and the event is still sent.
  if (sender != nullptr) arguments.sender = COM_INSTANCE(sender);
  // The record is method 16's of this class: a processor read from stored
  // data may be of any class, and is then passed over.
  KCOM::CallMethodOfClass(processor, CLASS_ID, METHOD_ON_EVENT, &arguments, sizeof arguments, nullptr,
                          "EVENT_PROCESSOR, an event");
}

void EVENT_PROCESSOR::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // The class adds no data members to its base, so the vtable at offset 0 is the one field named
  // here.
  layout.AddField(KCORE::IMAGE_FIELDS<EVENT_PROCESSOR>::VTable(0));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* EVENT_PROCESSOR::GetMethodSignatures(int32_t& count) {
  // Derived from the table's size, so a new entry is counted without further edits; with the
  // present single entry the count is 1.
  count = static_cast<int32_t>(sizeof(EVENT_PROCESSOR_METHODS) / sizeof(EVENT_PROCESSOR_METHODS[0]));
  return EVENT_PROCESSOR_METHODS;
}

}  // namespace VYN::SINT
