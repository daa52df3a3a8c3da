#pragma once
// The geometric value types and the old-style object id, described like the
// base value types: one class descriptor each, with a negative class id, an
// instance size equal to the width of the value (self is the value's
// address), system methods 0 to 3, named attributes and methods from 7.
//
//   Angle3D    -201  12 bytes  floats x, y, z in radians; attributes and
//                              methods speak degrees
//   Color      -202   4 bytes  blue, green, red, alpha
//   Point2D    -204   8 bytes  floats x, y
//   Point3D    -205  16 bytes  floats x, y, z (+4 bytes never touched)
//   Quaternion -206  16 bytes  floats x, y, z, w
//   Vector     -208  16 bytes  floats x, y, z (+4 bytes never touched)
//   ObjectID   -108   8 bytes  an OBJECT_ID: type id, object id
//
// Texts (method 2 writes them, method 3 reads them back and sets the
// one-byte converted flag): Vector, Point3D and Angle3D "(%f, %f, %f)" of
// x, y, z; Point2D "(%f, %f)"; Quaternion "(%f, %f, %f, %f)" of w, x, y, z;
// Color "(%ud, %ud, %ud, %ud)" of alpha, red, green, blue (each channel an
// unsigned decimal followed by the letter d, e.g. (255d, 255d, 255d, 255d));
// ObjectID "%i,%i,%s" of type id, object id and entity name between double
// quotes. Method 3 takes every component: numbers separated by commas,
// parentheses and blanks optional, the "d" after a colour channel optional,
// the name part of an ObjectID text ignored. A text that does not give
// every component is refused (flag 0, value unchanged).
//
// Attributes, in order: Vector and Point3D "_rX", "_rY", "_rZ"; Point2D
// "_rX", "_rY"; Quaternion "_rW", "_rX", "_rY", "_rZ" (floats); Angle3D
// "_rRotX", "_rRotY", "_rRotZ" (floats, degrees); Color "_cA", "_cR", "_cG",
// "_cB" (chars: the getter writes the one channel byte, the setter takes the
// first byte of its argument). Degrees are radians x 57.29578 and radians
// degrees x 0.01745329 (single-precision factors, products formed in double
// precision and stored as floats: 90 degrees stored reads back as
// 89.999992).
//
// Methods (a value "by address" is a 4-byte pointer in the argument block;
// a copy reads it only when script memory holds the whole value there, and
// otherwise leaves the value as it is, warned, SCRIPT_WORDS):
//   Vector     7 copy (Vector by address)  8 length -> float  9 set (x, y, z)
//   Point3D    7 copy (by address)  8 set (x, y, z)  9/10 get/set x
//              11/12 get/set y  13/14 get/set z
//   Point2D    7 copy (by address)  8 set (x, y)  9/10 x  11/12 y
//   Quaternion 7 copy (by address)  8 set (w, x, y, z)  9/10 x  11/12 y
//              13/14 z  15/16 w
//   Angle3D    7 copy (by address)  8 set (x, y, z in degrees)
//              9, 10, 11 set x, y, z (degrees)  12, 13, 14 get x, y, z (degrees)
//   Color      7 set (four chars a, r, g, b)  8 set (four ints a, r, g, b,
//              low bytes)  9 alpha -> float  10, 11, 12 red, green, blue -> int

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComTypes.h"

namespace VYN {

KCOM::CLASS_DESCRIPTOR* GetAngle3DType();
KCOM::CLASS_DESCRIPTOR* GetColorType();
KCOM::CLASS_DESCRIPTOR* GetPoint2DType();
KCOM::CLASS_DESCRIPTOR* GetPoint3DType();
KCOM::CLASS_DESCRIPTOR* GetQuaternionType();
KCOM::CLASS_DESCRIPTOR* GetVectorType();
KCOM::CLASS_DESCRIPTOR* GetObjectIdType();

// The degree and radian factors of Angle3D.
constexpr float ANGLE3D_DEGREES_PER_RADIAN = 57.29578f;
constexpr float ANGLE3D_RADIANS_PER_DEGREE = 0.01745329f;

}  // namespace VYN
