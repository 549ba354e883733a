#pragma once

// value(x) = (a x + b) x + c
class Parabola {
public:
    Parabola() : a(1.0), b(1.0), c(1.0) {}
    // The parabola that is 0 at x1 and x2 and equals peak at their midpoint.
    Parabola(double x1, double x2, double peak);
    virtual ~Parabola() {}

    double getA() const { return a; }
    double getB() const { return b; }
    double getC() const { return c; }
    void setA(double v) { a = v; }
    void setB(double v) { b = v; }
    void setC(double v) { c = v; }
    double getValue(double x) const { return (a * x + b) * x + c; }

private:
    double a;
    double b;
    double c;
};
