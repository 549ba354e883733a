/*
 * Adds up a chromosome's alleles and writes them to a stream, each followed by a tab.
 */
#include "genetics/Chromosome.h"

double Chromosome::getSumOfAlleles() const {
    double sum = 0.0;
    for (double a : alleles) {
        sum += a;
    }
    return sum;
}

std::ostream& operator<<(std::ostream& os, const Chromosome& c) {
    for (double a : c.getAlleles()) {
        os << a << "\t";
    }
    return os;
}
