/*
 * Implements the vector, quaternion and 4x4 matrix functions of math.h. Each converts its float
 * inputs to double, computes, and rounds every result component back to float, so chained calls
 * round between steps. A camera comes from matLookAt and matPerspective. Rotations come from
 * quatFromAxisAngle and quatMul, turned into matrices by matFromQuat, and matMul chains matrices
 * so that a acts first and then b.
 */
#include "math/math.h"

#include <cmath>

namespace vandrix {

namespace {

// 4/3 rounded to single precision, the aspect ratio built into the projection.
constexpr double kAspect = static_cast<double>(1.3333334f);

}  // namespace

Vec3 vec3Make(float x, float y, float z) { return Vec3{x, y, z}; }

Vec3 vec3Cross(Vec3 a, Vec3 b) {
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    return Vec3{static_cast<float>(ay * bz - az * by), static_cast<float>(az * bx - ax * bz),
                static_cast<float>(ax * by - ay * bx)};
}

float vec3Dot(Vec3 a, Vec3 b) {
    return static_cast<float>(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
}

Vec3 vec3Normalize(Vec3 v) {
    const double x = v.x, y = v.y, z = v.z;
    const double length = std::sqrt(z * z + y * y + x * x);
    // An exact zero test: even a very short vector is scaled up to unit length.
    if (length == 0.0) return Vec3{};
    const double r = 1.0 / length;
    return Vec3{static_cast<float>(x * r), static_cast<float>(y * r), static_cast<float>(z * r)};
}

Vec3 vec3Negate(Vec3 v) { return Vec3{-v.x, -v.y, -v.z}; }

Vec3 vec3Add(Vec3 a, Vec3 b) {
    return Vec3{static_cast<float>(double(a.x) + b.x), static_cast<float>(double(a.y) + b.y),
                static_cast<float>(double(a.z) + b.z)};
}

Vec3 vec3Sub(Vec3 a, Vec3 b) {
    return Vec3{static_cast<float>(double(a.x) - b.x), static_cast<float>(double(a.y) - b.y),
                static_cast<float>(double(a.z) - b.z)};
}

Vec3 vec3Scale(Vec3 v, float s) {
    return Vec3{static_cast<float>(double(v.x) * s), static_cast<float>(double(v.y) * s),
                static_cast<float>(double(v.z) * s)};
}

Vec3 transformPoint(Vec3 p, Mat4 m) {
    const double x = p.x, y = p.y, z = p.z;
    const float* e = m.m;
    // Column-major: e[0], e[4], e[8] and e[12] form row 0, so these four lines are the rows of m
    // applied to (x, y, z, 1).
    const double xw = e[0] * x + e[4] * y + e[8] * z + e[12];
    const double yw = e[1] * x + e[5] * y + e[9] * z + e[13];
    const double zw = e[2] * x + e[6] * y + e[10] * z + e[14];
    const double w = e[3] * x + e[7] * y + e[11] * z + e[15];
    // A point with w = 0, such as one in the eye plane under matPerspective, gives the origin
    // instead of a division by zero.
    if (w == 0.0) return Vec3{};
    const double r = 1.0 / w;
    return Vec3{static_cast<float>(xw * r), static_cast<float>(yw * r), static_cast<float>(zw * r)};
}

Quat quatFromAxisAngle(float x, float y, float z, float angle) {
    const double h = double(angle) * 0.5;
    const double s = std::sin(h);
    const double c = std::cos(h);
    // The vector part is negated because matFromQuat places its w terms with the opposite sign to
    // the usual rotation matrix, and together the two rotate by +angle. Example: axis z with angle
    // pi/2 gives (0, 0, -0.7071, 0.7071), and matFromQuat then maps x onto +y.
    return Quat{static_cast<float>(-s * x), static_cast<float>(-s * y), static_cast<float>(-s * z),
                static_cast<float>(c)};
}

Quat quatMul(Quat a, Quat b) {
    const double x1 = a.x, y1 = a.y, z1 = a.z, w1 = a.w;
    const double x2 = b.x, y2 = b.y, z2 = b.z, w2 = b.w;
    return Quat{static_cast<float>(w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2),
                static_cast<float>(w1 * y2 + y1 * w2 + z1 * x2 - x1 * z2),
                static_cast<float>(w1 * z2 + z1 * w2 + x1 * y2 - y1 * x2),
                static_cast<float>(w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2)};
}

Mat4 matZero() { return Mat4{}; }

Mat4 matIdentity() {
    Mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

Mat4 matPerspective(float nearPlane, float farPlane, float zoom) {
    // Here tan a = (4/3) / zoom, so f = cot a = zoom x 3/4 and m[5] = f x 4/3 = zoom; zoom 1 gives
    // m[0] = 0.75 and m[5] = 1. sinA is rounded to float before the division.
    const double a = std::atan2(kAspect, double(zoom));
    const float sinA = static_cast<float>(std::sin(a));
    const double f = std::cos(a) / sinA;
    // With q = far / (far - near), depth (q z - near q) / z is 0 at z = near and 1 at z = far.
    // Near 1 and far 101 give q = 1.01, then (1.01 - 1.01) / 1 = 0 and (102.01 - 1.01) / 101 = 1.
    const double q = double(farPlane) / (double(farPlane) - nearPlane);
    Mat4 r = matZero();
    r.m[0] = static_cast<float>(f);
    r.m[5] = static_cast<float>(f * kAspect);
    r.m[10] = static_cast<float>(q);
    r.m[11] = 1.0f;
    r.m[14] = static_cast<float>(-double(nearPlane) * q);
    return r;
}

Mat4 matLookAt(Vec3 eye, Vec3 target, Vec3 up) {
    const Vec3 f = vec3Normalize(vec3Sub(target, eye));
    // Removes from up its part along f, so u is perpendicular to f even when up is not; an up
    // parallel to f leaves a zero u.
    const Vec3 u = vec3Normalize(vec3Sub(up, vec3Scale(f, vec3Dot(up, f))));
    // r = u x f completes the basis, and r, u and f become the rows of the rotation.
    const Vec3 r = vec3Cross(u, f);
    Mat4 m = matIdentity();
    m.m[0] = r.x;
    m.m[4] = r.y;
    m.m[8] = r.z;
    m.m[1] = u.x;
    m.m[5] = u.y;
    m.m[9] = u.z;
    m.m[2] = f.x;
    m.m[6] = f.y;
    m.m[10] = f.z;
    // The translation is minus the rotated eye, so the eye maps to the origin.
    m.m[12] = -vec3Dot(eye, r);
    m.m[13] = -vec3Dot(eye, u);
    m.m[14] = -vec3Dot(eye, f);
    return m;
}

Mat4 matFromQuat(Quat q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    Mat4 m = matIdentity();
    m.m[0] = static_cast<float>(1.0 - 2.0 * (y * y + z * z));
    m.m[1] = static_cast<float>(2.0 * (x * y - w * z));
    m.m[2] = static_cast<float>(2.0 * (x * z + w * y));
    m.m[4] = static_cast<float>(2.0 * (x * y + w * z));
    m.m[5] = static_cast<float>(1.0 - 2.0 * (x * x + z * z));
    m.m[6] = static_cast<float>(2.0 * (y * z - w * x));
    m.m[8] = static_cast<float>(2.0 * (x * z - w * y));
    m.m[9] = static_cast<float>(2.0 * (y * z + w * x));
    m.m[10] = static_cast<float>(1.0 - 2.0 * (x * x + y * y));
    return m;
}

Mat4 matScale(float sx, float sy, float sz) {
    Mat4 m = matIdentity();
    m.m[0] = sx;
    m.m[5] = sy;
    m.m[10] = sz;
    return m;
}

Mat4 matTranslate(float tx, float ty, float tz) {
    Mat4 m = matIdentity();
    m.m[12] = tx;
    m.m[13] = ty;
    m.m[14] = tz;
    return m;
}

Mat4 matInverseAffine(Mat4 in) {
    const float* e = in.m;
    const double m0 = e[0], m1 = e[1], m2 = e[2], m4 = e[4], m5 = e[5], m6 = e[6];
    const double m8 = e[8], m9 = e[9], m10 = e[10], m12 = e[12], m13 = e[13], m14 = e[14];
    const double det = m0 * (m5 * m10 - m6 * m9) - m1 * (m4 * m10 - m6 * m8) + m2 * (m4 * m9 - m5 * m8);
    const double r = 1.0 / det;
    Mat4 o;
    // The 3x3 part is the adjugate over the determinant, and the translation below is minus that
    // inverse applied to the old translation.
    o.m[0] = static_cast<float>(r * (m5 * m10 - m6 * m9));
    o.m[1] = static_cast<float>(r * (m2 * m9 - m1 * m10));
    o.m[2] = static_cast<float>(r * (m1 * m6 - m2 * m5));
    o.m[4] = static_cast<float>(r * (m6 * m8 - m4 * m10));
    o.m[5] = static_cast<float>(r * (m0 * m10 - m2 * m8));
    o.m[6] = static_cast<float>(r * (m2 * m4 - m0 * m6));
    o.m[8] = static_cast<float>(r * (m4 * m9 - m5 * m8));
    o.m[9] = static_cast<float>(r * (m1 * m8 - m0 * m9));
    o.m[10] = static_cast<float>(r * (m0 * m5 - m1 * m4));
    o.m[12] = static_cast<float>(
        r * (m5 * (m8 * m14 - m10 * m12) + m6 * (m9 * m12 - m8 * m13) - m4 * (m9 * m14 - m10 * m13)));
    o.m[13] = static_cast<float>(
        r * (m2 * (m8 * m13 - m9 * m12) + m1 * (m10 * m12 - m8 * m14) + m0 * (m9 * m14 - m10 * m13)));
    o.m[14] = static_cast<float>(
        r * (m1 * (m4 * m14 - m6 * m12) + m2 * (m5 * m12 - m4 * m13) - m0 * (m5 * m14 - m6 * m13)));
    o.m[3] = e[3];
    o.m[7] = e[7];
    o.m[11] = e[11];
    o.m[15] = e[15];
    return o;
}

Mat4 matMul(Mat4 a, Mat4 b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Element (row k, column i) is the sum over j of b(k, j) x a(j, i), which is column i
            // of a transformed by b. A point is thus moved by a and then by b, so a translation a
            // followed by a scale b also scales the translation.
            r.m[4 * i + k] = static_cast<float>(double(a.m[4 * i]) * b.m[k] + double(a.m[4 * i + 1]) * b.m[4 + k] +
                                                double(a.m[4 * i + 2]) * b.m[8 + k] +
                                                double(a.m[4 * i + 3]) * b.m[12 + k]);
        }
    }
    return r;
}

}  // namespace vandrix
