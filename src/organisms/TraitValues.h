#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "species/AnimalSpecies.h"

// An animal's trait values. The named traits sit inline in the animal's
// record, so every pass over the animals reads them with the record instead
// of following a pointer to another block; the further traits a species may
// declare go to the heap.
class TraitValues {
public:
    TraitValues() = default;
    explicit TraitValues(std::size_t n) : further(n > INLINE ? n - INLINE : 0, 0.0), count(n) {}

    double& operator[](std::size_t i) { return i < INLINE ? named[i] : further[i - INLINE]; }
    double operator[](std::size_t i) const { return i < INLINE ? named[i] : further[i - INLINE]; }
    std::size_t size() const { return count; }

    std::vector<double> toVector() const {
        std::vector<double> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = (*this)[i];
        }
        return values;
    }
    void assign(const std::vector<double>& values) {
        *this = TraitValues(values.size());
        for (std::size_t i = 0; i < count; ++i) {
            (*this)[i] = values[i];
        }
    }

private:
    static constexpr std::size_t INLINE = NUMBER_OF_NAMED_TRAITS;
    std::array<double, INLINE> named{};
    std::vector<double> further;
    std::size_t count = 0;
};
