/*
 * Declares three classes of bell-shaped values. Each holds a float amplitude, one or three float
 * widths and a centre, and answers in double through overloads that take either an offset or a
 * point. The width setters and the coordinate-wise centre setters are defined out of line. The
 * amplitude setter and the whole-coordinate centre setter only assign their field.
 */
#pragma once

#include <vector>

#include "numerics/Coordinate3D.h"

// Bell-shaped values around a centre. The isotropic 3-D shape squares the
// scaled squared distance, so it is flat near the centre and steep further out.
class IsotropicGaussian3D {
public:
    IsotropicGaussian3D();
    IsotropicGaussian3D(float amplitude, float sigma, Coordinate3D<float> center);
    IsotropicGaussian3D(float amplitude, float sigma, float x, float y, float z);
    // Virtual, so deleting a derived object through a pointer to this class runs the derived
    // destructor.
    virtual ~IsotropicGaussian3D() {}

    float getSigma() const { return sigma; }
    void setSigma(float s);
    float getAmplitude() const { return amplitude; }
    // Writes amplitude alone; no other field changes.
    void setAmplitude(float a) { amplitude = a; }
    Coordinate3D<float> getCenter() const { return center; }
    void setCenter(float x, float y, float z);
    // Replaces all three coordinates in one assignment and touches no other field.
    void setCenter(Coordinate3D<float> c) { center = c; }

    double getValueAtDistance(float dx, float dy, float dz) const;
    double getValueAtDistance(Coordinate3D<float> d) const;
    double getValueAtPoint(float x, float y, float z) const;
    double getValueAtPoint(Coordinate3D<float> p) const;

private:
    float sigma;
    float amplitude;
    Coordinate3D<float> center;
    double k;
};

class AnisotropicGaussian3D {
public:
    AnisotropicGaussian3D();
    AnisotropicGaussian3D(float amplitude, float sigmaWidth, float sigmaLength, float sigmaHeight,
                          Coordinate3D<float> center);
    AnisotropicGaussian3D(float amplitude, float sigmaWidth, float sigmaLength, float sigmaHeight,
                          float x, float y, float z);
    virtual ~AnisotropicGaussian3D() {}

    float getSigmaWidth() const { return sigmaWidth; }
    float getSigmaLength() const { return sigmaLength; }
    float getSigmaHeight() const { return sigmaHeight; }
    // The three widths are set together; there is no setter for a single axis.
    void setSigmas(float width, float length, float height);
    float getAmplitude() const { return amplitude; }
    void setAmplitude(float a) { amplitude = a; }
    Coordinate3D<float> getCenter() const { return center; }
    void setCenter(float x, float y, float z);
    void setCenter(Coordinate3D<float> c) { center = c; }

    double getValueAtDistance(float dx, float dy, float dz) const;
    double getValueAtDistance(Coordinate3D<float> d) const;
    double getValueAtPoint(float x, float y, float z) const;
    double getValueAtPoint(Coordinate3D<float> p) const;

private:
    float sigmaWidth;
    float sigmaLength;
    float sigmaHeight;
    float amplitude;
    Coordinate3D<float> center;
    double kWidth;
    double kLength;
    double kHeight;
};

// One-dimensional bell. No table mode is offered: nothing samples it.
class Gaussian1D {
public:
    Gaussian1D();
    Gaussian1D(float amplitude, float sigma, float center);
    virtual ~Gaussian1D() {}

    float getSigma() const { return sigma; }
    void setSigma(float s);
    float getAmplitude() const { return amplitude; }
    void setAmplitude(float a) { amplitude = a; }
    void setCenter(float c) { center = c; }
    double getValueAtDistance(float x) const;
    double getValueAtPoint(float x) const;
    // Always false, for every instance.
    bool isPrecomputed() const { return false; }

private:
    float sigma;
    float amplitude;
    // The centre can be set but has no getter, unlike the 3-D classes.
    float center;
    double k;
};
