/*
 * Registers two dialogue events with the component system and gives each its run-time behaviour. A
 * static descriptor carries the class id, object size and parent class, and the init function
 * handed to it adds construction, destruction and the chunk reader. Once running, Activate
 * switches an event on, IsTriggered is asked whether it fires, and Deactivate switches it off. The
 * end-of-movie event answers from a byte that MarkEnded sets from outside, while the jump needs no
 * outside signal.
 */
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the two sides refer to each other: a descriptor takes the address of its
// init function, and the init function names the descriptor as a template argument.
void InitEndMovieEventClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitGotoEventClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size passed is that of the C++ object in memory. The stored image has its own constant,
// IMAGE_SIZE, so a member that exists only at run time changes this value and not the image.
KCOM::COMMUNICATOR_DESCRIPTOR s_endMovieEventDescriptor(VYN_STRING(""), DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID,
                                                        nullptr,
                                                        static_cast<int32_t>(sizeof(DIALOG_AUTOMAT_EVENT_END_MOVIE)),
                                                        &InitEndMovieEventClass, VYN_STRING(""),
                                                        DIALOG_AUTOMAT_EVENT::GetClassDescriptor());

KCOM::COMMUNICATOR_DESCRIPTOR s_gotoEventDescriptor(VYN_STRING(""), DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(DIALOG_AUTOMAT_EVENT_GOTO)),
                                                    &InitGotoEventClass, VYN_STRING(""),
                                                    DIALOG_AUTOMAT_EVENT::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_endMovieEventImage(KCORE::IMAGE_FAMILY_CLASS,
                                                          DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID,
                                                          DIALOG_AUTOMAT_EVENT_END_MOVIE::IMAGE_SIZE,
                                                          "DIALOG_AUTOMAT_EVENT_END_MOVIE",
                                                          &DIALOG_AUTOMAT_EVENT_END_MOVIE::BuildImageLayout);

// The parent's layout builder serves here because the jump adds no stored field and its IMAGE_SIZE
// equals the parent's. A new stored field would need a builder of its own and a larger size.
const KCORE::REGISTERED_IMAGE_LAYOUT s_gotoEventImage(KCORE::IMAGE_FAMILY_CLASS, DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID,
                                                      DIALOG_AUTOMAT_EVENT_GOTO::IMAGE_SIZE,
                                                      "DIALOG_AUTOMAT_EVENT_GOTO",
                                                      &DIALOG_AUTOMAT_EVENT::BuildImageLayout);

void InitEndMovieEventClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<DIALOG_AUTOMAT_EVENT_END_MOVIE, &s_endMovieEventDescriptor>(
      descriptor);
  descriptor->AddChunkReader("DAE_ENDM", 1, &KCOM::CLASS_REGISTRATION::ReadChunk<DIALOG_AUTOMAT_EVENT_END_MOVIE, 1>);
}

void InitGotoEventClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<DIALOG_AUTOMAT_EVENT_GOTO, &s_gotoEventDescriptor>(descriptor);
  descriptor->AddChunkReader("DAE_GOTO", 1, &KCOM::CLASS_REGISTRATION::ReadChunk<DIALOG_AUTOMAT_EVENT_GOTO, 1>);
}

}  // namespace

// ---------------------------------------------------------------- end of movie

DIALOG_AUTOMAT_EVENT_END_MOVIE::DIALOG_AUTOMAT_EVENT_END_MOVIE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : DIALOG_AUTOMAT_EVENT(descriptor, handle) {}

DIALOG_AUTOMAT_EVENT_END_MOVIE::~DIALOG_AUTOMAT_EVENT_END_MOVIE() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* DIALOG_AUTOMAT_EVENT_END_MOVIE::GetClassDescriptor() {
  return &s_endMovieEventDescriptor;
}

// Narrows in two steps: the parent's From yields the dialogue event, then OfClass tests it for
// this class.
DIALOG_AUTOMAT_EVENT_END_MOVIE* DIALOG_AUTOMAT_EVENT_END_MOVIE::From(const COM_INSTANCE& reference) {
  return KCOM::OfClass<DIALOG_AUTOMAT_EVENT_END_MOVIE>(DIALOG_AUTOMAT_EVENT::From(reference));
}

void DIALOG_AUTOMAT_EVENT_END_MOVIE::Activate(AUTOMAT_STATE*, const VYN_STRING&,
                                              KSERV::LOCALIZATION_CONTAINER*) {
  // Without this reset an event activated a second time would still carry the mark of its earlier
  // run and fire at once.
  m_ended = 0;
  SetActive(true);
}

// Leaves the mark alone, so HasEnded keeps its answer until the next activation.
void DIALOG_AUTOMAT_EVENT_END_MOVIE::Deactivate() { SetActive(false); }

// The time argument plays no part. Asking does not use the mark up, so the answer stays true until
// Activate clears it.
bool DIALOG_AUTOMAT_EVENT_END_MOVIE::IsTriggered(uint32_t) { return m_ended != 0; }

void DIALOG_AUTOMAT_EVENT_END_MOVIE::ReadChunk(KCORE::IO_STREAM&, int32_t) {}

void DIALOG_AUTOMAT_EVENT_END_MOVIE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<DIALOG_AUTOMAT_EVENT_END_MOVIE>;
  DIALOG_AUTOMAT_EVENT::BuildImageLayout(layout);
  // Placed right behind the parent's fields, since ENDED_OFFSET is the parent's IMAGE_SIZE. The
  // mark fills only byte 52 of the four added, so bytes 53 to 55 hold no field.
  layout.AddField(FIELDS::Value<&DIALOG_AUTOMAT_EVENT_END_MOVIE::m_ended>(ENDED_OFFSET));
}

// ---------------------------------------------------------------- jump

DIALOG_AUTOMAT_EVENT_GOTO::DIALOG_AUTOMAT_EVENT_GOTO(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : DIALOG_AUTOMAT_EVENT(descriptor, handle) {}

DIALOG_AUTOMAT_EVENT_GOTO::~DIALOG_AUTOMAT_EVENT_GOTO() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* DIALOG_AUTOMAT_EVENT_GOTO::GetClassDescriptor() { return &s_gotoEventDescriptor; }

DIALOG_AUTOMAT_EVENT_GOTO* DIALOG_AUTOMAT_EVENT_GOTO::From(const COM_INSTANCE& reference) {
  return KCOM::OfClass<DIALOG_AUTOMAT_EVENT_GOTO>(DIALOG_AUTOMAT_EVENT::From(reference));
}

void DIALOG_AUTOMAT_EVENT_GOTO::Activate(AUTOMAT_STATE*, const VYN_STRING&, KSERV::LOCALIZATION_CONTAINER*) {
  SetActive(true);
}

void DIALOG_AUTOMAT_EVENT_GOTO::Deactivate() { SetActive(false); }

// Does not look at the active flag, so the caller has to ask only events it knows to be active.
bool DIALOG_AUTOMAT_EVENT_GOTO::IsTriggered(uint32_t) { return true; }

void DIALOG_AUTOMAT_EVENT_GOTO::ReadChunk(KCORE::IO_STREAM&, int32_t) {}

}  // namespace VYN::SINT
