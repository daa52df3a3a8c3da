/*
 * Reads counted element records out of chunk streams, edits a bank's ordered list of element
 * references, and gives the debug drawing its viewport and box lines. Reading goes from
 * ReadCounted, which takes the count, to ReadBankElementRecords, which checks each length against
 * BankChunkBytesLeft before it copies bytes, then makes, fills and adds an element through the
 * caller's two functions. The list operations keep no state of their own: they work on the vector
 * passed in and match entries by handle. BankEngineViewport yields a reference that BankViewportOf
 * turns into a pointer.
 */
#include "GameLayer/Sources/CameraBank/CamBankRecords.h"

#include <algorithm>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// The script viewport class and its method answering its engine viewport.
constexpr int32_t BANK_SCRIPT_VIEWPORT_CLASS_ID = 4014;
constexpr int32_t BANK_GET_ENGINE_VIEWPORT_METHOD = 50;

}  // namespace

COM_INSTANCE BankEngineViewport(const COM_INSTANCE& viewport) {
  if (viewport.IsNull() || !COM_HANDLE::IsHandleAddress(viewport.GetHandle())) return COM_INSTANCE();
  KCOM::COMMUNICATOR* object = viewport.GetCommunicator(0);
  if (object == nullptr) return COM_INSTANCE();
  if (KCOM::OfClass<M3D::VIEWPORT>(object) != nullptr) return viewport;
  if (!KCOM::IsOfClass(object, BANK_SCRIPT_VIEWPORT_CLASS_ID)) return COM_INSTANCE();
  // The method constructs its result in place of the empty reference.
  COM_INSTANCE engineViewport;
  // Reached just for an object of the script viewport class, so the method number is not applied
  // to an object of some other class.
  KCOM::CallMethodOfClass(viewport, BANK_SCRIPT_VIEWPORT_CLASS_ID, BANK_GET_ENGINE_VIEWPORT_METHOD, nullptr, 0,
                          &engineViewport, "a camera bank's viewport");
  // The method's answer is tested too, because it may be empty or name something other than an
  // engine viewport; the caller then gets an empty reference.
  return BankViewportOf(engineViewport) != nullptr ? engineViewport : COM_INSTANCE();
}

M3D::VIEWPORT* BankViewportOf(const COM_INSTANCE& engineViewport) {
  if (engineViewport.IsNull() || !COM_HANDLE::IsHandleAddress(engineViewport.GetHandle())) return nullptr;
  return KCOM::OfClass<M3D::VIEWPORT>(engineViewport.GetCommunicator(0));
}

void DrawBankBoxEdges(SCRIPT_PRIMITIVE_SET& set, const VECTOR* corners, COLOR colour) {
  // Corner numbers are three side bits, and a line is drawn from the corner where a bit is clear
  // to the one where it is set, so no edge comes twice. Corner 0 gives 0-1, 0-2 and 0-4, corner 5
  // (binary 101) gives just 5-7, and corner 7 gives none: 8 * 3 / 2 = 12 lines.
  for (int32_t i = 0; i < 8; ++i)
    for (int32_t bit = 1; bit < 8; bit <<= 1)
      if ((i & bit) == 0) set.AddLine(corners[i], corners[i | bit], colour, false);
}

int32_t BankChunkBytesLeft(KCORE::IO_STREAM& stream) {
  // The subtraction is done in 64 bits and may be negative when the position is past the end; the
  // next line turns that into 0, so callers can compare lengths with it directly.
  const int64_t left = int64_t(stream.GetSize()) - stream.GetPos();
  return left > 0 ? static_cast<int32_t>(left) : 0;
}

bool ReadBankChunkBool(KCORE::IO_STREAM& stream) {
  uint8_t byte = 0;
  stream.GetUChar(byte);
  return byte == 1;
}

namespace {

bool SameBankObject(const COM_INSTANCE& entry, const COM_INSTANCE& element) {
  // The null test on the entry keeps a null element from matching the null entries that Release
  // leaves in a list.
  return !entry.IsNull() && entry.GetHandle() == element.GetHandle();
}

}  // namespace

void BANK_ELEMENTS::Resolve(LIST& list) {
  for (COM_INSTANCE& entry : list) InstanciateIfPacked(entry);
}

void BANK_ELEMENTS::Release(LIST& list) {
  for (COM_INSTANCE& entry : list) entry.Clear();
}

bool BANK_ELEMENTS::Add(LIST& list, const COM_INSTANCE& element, const char* owner, int32_t ownerId) {
  if (element.IsNull()) {
    LogWarning("%s %d : a null element is not added", owner, ownerId);
    return false;
  }
  list.push_back(element);
  return true;
}

int32_t BANK_ELEMENTS::IndexOf(const LIST& list, const COM_INSTANCE& element) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameBankObject(list[i], element)) return static_cast<int32_t>(i);
  return -1;
}

bool BANK_ELEMENTS::RemoveFirst(LIST& list, const COM_INSTANCE& element) {
  // The index is found before the erase, so the element is no longer needed once entries start to
  // move. The entries behind the removed one each move down by one index.
  const int32_t index = IndexOf(list, element);
  if (index < 0) return false;
  list.erase(list.begin() + index);
  return true;
}

int32_t BANK_ELEMENTS::RemoveEvery(LIST& list, const COM_INSTANCE& element) {
  const size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const COM_INSTANCE& entry) { return SameBankObject(entry, element); }),
             list.end());
  return static_cast<int32_t>(before - list.size());
}

bool BANK_ELEMENTS::RemoveAt(LIST& list, int32_t index, const char* owner, int32_t ownerId) {
  if (index < 0 || index >= static_cast<int32_t>(list.size())) {
    LogWarning("%s %d : element %d of %d cannot be removed", owner, ownerId, index, static_cast<int32_t>(list.size()));
    return false;
  }
  list.erase(list.begin() + index);
  return true;
}

COM_INSTANCE* BANK_ELEMENTS::At(LIST& list, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return nullptr;
  // The pointer goes into the vector's own storage: adding to or removing from the list can make
  // it invalid, so it must not be kept across such calls.
  return &list[static_cast<size_t>(index)];
}

const COM_INSTANCE* BANK_ELEMENTS::At(const LIST& list, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return nullptr;
  return &list[static_cast<size_t>(index)];
}

bool BANK_ELEMENTS::ReadCounted(KCORE::IO_STREAM& stream, const BANK_RECORD_SOURCE& source,
                                const std::function<COM_INSTANCE()>& create,
                                const std::function<void(const COM_INSTANCE&)>& add) {
  if (BankChunkBytesLeft(stream) < 4) {
    LogWarning("%s %d : \"%s\" version %d holds no count", source.owner, source.ownerId, source.tag, source.version);
    return false;
  }
  int32_t count = 0;
  stream.GetInt(count);
  return ReadBankElementRecords(stream, count, source, create, add);
}

bool ReadBankElementRecords(KCORE::IO_STREAM& stream, int32_t count, const BANK_RECORD_SOURCE& source,
                            const std::function<COM_INSTANCE()>& create,
                            const std::function<void(const COM_INSTANCE&)>& add) {
  const int32_t left = BankChunkBytesLeft(stream);
  // A record takes at least its 4-byte length, so with 20 bytes left a count of 5 passes and 6 (24
  // bytes) is refused. The product is formed in 64 bits because a count of 0x40000000 times 4
  // would not fit in 32.
  if (count < 0 || int64_t(count) * 4 > left) {
    LogWarning("%s %d : \"%s\" version %d counts %d element records in %d bytes; no element is read", source.owner,
               source.ownerId, source.tag, source.version, count, left);
    return false;
  }
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < count; ++i) {
    // Starting at -1 sends a record whose length field is cut off into the same refusal as a
    // negative length. Elements added from earlier records stay added when reading stops here.
    int32_t length = -1;
    if (BankChunkBytesLeft(stream) >= 4) stream.GetInt(length);
    if (length < 0 || length > BankChunkBytesLeft(stream)) {
      LogWarning("%s %d : \"%s\" version %d element record %d of %d does not fit in the chunk; reading stops",
                 source.owner, source.ownerId, source.tag, source.version, i, count);
      return false;
    }
    // The buffer is shared by the records; assign sizes it to this one and zeroes it, so no bytes
    // of the previous record remain.
    bytes.assign(static_cast<size_t>(length), 0);
    if (length > 0) stream.ReadAvailable(bytes.data(), length);
    const COM_INSTANCE element = create();
    // The record's bytes have already been taken from the stream, so skipping an element that
    // could not be made leaves the next length field in place. Such a skip does not turn the
    // result false.
    if (element.IsNull()) continue;
    element.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
    // The element is added after its chunks are read, so the add function receives it already
    // filled. A record of length 0 also gets here, with an element that was given no data.
    add(element);
  }
  return true;
}

}  // namespace VYN::SINT
