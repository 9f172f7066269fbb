/*
 * Tests the vandrix vector, quaternion and matrix helpers by checking results against hand-worked
 * values, mostly within a tolerance. expectVec and expectMatNear compare each component, and
 * affine builds scaled, rotated and translated matrices for the inverse tests. Together the tests
 * fix the conventions callers rely on: matMul(a, b) and quatMul(a, b) apply a first,
 * transformPoint divides by w, and the perspective maps z from near to far onto 0 to 1.
 */
#include "math/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vandrix {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The default tolerance of 1e-6 suits unit-sized results; callers pass 1e-4 when coordinates reach
// the tens.
void expectVec(Vec3 v, double x, double y, double z, double tolerance = 1e-6) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

void expectMatNear(const Mat4& a, const Mat4& b, double tolerance) {
    // A tolerance of 0 demands exact equality, and the index in the message says which element
    // failed.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

// A rigid-plus-scale affine matrix from a few parameters.
Mat4 affine(float pitch, float heading, float bank, Vec3 scale, Vec3 position) {
    // Because matMul(a, b) applies a first, a point is scaled, then turned about z, then about x,
    // then about y, and is translated last.
    Mat4 m = matScale(scale.x, scale.y, scale.z);
    m = matMul(m, matFromQuat(quatFromAxisAngle(0, 0, 1, bank)));
    m = matMul(m, matFromQuat(quatFromAxisAngle(1, 0, 0, pitch)));
    m = matMul(m, matFromQuat(quatFromAxisAngle(0, 1, 0, heading)));
    return matMul(m, matTranslate(position.x, position.y, position.z));
}

TEST(MathVector, BasicOperations) {
    const Vec3 a = vec3Make(1, 2, 3);
    const Vec3 b = vec3Make(-4, 5, 0.5f);
    expectVec(vec3Cross(vec3Make(1, 0, 0), vec3Make(0, 1, 0)), 0, 0, 1);
    // With a = (1, 2, 3) and b = (-4, 5, 0.5), the cross product is (1 - 15, -12 - 0.5, 5 + 8),
    // which is (-14, -12.5, 13).
    expectVec(vec3Cross(a, b), 2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4);
    EXPECT_FLOAT_EQ(vec3Dot(a, b), -4 + 10 + 1.5);
    expectVec(vec3Add(a, b), -3, 7, 3.5);
    expectVec(vec3Sub(a, b), 5, -3, 2.5);
    expectVec(vec3Scale(a, -2), -2, -4, -6);
    expectVec(vec3Negate(a), -1, -2, -3);
}

TEST(MathVector, NormalizeZeroTinyAndOrdinary) {
    // A zero vector comes back as exact zeros rather than a division by zero.
    const Vec3 zero = vec3Normalize(vec3Make(0, 0, 0));
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    // The squares of these underflow in single precision; the length is taken in double.
    expectVec(vec3Normalize(vec3Make(1e-30f, 0, 0)), 1, 0, 0);
    // Only the direction matters here: a length of 5e-25 still gives (0, 0.6, -0.8).
    expectVec(vec3Normalize(vec3Make(0, 3e-25f, -4e-25f)), 0, 0.6, -0.8);
    expectVec(vec3Normalize(vec3Make(3, 4, 0)), 0.6, 0.8, 0);
}

TEST(MathVector, SumsAreCarriedInDoubleBeforeTheStore) {
    // In single precision 1 + 1e8 - 1e8 would be 0.
    EXPECT_EQ(vec3Dot(vec3Make(1, 1e8f, -1e8f), vec3Make(1, 1, 1)), 1.0f);
    // Element 0 of the product is 1*1 + 1e8*1 + -1e8*1, using a's first row and b's first column
    // (m[0], m[4], m[8]), so it equals 1 only if the sum is kept in double.
    Mat4 a = matZero();
    a.m[0] = 1;
    a.m[1] = 1e8f;
    a.m[2] = -1e8f;
    Mat4 b = matIdentity();
    b.m[4] = 1;
    b.m[8] = 1;
    EXPECT_EQ(matMul(a, b).m[0], 1.0f);
}

TEST(MathTransform, IdentityDivideAndZeroW) {
    expectVec(transformPoint(vec3Make(1.5f, -2, 7), matIdentity()), 1.5, -2, 7);
    Mat4 half = matIdentity();
    // w becomes 2, so the point (2, 4, 6) divides down to (1, 2, 3).
    half.m[15] = 2;
    expectVec(transformPoint(vec3Make(2, 4, 6), half), 1, 2, 3);
    Mat4 flat = matIdentity();
    // With w equal to 0, transformPoint returns zeros instead of infinities.
    flat.m[15] = 0;
    const Vec3 r = transformPoint(vec3Make(2, 4, 6), flat);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_EQ(r.z, 0.0f);
}

TEST(MathQuat, FromAxisAngleNegatesTheVectorPartAndKeepsTheAxisLength) {
    // The axis has length 2 and the angle is 1, so z is -2·sin(0.5) and w is cos(0.5).
    const Quat q = quatFromAxisAngle(0, 0, 2, 1.0f);
    EXPECT_FLOAT_EQ(q.x, 0.0f);
    EXPECT_FLOAT_EQ(q.z, static_cast<float>(-2 * std::sin(0.5)));
    EXPECT_FLOAT_EQ(q.w, static_cast<float>(std::cos(0.5)));
}

TEST(MathQuat, RotationsTurnByPlusAngleAboutEachAxis) {
    // Zero, negative and pi angles cover sign handling and the half-turn.
    for (double theta : {0.0, 0.3, kPi / 2, 2.0, -1.1, kPi}) {
        SCOPED_TRACE(theta);
        const float t = static_cast<float>(theta);
        expectVec(transformPoint(vec3Make(1, 0, 0), matFromQuat(quatFromAxisAngle(0, 0, 1, t))), std::cos(theta),
                  std::sin(theta), 0);
        expectVec(transformPoint(vec3Make(0, 1, 0), matFromQuat(quatFromAxisAngle(1, 0, 0, t))), 0,
                  std::cos(theta), std::sin(theta));
        expectVec(transformPoint(vec3Make(0, 0, 1), matFromQuat(quatFromAxisAngle(0, 1, 0, t))), std::sin(theta),
                  0, std::cos(theta));
    }
}

TEST(MathQuat, ProductAppliesTheFirstRotationFirst) {
    const Quat a = quatFromAxisAngle(0, 0, 1, static_cast<float>(kPi / 2));  // x onto y
    const Quat b = quatFromAxisAngle(1, 0, 0, static_cast<float>(kPi / 2));  // y onto z
    // a then b sends x to y and then y to z; b then a leaves x alone under b, and a then sends it
    // to y.
    expectVec(transformPoint(vec3Make(1, 0, 0), matFromQuat(quatMul(a, b))), 0, 0, 1);
    expectVec(transformPoint(vec3Make(1, 0, 0), matFromQuat(quatMul(b, a))), 0, 1, 0);

    // The equality holds for unit quaternions, so the axes are normalised.
    const Vec3 ca = vec3Normalize(vec3Make(0.3f, -0.5f, 0.8f));
    const Vec3 da = vec3Normalize(vec3Make(-0.7f, 0.1f, 0.2f));
    const Quat cu = quatFromAxisAngle(ca.x, ca.y, ca.z, 1.3f);
    const Quat du = quatFromAxisAngle(da.x, da.y, da.z, -2.1f);
    // The quaternion product must equal the product of the two matrices taken in the same order.
    expectMatNear(matFromQuat(quatMul(cu, du)), matMul(matFromQuat(cu), matFromQuat(du)), 1e-6);
}

TEST(MathQuat, IdentityQuaternionGivesTheIdentityMatrix) {
    expectMatNear(matFromQuat(Quat{0, 0, 0, 1}), matIdentity(), 0);
}

TEST(MathMatrix, ProductOrderTranslateThenScale) {
    // Translate first, then scale: the origin moves to (1, 2, 3) and then to (2, 4, 6).
    expectVec(transformPoint(vec3Make(0, 0, 0), matMul(matTranslate(1, 2, 3), matScale(2, 2, 2))), 2, 4, 6);
    expectVec(transformPoint(vec3Make(0, 0, 0), matMul(matScale(2, 2, 2), matTranslate(1, 2, 3))), 1, 2, 3);
}

TEST(MathMatrix, InverseAffineTimesMatrixIsIdentity) {
    const struct {
        float pitch, heading, bank;
        Vec3 scale, position;
    } cases[] = {
        {0, 0, 0, {1, 1, 1}, {0, 0, 0}},
        {0.4f, -1.2f, 2.5f, {1, 1, 1}, {10, -20, 300}},
        {1.0f, 0.2f, -0.3f, {2, 0.5f, 3}, {-5, 7, 1000}},
        {-2.0f, 3.0f, 0.1f, {-1, 1, 1}, {0.25f, 0, -64}},
    };
    for (const auto& c : cases) {
        const Mat4 m = affine(c.pitch, c.heading, c.bank, c.scale, c.position);
        // Translations of 1000 carry float rounding of about 1e-4 into the product.
        expectMatNear(matMul(m, matInverseAffine(m)), matIdentity(), 1e-4);
        expectMatNear(matMul(matInverseAffine(m), m), matIdentity(), 1e-4);
    }
}

TEST(MathMatrix, InverseAffineCopiesTheBottomRow) {
    // The linear part is identity, so the inverse translation is simply -(1, 2, 3). The four
    // elements set here must come through unchanged.
    Mat4 m = matTranslate(1, 2, 3);
    m.m[3] = 0.5f;
    m.m[7] = -1;
    m.m[11] = 2;
    m.m[15] = 4;
    const Mat4 inverse = matInverseAffine(m);
    EXPECT_EQ(inverse.m[3], 0.5f);
    EXPECT_EQ(inverse.m[7], -1.0f);
    EXPECT_EQ(inverse.m[11], 2.0f);
    EXPECT_EQ(inverse.m[15], 4.0f);
    EXPECT_FLOAT_EQ(inverse.m[12], -1.0f);
    EXPECT_FLOAT_EQ(inverse.m[13], -2.0f);
    EXPECT_FLOAT_EQ(inverse.m[14], -3.0f);
}

TEST(MathMatrix, PerspectiveOfTheSceneNearFarAndZoom) {
    // Near is 100, far is 100000 and zoom is 1.6. m[0] = 0.75 × 1.6 = 1.2, m[10] = f/(f−n) and
    // m[14] = −n·f/(f−n). Since m[11] = 1 copies z into w, z = 100 gives (100·f/(f−n) −
    // n·f/(f−n))/100 = 0.
    const Mat4 p = matPerspective(100, 100000, 1.6f);
    EXPECT_FLOAT_EQ(p.m[0], 1.2f);
    EXPECT_FLOAT_EQ(p.m[5], 1.6f);
    EXPECT_FLOAT_EQ(p.m[10], static_cast<float>(100000.0 / 99900.0));
    EXPECT_EQ(p.m[11], 1.0f);
    EXPECT_FLOAT_EQ(p.m[14], static_cast<float>(-100.0 * 100000.0 / 99900.0));
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(p.m[i], 0.0f) << i;
    EXPECT_NEAR(transformPoint(vec3Make(0, 0, 100), p).z, 0.0, 1e-6);
    EXPECT_NEAR(transformPoint(vec3Make(0, 0, 100000), p).z, 1.0, 1e-6);
    // Vertical scale zoom, horizontal 0.75 zoom, for other zooms too.
    for (float zoom : {0.5f, 1.0f, 3.2f}) {
        const Mat4 q = matPerspective(100, 100000, zoom);
        EXPECT_NEAR(q.m[0], 0.75 * zoom, 1e-6 * zoom);
        EXPECT_NEAR(q.m[5], zoom, 1e-6 * zoom);
    }
}

TEST(MathMatrix, LookAtPutsTheTargetOnPlusZ) {
    // An eye at the origin looking along +z with +y up must give the identity exactly.
    expectMatNear(matLookAt(vec3Make(0, 0, 0), vec3Make(0, 0, 5), vec3Make(0, 1, 0)), matIdentity(), 0);
    const Vec3 eye = vec3Make(10, -20, 30);
    const Vec3 target = vec3Make(-40, 5, 90);
    const Mat4 view = matLookAt(eye, target, vec3Make(0, 1, 0));
    // target − eye is (−50, 25, 60), so the distance is sqrt(6725), about 82.0.
    const double distance = std::sqrt(50.0 * 50 + 25.0 * 25 + 60.0 * 60);
    expectVec(transformPoint(target, view), 0, 0, distance, 1e-4);
    expectVec(transformPoint(eye, view), 0, 0, 0, 1e-4);
    // A point above the eye stays in the upper half.
    EXPECT_GT(transformPoint(vec3Make(10, -10, 30), view).y, 0.0f);
}

TEST(MathMatrix, LookAtWithUpAlongTheViewIsDegenerateButDoesNotFail) {
    // Here up is parallel to the view direction. The side and up rows come out as zeros rather
    // than NaN, while m[6] still carries the forward y component.
    const Mat4 view = matLookAt(vec3Make(0, 0, 0), vec3Make(0, 7, 0), vec3Make(0, 1, 0));
    for (int i : {0, 4, 8, 1, 5, 9}) EXPECT_EQ(view.m[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(view.m[6], 1.0f);
}

}  // namespace
}  // namespace vandrix
