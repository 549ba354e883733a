#pragma once

// A plain triple of grid indices or positions. The default constructor
// leaves the fields unset on purpose: callers always assign them.
template <typename T>
class Coordinate3D {
public:
    Coordinate3D() {}
    Coordinate3D(T x, T y, T z) : x_(x), y_(y), z_(z) {}
    Coordinate3D(const Coordinate3D&) = default;
    Coordinate3D& operator=(const Coordinate3D&) = default;
    Coordinate3D& operator=(Coordinate3D&&) = default;
    virtual ~Coordinate3D() {}

    T X() const { return x_; }
    T Y() const { return y_; }
    T Z() const { return z_; }
    void setX(T v) { x_ = v; }
    void setY(T v) { y_ = v; }
    void setZ(T v) { z_ = v; }

private:
    T x_;
    T y_;
    T z_;
};
