/*
 * Binds a marker's stored target id to a live object and hands that object the marker's name
 * through a script call. A target read from stored data may carry a negative object id, so
 * InstanciateReferences has to translate it before Fire tries to bind it. The image layout ties
 * the same members to their stored offsets.
 */
#include "GameLayer/Sources/Movie/MovieTop.h"

#include <cstring>

#include "GameLayer/Sources/Movie/Movie.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

MOVIE_TOP::MOVIE_TOP() = default;

// The fired flag keeps its initializer of 0, so a new top is ready to fire.
MOVIE_TOP::MOVIE_TOP(const VYN_STRING& name, float timeMs, const COM_ID& target)
    : m_time(timeMs), m_name(name), m_target(target) {}

MOVIE_TOP::MOVIE_TOP(const MOVIE_TOP& other) = default;

// The fired state is copied too: a copy of a fired top counts as fired.
MOVIE_TOP& MOVIE_TOP::operator=(const MOVIE_TOP& other) {
  if (this == &other) return *this;
  m_time = other.m_time;
  m_fired = other.m_fired;
  m_name = other.m_name;
  m_target = other.m_target;
  return *this;
}

MOVIE_TOP::~MOVIE_TOP() = default;

void MOVIE_TOP::Fire() {
  // Set before binding, so a top whose target fails to bind still counts as fired.
  m_fired = 1;
  COM_INSTANCE target;
  if (m_target.GetClassId() == 0 || !target.SetFromComID(m_target)) {
    LogWarning("MOVIE_TOP \"%s\" : its target %d_%d cannot be bound; nothing is called", m_name.GetBuffer(),
               m_target.GetClassId(), m_target.GetObjectId());
    return;
  }
  // The argument block: a view of the name (its three words). Method 32 is
  // a movie's: stored data may name an object of any class, which is passed
  // over with a warning rather than called.
  uint8_t arguments[sizeof(VYN_STRING)];
  // A raw byte copy runs no constructor or destructor, so m_name keeps ownership of the characters
  // and the view holds only while m_name is unchanged.
  std::memcpy(arguments, static_cast<const void*>(&m_name), sizeof(VYN_STRING));
  const char* name = m_name.GetBuffer() != nullptr ? m_name.GetBuffer() : "";
  const VYN_STRING caller = VYN_STRING().Format("MOVIE_TOP \"%s\", its target", name);
  KCOM::CallMethodOfClass(target, MOVIE::CLASS_ID, TARGET_METHOD, arguments, sizeof arguments, nullptr,
                          caller.GetBuffer());
}

void MOVIE_TOP::InstanciateReferences() {
  int32_t objectId = m_target.GetObjectId();
  // Zero and above needs no translation.
  if (objectId >= 0) return;
  // A target without an id in the run (warned) is none.
  if (GetDatabankHooks().toLocalDynamicId != nullptr &&
      !GetDatabankHooks().toLocalDynamicId(m_target.GetClassId(), objectId)) {
    m_target = COM_ID();
    return;
  }
  // Without a hook, this writes the negative id back unchanged.
  m_target.SetObjectId(objectId);
}

void MOVIE_TOP::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOVIE_TOP>;
  layout.AddField(FIELDS::Value<&MOVIE_TOP::m_time>(TIME_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE_TOP::m_fired>(FIRED_OFFSET));
  layout.AddField(FIELDS::String<&MOVIE_TOP::m_name>(NAME_OFFSET));
  // The target's 8 bytes from offset 20 end at 28, the image size.
  layout.AddField(FIELDS::Value<&MOVIE_TOP::m_target>(TARGET_OFFSET, 8));
}

const KCORE::IMAGE_LAYOUT& MOVIE_TOP::ImageLayout() {
  // Built on the first call, then shared by later ones.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT l(0, IMAGE_SIZE, "MOVIE_TOP");
    BuildImageLayout(l);
    return l;
  }();
  return layout;
}

}  // namespace VYN::SINT
