/*
 * Sets a, b and c to expand k(x − x1)(x − x2), with k chosen so that the value at the midpoint is
 * peak.
 */
#include "numerics/Parabola.h"

Parabola::Parabola(double x1, double x2, double peak) {
    double m = (x1 + x2) / 2.0;
    double h = 1.0 / ((x1 - x2) * (x1 - m) * (x2 - m));
    a = (x1 * peak - peak * x2) * h;
    b = (x2 * x2 * peak - peak * (x1 * x1)) * h;
    c = (x1 - x2) * (x1 * x2) * peak * h;
}
