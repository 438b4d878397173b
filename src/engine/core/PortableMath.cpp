#include "engine/core/PortableMath.h"

// No <cmath> here: this file also defines the C library's names (below), which must not meet its
// declarations. Only the builtins IEEE 754 specifies exactly are used.

namespace engine {
namespace {

constexpr double kNaN = __builtin_nan("");
constexpr double kInf = __builtin_inf();
inline bool IsNaN(double x) {
    return __builtin_isnan(x);
}
inline bool IsInf(double x) {
    return __builtin_isinf(x);
}
inline bool IsFinite(double x) {
    return __builtin_isfinite(x);
}
inline bool SignBit(double x) {
    return __builtin_signbit(x);
}
inline double Abs(double x) {
    return __builtin_fabs(x);
}
inline double CopySign(double x, double y) {
    return __builtin_copysign(x, y);
}
inline double Floor(double x) {
    return __builtin_floor(x);
}
inline double Sqrt(double x) {
    return __builtin_sqrt(x);
}

constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kHalfPi = 1.57079632679489655800e+00;
// pi/2 in three parts of 33, 33 and 53 bits: k times the first two stays exact for |k| < 2^20, so the
// reduction loses nothing for any angle a game meets.
constexpr double kHalfPi1 = 1.57079632673412561417e+00;
constexpr double kHalfPi2 = 6.07710050630396597660e-11;
constexpr double kHalfPi3 = 2.02226624879595063154e-21;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// ln 2 in two parts; k times the first stays exact over the whole double exponent range.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kSqrt3 = 1.73205080756887719318e+00;
constexpr double kTanTwelfthPi = 2.67949192431122695604e-01; // tan(pi/12)
constexpr double kSixthPi = 5.23598775598298815659e-01;

// Taylor terms to the 17th and 18th power: below 1e-19 of the value on [-pi/4, pi/4].
double SinKernel(double r) {
    const double z = r * r;
    double p = 1.0 / 355687428096000.0; // 1/17!
    p = p * z - 1.0 / 1307674368000.0;
    p = p * z + 1.0 / 6227020800.0;
    p = p * z - 1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    p = p * z - 1.0 / 6.0;
    return r + r * z * p;
}

double CosKernel(double r) {
    const double z = r * r;
    double p = 1.0 / 6402373705728000.0; // 1/18!
    p = p * z - 1.0 / 20922789888000.0;
    p = p * z + 1.0 / 87178291200.0;
    p = p * z - 1.0 / 479001600.0;
    p = p * z + 1.0 / 3628800.0;
    p = p * z - 1.0 / 40320.0;
    p = p * z + 1.0 / 720.0;
    p = p * z - 1.0 / 24.0;
    p = p * z + 0.5;
    return 1.0 - z * p;
}

// x = quadrant * pi/2 + r with |r| <= pi/4 (slightly more for huge x, where floats hold no fraction anyway).
double Reduce(double x, int& quadrant) {
    const double k = Floor(x * kTwoOverPi + 0.5);
    quadrant = static_cast<int>(__builtin_fmod(k, 4.0));
    if (quadrant < 0) quadrant += 4;
    return ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
}

double SinD(double x) {
    if (!IsFinite(x)) return kNaN;
    int q = 0;
    const double r = Reduce(x, q);
    switch (q) {
    case 0:
        return SinKernel(r);
    case 1:
        return CosKernel(r);
    case 2:
        return -SinKernel(r);
    default:
        return -CosKernel(r);
    }
}

double CosD(double x) {
    if (!IsFinite(x)) return kNaN;
    int q = 0;
    const double r = Reduce(x, q);
    switch (q) {
    case 0:
        return CosKernel(r);
    case 1:
        return -SinKernel(r);
    case 2:
        return -CosKernel(r);
    default:
        return SinKernel(r);
    }
}

// Odd series to the 29th power on |t| <= tan(pi/12): below 1e-19.
constexpr double kAtanTerms[] = {1.0 / 29,  -1.0 / 27, 1.0 / 25,  -1.0 / 23, 1.0 / 21, -1.0 / 19, 1.0 / 17,
                                 -1.0 / 15, 1.0 / 13,  -1.0 / 11, 1.0 / 9,   -1.0 / 7, 1.0 / 5,   -1.0 / 3};

double AtanKernel(double t) {
    const double z = t * t;
    double p = 0.0;
    for (double term : kAtanTerms)
        p = p * z + term;
    return t + t * z * p;
}

double AtanD(double x) {
    if (IsNaN(x)) return x;
    const bool negative = x < 0;
    double t = Abs(x);
    const bool inverted = t > 1.0;
    if (inverted) t = 1.0 / t;
    const bool shifted = t > kTanTwelfthPi;
    // atan(t) = pi/6 + atan((t sqrt3 - 1) / (t + sqrt3)), which brings t into the series' range.
    if (shifted) t = (t * kSqrt3 - 1.0) / (t + kSqrt3);
    double a = AtanKernel(t);
    if (shifted) a += kSixthPi;
    if (inverted) a = kHalfPi - a;
    return negative ? -a : a;
}

double Atan2D(double y, double x) {
    if (IsNaN(x) || IsNaN(y)) return kNaN;
    if (y == 0.0) return SignBit(x) ? CopySign(kPi, y) : y;
    if (x == 0.0) return CopySign(kHalfPi, y);
    if (IsInf(x)) {
        if (IsInf(y)) return CopySign(SignBit(x) ? 3.0 * kPi / 4.0 : kPi / 4.0, y);
        return SignBit(x) ? CopySign(kPi, y) : CopySign(0.0, y);
    }
    if (IsInf(y)) return CopySign(kHalfPi, y);
    const double a = AtanD(Abs(y) / Abs(x));
    return CopySign(SignBit(x) ? kPi - a : a, y);
}

// Taylor terms to the 13th power on |r| <= ln2/2: below 1e-17.
double ExpD(double x) {
    if (IsNaN(x)) return x;
    if (x > 709.78) return kInf;
    if (x < -745.2) return 0.0;
    const double k = Floor(x * kInvLn2 + 0.5);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    double p = 1.0 / 6227020800.0; // 1/13!
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    return __builtin_ldexp(p, static_cast<int>(k));
}

} // namespace

float Sin(float x) {
    return static_cast<float>(SinD(x));
}
float Cos(float x) {
    return static_cast<float>(CosD(x));
}

float Tan(float x) {
    if (!IsFinite(x)) return static_cast<float>(kNaN);
    int q = 0;
    const double r = Reduce(x, q);
    const double s = SinKernel(r), c = CosKernel(r);
    return static_cast<float>(q % 2 == 0 ? s / c : -c / s);
}

float Atan(float x) {
    return static_cast<float>(AtanD(x));
}
float Atan2(float y, float x) {
    return static_cast<float>(Atan2D(y, x));
}

float Asin(float x) {
    if (!(Abs(x) <= 1.0)) return static_cast<float>(kNaN);
    const double d = x;
    return static_cast<float>(Atan2D(d, Sqrt(1.0 - d * d)));
}

float Acos(float x) {
    if (!(Abs(x) <= 1.0)) return static_cast<float>(kNaN);
    const double d = x;
    return static_cast<float>(Atan2D(Sqrt(1.0 - d * d), d));
}

float Exp(float x) {
    return static_cast<float>(ExpD(x));
}
double Exp(double x) {
    return ExpD(x);
}
double Sin(double x) {
    return SinD(x);
}
double Cos(double x) {
    return CosD(x);
}
double Atan2(double y, double x) {
    return Atan2D(y, x);
}

} // namespace engine

// Box2D turns every body's angle into a rotation through sinf and cosf (and GCC fuses them into sincosf),
// inside the library: defining the C names here makes the physics library use the same functions as the
// game, statically in the browser build and by symbol interposition natively.
extern "C" {
float sinf(float x) {
    return engine::Sin(x);
}
float cosf(float x) {
    return engine::Cos(x);
}
void sincosf(float x, float* s, float* c) {
    *s = engine::Sin(x);
    *c = engine::Cos(x);
}
float atan2f(float y, float x) {
    return engine::Atan2(y, x);
}
float expf(float x) {
    return engine::Exp(x);
}
}
