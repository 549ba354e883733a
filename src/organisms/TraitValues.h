#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "species/AnimalSpecies.h"

// An animal's trait values. The named traits sit inline in the animal's
// record, so every pass over the animals reads them with the record instead
// of following a pointer to another block; the further traits a species may
// declare go to the heap.
class TraitValues {
public:
    TraitValues() = default;
    explicit TraitValues(std::size_t n)
        : further(n > INLINE ? new double[n - INLINE]() : nullptr), count(static_cast<std::uint32_t>(n)) {}
    TraitValues(const TraitValues& other) : named(other.named), count(other.count) {
        if (other.further) {
            further.reset(new double[count - INLINE]);
            std::copy(other.further.get(), other.further.get() + (count - INLINE), further.get());
        }
    }
    TraitValues& operator=(TraitValues other) {
        named = other.named;
        further.swap(other.further);
        count = other.count;
        return *this;
    }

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
    std::unique_ptr<double[]> further;
    std::uint32_t count = 0;
};
