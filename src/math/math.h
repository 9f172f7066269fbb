// Vectors, quaternions and 4x4 matrices of 32-bit floats.
//
// Every operation is a pure function on values. Expressions are evaluated in double precision
// and each result component is stored as a 32-bit float; square roots, sines, cosines and the
// arctangent are taken in double precision. Matrices are column-major, in the element order
// glLoadMatrixf takes: the element in row r and column c is m[4c + r], translation in m[12..14].
#pragma once

namespace vandrix {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// (x, y, z) is the vector part, w the scalar part.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

struct Mat4 {
    float m[16] = {};
};

Vec3 vec3Make(float x, float y, float z);
Vec3 vec3Cross(Vec3 a, Vec3 b);
float vec3Dot(Vec3 a, Vec3 b);
// Unit length; the zero vector stays zero (no tolerance: any non-zero vector is scaled).
Vec3 vec3Normalize(Vec3 v);
Vec3 vec3Negate(Vec3 v);
Vec3 vec3Add(Vec3 a, Vec3 b);
Vec3 vec3Sub(Vec3 a, Vec3 b);
Vec3 vec3Scale(Vec3 v, float s);

// p transformed by m (with w = 1) and divided by the resulting w; (0, 0, 0) when that w is 0.
Vec3 transformPoint(Vec3 p, Mat4 m);

// Rotation by +angle about the (not normalised) axis once turned into a matrix by matFromQuat.
Quat quatFromAxisAngle(float x, float y, float z, float angle);
// matFromQuat(quatMul(a, b)) applies the rotation of a first, then that of b.
Quat quatMul(Quat a, Quat b);

Mat4 matZero();
Mat4 matIdentity();
// Projection looking along +z with a 4:3 aspect: zoom is the vertical scale, depth near..far
// maps to 0..1 and clip w is the eye-space z.
Mat4 matPerspective(float nearPlane, float farPlane, float zoom);
// View matrix taking target onto the +z axis, up towards +y.
Mat4 matLookAt(Vec3 eye, Vec3 target, Vec3 up);
// Rotation matrix of q (q is not normalised first).
Mat4 matFromQuat(Quat q);
Mat4 matScale(float sx, float sy, float sz);
Mat4 matTranslate(float tx, float ty, float tz);
// Inverse of the affine part; the bottom row is copied. The determinant is not tested.
Mat4 matInverseAffine(Mat4 m);
// The product that transforms a point by a first and then by b (b·a as column-major matrices).
Mat4 matMul(Mat4 a, Mat4 b);

}  // namespace vandrix
