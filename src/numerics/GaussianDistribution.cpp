/*
 * Evaluates three bell-shaped fields: an isotropic and an anisotropic one in three dimensions, and
 * one along a line. Each stores an amplitude, a center and factors derived from its sigmas by
 * setSigma or setSigmas, so evaluation only multiplies and exponentiates. getValueAtPoint
 * subtracts the center and hands the offset to getValueAtDistance.
 */
#include "numerics/GaussianDistribution.h"

#include <cmath>

#include "numerics/ConfigError.h"

namespace {
// A sigma of zero or below would divide by zero; it is a configuration error.
void checkSigma(float s) {
    // Written as !(s > 0) so that NaN is rejected along with zero and negative values.
    if (!(s > 0)) {
        throw ConfigError("", "Sigma values cannot be non-positive numbers, exiting");
    }
}
}  // namespace

IsotropicGaussian3D::IsotropicGaussian3D() : IsotropicGaussian3D(1.0f, 1.0f, 0.0f, 0.0f, 0.0f) {}

// The members start from sigma 1 so they are defined before setSigma checks s; a rejected s makes
// the constructor raise ConfigError.
IsotropicGaussian3D::IsotropicGaussian3D(float amp, float s, Coordinate3D<float> c)
    : sigma(1.0f), amplitude(amp), center(c), k(0.25) {
    setSigma(s);
}

IsotropicGaussian3D::IsotropicGaussian3D(float amp, float s, float x, float y, float z)
    : IsotropicGaussian3D(amp, s, Coordinate3D<float>(x, y, z)) {}

void IsotropicGaussian3D::setSigma(float s) {
    checkSigma(s);
    sigma = s;
    // k is (0.5/sigma)^2, and getValueAtDistance then squares k times r^2. With sigma 1 and a
    // point 2 away along one axis, k = 0.25, e = 1 and the value is amplitude times e^-1.
    double h = 0.5 / sigma;
    k = h * h;
}

void IsotropicGaussian3D::setCenter(float x, float y, float z) { center = Coordinate3D<float>(x, y, z); }

double IsotropicGaussian3D::getValueAtDistance(float dx, float dy, float dz) const {
    float r2 = dx * dx + dy * dy + dz * dz;
    double e = k * r2;
    return amplitude * std::exp(-(e * e));
}

double IsotropicGaussian3D::getValueAtDistance(Coordinate3D<float> d) const {
    return getValueAtDistance(d.X(), d.Y(), d.Z());
}

double IsotropicGaussian3D::getValueAtPoint(float x, float y, float z) const {
    return getValueAtDistance(x - center.X(), y - center.Y(), z - center.Z());
}

double IsotropicGaussian3D::getValueAtPoint(Coordinate3D<float> p) const {
    return getValueAtPoint(p.X(), p.Y(), p.Z());
}

AnisotropicGaussian3D::AnisotropicGaussian3D() : AnisotropicGaussian3D(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f) {}

AnisotropicGaussian3D::AnisotropicGaussian3D(float amp, float sw, float sl, float sh, Coordinate3D<float> c)
    : sigmaWidth(1.0f), sigmaLength(1.0f), sigmaHeight(1.0f), amplitude(amp), center(c),
      kWidth(0.25), kLength(0.25), kHeight(0.25) {
    setSigmas(sw, sl, sh);
}

AnisotropicGaussian3D::AnisotropicGaussian3D(float amp, float sw, float sl, float sh, float x, float y, float z)
    : AnisotropicGaussian3D(amp, sw, sl, sh, Coordinate3D<float>(x, y, z)) {}

void AnisotropicGaussian3D::setSigmas(float w, float l, float h) {
    checkSigma(w);
    checkSigma(l);
    checkSigma(h);
    sigmaWidth = w;
    sigmaLength = l;
    sigmaHeight = h;
    // Each factor is 1/(4 sigma^2), and width goes with dx, length with dy, height with dz. With w
    // = 2, kWidth = 0.0625, so a point 2 along x gives amplitude times e^-0.25.
    kWidth = (0.5 / w) * (0.5 / w);
    kLength = (0.5 / l) * (0.5 / l);
    kHeight = (0.5 / h) * (0.5 / h);
}

void AnisotropicGaussian3D::setCenter(float x, float y, float z) { center = Coordinate3D<float>(x, y, z); }

double AnisotropicGaussian3D::getValueAtDistance(float dx, float dy, float dz) const {
    return amplitude * std::exp(-(kWidth * dx * dx + kLength * dy * dy + kHeight * dz * dz));
}

double AnisotropicGaussian3D::getValueAtDistance(Coordinate3D<float> d) const {
    return getValueAtDistance(d.X(), d.Y(), d.Z());
}

double AnisotropicGaussian3D::getValueAtPoint(float x, float y, float z) const {
    return getValueAtDistance(x - center.X(), y - center.Y(), z - center.Z());
}

double AnisotropicGaussian3D::getValueAtPoint(Coordinate3D<float> p) const {
    return getValueAtPoint(p.X(), p.Y(), p.Z());
}

Gaussian1D::Gaussian1D() : Gaussian1D(1.0f, 1.0f, 0.0f) {}

Gaussian1D::Gaussian1D(float amp, float s, float c) : sigma(1.0f), amplitude(amp), center(c), k(0.5) {
    setSigma(s);
}

void Gaussian1D::setSigma(float s) {
    checkSigma(s);
    sigma = s;
    // Here k is 0.5/sigma, not squared; getValueAtDistance squares x times k instead. With sigma 1
    // and x = 2, e = 1 and the value is amplitude times e^-1.
    k = 0.5 / sigma;
}

double Gaussian1D::getValueAtDistance(float x) const {
    double e = x * k;
    return amplitude * std::exp(-(e * e));
}

double Gaussian1D::getValueAtPoint(float x) const { return getValueAtDistance(x - center); }
