/*
 * Holds the focal angle, aspect ratio and clipping distances of a view and turns them into the
 * render context's projection. A setter marks the camera dirty when its value really changes, and
 * ApplyProjection sends the projection only when dirty or forced. The corners of the near plane
 * are derived values, recomputed by the setters they depend on. The camera also refers to a node,
 * which scripts can set or clear and which ApplyProjection passes to the display manager even when
 * the projection is unchanged.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"

#include <cmath>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitCameraClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_cameraDescriptor(VYN_STRING(""), CAMERA::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(CAMERA)), &InitCameraClass,
                                                 VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

int32_t ConstructCamera(void* self, void*, void* arguments) {
  new (self) CAMERA(&s_cameraDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructCamera(void* self, void*, void*) {
  static_cast<CAMERA*>(static_cast<KCOM::COMMUNICATOR*>(self))->~CAMERA();
  return 0;
}

// Here self is a COM_INSTANCE, not the communicator that the construct and destruct functions
// receive, so the camera is fetched through it. An object that is not a camera is ignored, and the
// return value is 0 either way.
template <int32_t N>
int32_t CameraScriptMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* camera = dynamic_cast<CAMERA*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (camera != nullptr) camera->CallMethod(N, arguments, result);
  return 0;
}

void InitCameraClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCamera, &DestructCamera);
  descriptor->AddChunkReader("CAMERA__", 1, &CAMERA::ReadChunk);
  // These numbers must stay those that CallMethod tests.
  KSERV::AddScriptMethod(descriptor, 16, &CameraScriptMethod<16>);
  KSERV::AddScriptMethod(descriptor, 17, &CameraScriptMethod<17>);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_cameraImage(KCORE::IMAGE_FAMILY_CLASS, CAMERA::CLASS_ID, CAMERA::IMAGE_SIZE,
                                                   "CAMERA", &CAMERA::BuildImageLayout);

// Image offsets (the entity part takes the first 24 bytes; the corners sit in 16-byte slots).
constexpr uint32_t CAMERA_FOCAL_OFFSET = 24;
constexpr uint32_t CAMERA_ASPECT_OFFSET = 28;
constexpr uint32_t CAMERA_NEAR_OFFSET = 32;
constexpr uint32_t CAMERA_FAR_OFFSET = 36;
// Four corners of 16 bytes fill offsets 48 to 111, so the node follows at 112. The far distance
// ends at 40, and the 8 bytes after it hold no field.
constexpr uint32_t CAMERA_CORNERS_OFFSET = 48;
constexpr uint32_t CAMERA_NODE_OFFSET = 112;
constexpr uint32_t CAMERA_DIRTY_OFFSET = 116;
constexpr int32_t CAMERA_CHUNK_BYTES = 16;
// The single-precision 4/3 the field of view is fitted to.
constexpr double CAMERA_SCREEN_ASPECT = static_cast<double>(1.3333334f);

}  // namespace

const char* const CAMERA::PROPERTY_NAMES[CAMERA::PROPERTY_COUNT] = {"_rFocalAngle", "_rAspectRatio",
                                                                    "_rNearClippingDistance", "_rFarClippingDistance"};

// The corners are computed from the members' initial values, so they are filled in before any
// setter is called.
CAMERA::CAMERA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, KIND_CAMERA) {
  ComputeCorners();
}

CAMERA::~CAMERA() { delete m_sortedZone; }

// Created at the first request and kept. The camera owns it and deletes it in its destructor, so
// callers must not.
SORTED_PORTAL_ZONE* CAMERA::GetSortedPortalZone() {
  if (m_sortedZone == nullptr) m_sortedZone = new SORTED_PORTAL_ZONE();
  return m_sortedZone;
}

KCOM::COMMUNICATOR_DESCRIPTOR* CAMERA::GetClassDescriptor() { return &s_cameraDescriptor; }

void CAMERA::InstanciateReferences(int32_t) { m_node.InstanciateFromPackedID(); }

// One cylinder serves all cameras and is set again at each call. A caller must not keep changes in
// it or delete it, and its values do not depend on the camera.
KCORE::BOUNDING_VOLUME* CAMERA::GetBoundingVolume() {
  static KCORE::CYLINDER* s_shared = new KCORE::CYLINDER();
  s_shared->Set(VECTOR(0.0f, 0.0f, 0.0f), VECTOR(0.0f, 1.0f, 0.0f), 35.0f, 200.0f);
  return s_shared;
}

// The focal angle is in radians and spans the width; the height follows from the aspect ratio.
// With an angle of 90 degrees, a near distance of 1 and a ratio of 4/3, w is 1 and h is 0.75, so
// corner 0 is (1, 0.75, -1). The order runs around the rectangle, and the view looks along
// negative z.
void CAMERA::ComputeCorners() {
  const float w = std::tan(m_focalAngle * 0.5f) * m_near;
  const float h = w / m_aspectRatio;
  m_corners[0] = VECTOR(w, h, -m_near);
  m_corners[1] = VECTOR(-w, h, -m_near);
  m_corners[2] = VECTOR(-w, -h, -m_near);
  m_corners[3] = VECTOR(w, -h, -m_near);
}

void CAMERA::SetFocalAngle(float angle) {
  if (angle == m_focalAngle) return;
  m_focalAngle = angle;
  ComputeCorners();
  m_dirty = true;
}

void CAMERA::SetAspectRatio(float ratio) {
  if (ratio == m_aspectRatio) return;
  m_aspectRatio = ratio;
  ComputeCorners();
  m_dirty = true;
}

void CAMERA::SetNearClippingDistance(float distance) {
  if (distance == m_near) return;
  m_near = distance;
  ComputeCorners();
  m_dirty = true;
}

// The corners lie on the near plane, so they need no update here, unlike in the other setters.
void CAMERA::SetFarClippingDistance(float distance) {
  if (distance == m_far) return;
  m_far = distance;
  m_dirty = true;
}

// Turns the angle across the width into the one across the height by dividing its half-tangent by
// the aspect. The viewport's own ratio is multiplied by 4/3, so equal width and height stand for a
// 4/3 picture: 90 degrees gives 2 x atan(1 / 1.3333), about 73.7 degrees.
float CAMERA::FieldOfViewInViewport(float focalAngle, float width, float height) {
  return static_cast<float>(2.0 * std::atan(std::tan(static_cast<double>(focalAngle) * 0.5) /
                                            ((static_cast<double>(width) / static_cast<double>(height)) *
                                             CAMERA_SCREEN_ASPECT)));
}

// m_dirty follows the camera's own values and not the viewport's, so after a change of viewport
// the caller has to pass force. Without a current viewport the focal angle is used unconverted.
// Returns the camera's node, or null if it has none.
NODE* CAMERA::ApplyProjection(bool force) {
  DISPLAY_MANAGER* dm = DISPLAY_MANAGER::GetInstancePointer();
  if (m_dirty || force) {
    float angle = m_focalAngle;
    const VIEWPORT* viewport = nullptr;
    if (dm != nullptr && !dm->GetCurrentViewport().IsNull())
      viewport = dynamic_cast<const VIEWPORT*>(dm->GetCurrentViewport().GetCommunicator(0));
    if (viewport != nullptr) angle = FieldOfViewInViewport(angle, viewport->GetWidth(), viewport->GetHeight());
    if (RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext()) context->SetProjection(angle, m_near, m_far, 0.0f);
    m_dirty = false;
  }
  NODE* node = NODE::From(m_node);
  // An empty instance is passed when m_node does not lead to a node, so the manager does not go on
  // using the previous camera's reference.
  if (dm != nullptr) dm->SetCameraReferenceNode(node != nullptr ? m_node : COM_INSTANCE());
  return node;
}

// A null instance clears the reference and counts as success. Anything else must be a node, or the
// call returns false and the former node stays.
bool CAMERA::SetNode(const COM_INSTANCE& node) {
  if (node.IsNull()) {
    m_node.Clear();
    return true;
  }
  if (NODE::From(node) == nullptr) {
    LogWarning("CAMERA::SetNode : the object given is not a node; the camera keeps its node");
    return false;
  }
  m_node = node;
  NODE::NoteHeldByEntity(*this, m_node);
  return true;
}

// Method 16 takes one object argument and 17 takes none; other numbers do nothing. The outcome of
// SetNode is not written to result, so a script learns of a refusal only from the log.
void CAMERA::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  if (number == 16) SetNode(reader.Object());
  if (number == 17) ClearNode();
}

float CAMERA::GetProperty(int32_t property) const {
  switch (property) {
    case FOCAL_ANGLE: return m_focalAngle;
    case ASPECT_RATIO: return m_aspectRatio;
    case NEAR_DISTANCE: return m_near;
    case FAR_DISTANCE: return m_far;
    default: return 0.0f;
  }
}

// Goes through the setters, so the corners and m_dirty follow a change made by property index. An
// unknown index is ignored, as GetProperty answers 0 for it.
void CAMERA::SetProperty(int32_t property, float value) {
  switch (property) {
    case FOCAL_ANGLE: SetFocalAngle(value); return;
    case ASPECT_RATIO: SetAspectRatio(value); return;
    case NEAR_DISTANCE: SetNearClippingDistance(value); return;
    case FAR_DISTANCE: SetFarClippingDistance(value); return;
    default: return;
  }
}

// The 16 bytes are checked before the first read, so a short chunk changes none of the four
// values. The order must stay that of WriteBody.
bool CAMERA::ReadBody(KCORE::IO_STREAM& stream) {
  if (stream.GetSize() - stream.GetPos() < CAMERA_CHUNK_BYTES) {
    const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
    LogWarning("CAMERA %d : \"CAMERA__\" version 1 chunk cut short", id);
    return false;
  }
  stream.GetFloat(m_focalAngle);
  stream.GetFloat(m_aspectRatio);
  stream.GetFloat(m_near);
  stream.GetFloat(m_far);
  return true;
}

void CAMERA::WriteBody(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(m_focalAngle);
  stream.PutFloat(m_aspectRatio);
  stream.PutFloat(m_near);
  stream.PutFloat(m_far);
}

void CAMERA::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* camera = dynamic_cast<CAMERA*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && camera != nullptr) camera->ReadBody(*stream);
}

// The corners and the dirty mark are stored as they stand, so a decoded camera gets them back
// without ComputeCorners. The node goes through a reference field, because a pointer from the
// saving process would mean nothing later.
void CAMERA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CAMERA>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&CAMERA::m_focalAngle>(CAMERA_FOCAL_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA::m_aspectRatio>(CAMERA_ASPECT_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA::m_near>(CAMERA_NEAR_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA::m_far>(CAMERA_FAR_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA::m_corners>(CAMERA_CORNERS_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<CAMERA, &CAMERA::m_node>(CAMERA_NODE_OFFSET));
  layout.AddField(FIELDS::Value<&CAMERA::m_dirty>(CAMERA_DIRTY_OFFSET));
}

}  // namespace VYN::M3D
