#pragma once
// SINT::SCRIPT_CAMERA (class id 4013, a container): the camera that scripts,
// shots, camera systems, movies and gameplays place and drive. It is a
// script entity whose node carries an engine camera (M3D::CAMERA, class
// 2007), made by the constructor; the projection (focal angle, aspect
// ratio, near and far clipping distance) lives in that engine camera only,
// in radians for the engine and in degrees for scripts (57.29578 and
// 0.01745329, in single precision: 90 degrees read back as 89.99999).
//
// Free-camera mode: the behaviour manager puts a free-camera behaviour
// (M3D::CAM_FREE) in the node's animation container; leaving the mode
// empties the container, whatever else it held.
//
// Target following: while following, the camera is listed in the input
// manager's list of target-following cameras (FOLLOWING_CAMERA_LIST,
// CameraLinks.h), whose walk calls UpdateAttachment once a frame. A step
// places the camera at the offset frame of the target entity: per-axis
// position factors and slerped pitch, heading and remainder factors (1
// follows exactly, 0 keeps still); the first step after construction snaps
// whatever the factors. The offset starts at (0, 0, 0), its rotation at the
// identity, the factors at 1. The list is not stored: a camera restored
// from a stored image with its following flag set is listed again.
//
// Zone test box: 2 wide and deep, 60 high along Y, centred on the node's
// global position.
//
// "SPCM_CHK" version 1: the global matrix (16 floats, element 15 first),
// then the focal angle (radians), aspect ratio, near and far distances. A
// chunk cut short, a non-finite value, an aspect ratio or near distance of
// 0 or less, or a far distance not beyond the near one is refused with one
// warning naming the camera, and nothing changes (the camera keeps its
// matrix and projection).
//
// Script methods 118 to 139, properties _rFocalAngle (degrees),
// _rAspectRatio, _rNearClippingDistance, _rFarClippingDistance.
//
// Stored image (32-bit layout): the script entity (180 bytes), free-camera
// flag 180, following flag 181, snap pending 182 (bytes), offset 192
// (16-byte vector), offset rotation 208, target 224, position factors 228,
// rotation factors 240; 256 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
struct ANGLE3D;
struct MATRIX;
namespace KCORE {
class AABB;
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace KCOM {
class CLASS_DESCRIPTOR;
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}  // namespace KCOM
namespace M3D {
class CAMERA;
}

namespace SINT {

// The projection of an engine camera, as "SPCM_CHK" and copies carry it.
struct CAMERA_PROJECTION {
  float focalAngle;  // radians
  float aspectRatio;
  float nearDistance;
  float farDistance;
};

class SCRIPT_CAMERA : public SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4013;
  static constexpr int32_t ENGINE_CAMERA_CLASS_ID = 2007;
  // The focal angle a new camera is given (the engine's own is pi/3 too).
  static constexpr float NEW_FOCAL_ANGLE = 1.0471975f;
  static constexpr float DEGREES_TO_RADIANS = 0.01745329f;
  static constexpr float RADIANS_TO_DEGREES = 57.29578f;
  // Half sizes of the zone test box.
  static constexpr float ZONE_BOX_HALF_WIDTH = 1.0f;
  static constexpr float ZONE_BOX_HALF_HEIGHT = 30.0f;
  static constexpr int32_t CHUNK_VERSION = 1;
  // 16 matrix floats and four projection floats.
  static constexpr uint32_t CHUNK_SIZE = 80;

  // Stored image offsets.
  static constexpr uint32_t FREE_CAMERA_OFFSET = 180;
  static constexpr uint32_t FOLLOWING_OFFSET = 181;
  static constexpr uint32_t SNAP_PENDING_OFFSET = 182;
  static constexpr uint32_t OFFSET_OFFSET = 192;
  static constexpr uint32_t OFFSET_ROTATION_OFFSET = 208;
  static constexpr uint32_t TARGET_OFFSET = 224;
  static constexpr uint32_t POSITION_FACTORS_OFFSET = 228;
  static constexpr uint32_t ROTATION_FACTORS_OFFSET = 240;
  static constexpr uint32_t IMAGE_SIZE = 256;

  enum METHOD : int32_t {
    METHOD_SET_FOCAL_ANGLE_IN_DEGREES = 118,
    METHOD_GET_FOCAL_ANGLE_IN_DEGREES,
    METHOD_SET_ASPECT_RATIO,
    METHOD_GET_ASPECT_RATIO,
    METHOD_SET_NEAR_CLIPPING_DISTANCE,
    METHOD_GET_NEAR_CLIPPING_DISTANCE,
    METHOD_SET_FAR_CLIPPING_DISTANCE,
    METHOD_GET_FAR_CLIPPING_DISTANCE,
    METHOD_ATTACH_FREE_CAM_BEHAVIOUR,
    METHOD_LOOK_AT_POINT,
    METHOD_LOOK_AT_COORDINATES,
    METHOD_ROTATE_Z,
    METHOD_DETACH_FREE_CAM_BEHAVIOUR,
    METHOD_HAS_FREE_CAM_BEHAVIOUR,
    METHOD_COPY_FROM,
    METHOD_STOP_SHOTS,
    METHOD_SET_TARGET_FOLLOWING,
    METHOD_SET_OFFSET,
    METHOD_SET_OFFSET_ANGLES,
    METHOD_SET_TARGET,
    METHOD_SET_POSITION_FOLLOW_FACTORS,
    METHOD_SET_ROTATION_FOLLOW_FACTORS,
  };
  static_assert(METHOD_SET_ROTATION_FOLLOW_FACTORS == 139);

  // The script properties, in registration order.
  enum PROPERTY : int32_t {
    PROPERTY_FOCAL_ANGLE,
    PROPERTY_ASPECT_RATIO,
    PROPERTY_NEAR_CLIPPING_DISTANCE,
    PROPERTY_FAR_CLIPPING_DISTANCE,
    PROPERTY_COUNT,
  };
  static const char* const PROPERTY_NAMES[PROPERTY_COUNT];

  // A new camera of the class the descriptor names (this class or a derived
  // one): a new run-time node carrying a new engine camera whose focal angle
  // is NEW_FOCAL_ANGLE.
  SCRIPT_CAMERA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the following list, ends free-camera mode, releases the target.
  ~SCRIPT_CAMERA() override;

  // ---- communicator, movie playable, script entity ----
  // The base's, then the target that an image left as a packed id.
  void InstanciateReferences(int32_t value) override;
  // The base's unload, then the camera leaves the following list; when the
  // base unloads, the node and target references go too.
  void ReleaseReferences() override;
  // The script entity's copy, free-camera flag cleared (the node's
  // behaviours stay), then the source camera's projection when its node
  // carries an engine camera. Following state, offset, target and factors
  // are not copied.
  void CopyFrom(MOVIE_PLAYABLE_ABC* source) override;
  // p - (1, 30, 1) to p + (1, 30, 1), p the node's global position.
  void ZoneTestBoxOf(M3D::NODE* node, KCORE::AABB& box) override;
  int32_t GetScriptEntityKind() override { return SEK_CAMERA; }
  // True for SCRIPT_CAMERA_ICO.
  virtual bool IsCameraIcon() const { return false; }

  // ---- creation and lookup ----
  // A new run-time camera (empty reference when the class is not
  // initialised).
  static COM_INSTANCE Create();
  // The camera (or camera icon) a reference names, loaded on demand; null
  // for an empty reference or an object of another class.
  static SCRIPT_CAMERA* From(const COM_INSTANCE& reference);
  // The engine camera on the node; null without a node or when the node's
  // entity is not an engine camera.
  M3D::CAMERA* GetEngineCamera();

  // ---- projection (radians; without an engine camera the getters answer
  // 0 and the setters do nothing) ----
  void SetFocalAngle(float radians);
  float GetFocalAngle();
  void SetAspectRatio(float ratio);
  float GetAspectRatio();
  void SetNearClippingDistance(float distance);
  float GetNearClippingDistance();
  void SetFarClippingDistance(float distance);
  float GetFarClippingDistance();
  // The scripts' side: degrees x 0.01745329 in, radians x 57.29578 out.
  void SetFocalAngleInDegrees(float degrees);
  float GetFocalAngleInDegrees();
  // All four, in the order focal angle, aspect ratio, near, far.
  void SetProjection(const CAMERA_PROJECTION& projection);
  // False (and zeros) without an engine camera.
  bool GetProjection(CAMERA_PROJECTION& projection);
  // Property getter and setter (PROPERTY numbers; other numbers: 0, nothing).
  float GetProperty(int32_t property);
  void SetProperty(int32_t property, float value);

  // ---- placement ----
  // Replaces the rotation of the node's global matrix; the translation
  // stays.
  void SetGlobalMatrix(const QUATERNION& rotation);
  // Turns the node towards the point.
  void LookAtPoint(const POINT3D& point);
  void LookAtCoordinates(float x, float y, float z);
  // Turns the global matrix about (0, 0, 1): an angle below 0 turns by its
  // magnitude in the negative sense.
  void RotateZ(float radians);

  // ---- free-camera mode ----
  void AttachFreeCamBehaviour();
  void DetachFreeCamBehaviour();
  bool HasFreeCamBehaviour() const { return m_freeCamera; }

  // ---- target following ----
  // Joins (true) or leaves (false) the list of target-following cameras;
  // nothing when the state does not change.
  void SetTargetFollowing(bool on);
  bool IsTargetFollowing() const { return m_following; }
  bool IsSnapPending() const { return m_snapPending; }
  // The next following step takes the wanted pose exactly (a shot's snap
  // on start).
  void RequestSnap() { m_snapPending = true; }
  void SetOffset(const VECTOR& offset) { m_offset = offset; }
  const VECTOR& GetOffset() const { return m_offset; }
  void SetOffsetRotation(const QUATERNION& rotation) { m_offsetRotation = rotation; }
  const QUATERNION& GetOffsetRotation() const { return m_offsetRotation; }
  // The offset rotation from three angles in radians (X first).
  void SetOffsetAngles(const ANGLE3D& angles);
  void SetTarget(const COM_INSTANCE& target) { m_target = target; }
  const COM_INSTANCE& GetTarget() const { return m_target; }
  void SetPositionFollowFactors(float x, float y, float z);
  void SetRotationFollowFactors(float pitch, float heading, float remainder);
  // x, y, z and pitch, heading, remainder.
  const float* GetPositionFollowFactors() const { return m_positionFactors; }
  const float* GetRotationFollowFactors() const { return m_rotationFactors; }
  // One following step; nothing without a target.
  void UpdateAttachment();

  // ---- shots ----
  // Stops every running shot that uses this camera.
  void StopShots();

  // ---- script side ----
  // Script methods 118 to 139 on the object: arguments in the object
  // model's packing, the result written only where the method has one.
  void CallMethod(int32_t number, const void* arguments, void* result);
  // Registers methods 118 to 139 and the four properties.
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  // The arguments and results of methods 118 to 139, in number order.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // ---- chunk ----
  // Decodes a "SPCM_CHK" version 1 body; false (with the reason) when it is
  // cut short or its values are refused. Nothing is applied.
  static bool DecodeChunk(const uint8_t* data, uint32_t size, MATRIX& matrix, CAMERA_PROJECTION& projection,
                          const char*& reason);
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // Leaves the list of target-following cameras when listed.
  void LeaveFollowingList();

  bool m_freeCamera = false;
  bool m_following = false;
  bool m_snapPending = true;
  VECTOR m_offset{0.0f, 0.0f, 0.0f};
  QUATERNION m_offsetRotation;
  COM_INSTANCE m_target;
  float m_positionFactors[3] = {1.0f, 1.0f, 1.0f};
  float m_rotationFactors[3] = {1.0f, 1.0f, 1.0f};
};

}  // namespace SINT
}  // namespace VYN
