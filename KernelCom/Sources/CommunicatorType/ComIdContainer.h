#pragma once
// The process-wide set of object identities consulted by the authoring
// clean-up of a big file. 256 buckets, chosen by object id modulo 256; only
// non-negative object ids are stored or looked up.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComId.h"

namespace VYN {

class COM_ID_CONTAINER {
 public:
  static constexpr int32_t BUCKET_COUNT = 256;

  static void Add(const COM_ID& id);
  // The stored pair, or the shared empty pair {0, 0} when absent.
  static const COM_ID& Find(int32_t classId, int32_t objectId);
  static bool Contains(int32_t classId, int32_t objectId);
  static void Clear();
  static int32_t GetCount();

 private:
  static std::vector<COM_ID>* Buckets();
};

}  // namespace VYN
