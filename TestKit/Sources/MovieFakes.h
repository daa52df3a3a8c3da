#pragma once
// What a movie's events drive, for tests, fuzz targets and benchmarks of the
// movie: a plain playable entity without a node, of a class of its own (id
// 7012, registered on first use under the playable base) so that movie
// chunks can embed it and the movie's family check accepts it. The actions
// and effects are MovieActionFakes.h's. Header only; main thread.

#include <cstdint>
#include <new>

#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::TEST {

// A playable with no node: what an event's entity needs to be.
class TEST_PLAYABLE : public SINT::MOVIE_PLAYABLE_ABC {
 public:
  static constexpr int32_t CLASS_ID = 7012;

  TEST_PLAYABLE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : MOVIE_PLAYABLE_ABC(descriptor, handle) {}
  void CopyFrom(SINT::MOVIE_PLAYABLE_ABC* source) override { MOVIE_PLAYABLE_ABC::CopyFrom(source); }

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor() {
    static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* descriptor = [] {
      auto* made = new KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR(
          VYN_STRING("TEST_PLAYABLE"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(TEST_PLAYABLE)),
          [](KCOM::CLASS_DESCRIPTOR* d) {
            d->SetConstructDestruct(
                [](void* self, void*, void* arguments) -> int32_t {
                  new (self) TEST_PLAYABLE(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
                  return 0;
                },
                [](void* self, void*, void*) -> int32_t {
                  static_cast<TEST_PLAYABLE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TEST_PLAYABLE();
                  return 0;
                });
          },
          VYN_STRING(""), SINT::MOVIE_PLAYABLE_ABC::GetClassDescriptor());
      made->Init();
      return made;
    }();
    return descriptor;
  }
  // A new run-time playable under the movie key.
  static TEST_PLAYABLE* Make(COM_INSTANCE& reference, const COM_ID& key) {
    if (!reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""))) return nullptr;
    auto* playable = dynamic_cast<TEST_PLAYABLE*>(reference.GetCommunicator(0));
    if (playable != nullptr) playable->SetMovieIdentity(key);
    return playable;
  }
};

}  // namespace VYN::TEST
