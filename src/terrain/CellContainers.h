#pragma once

// Helpers shared by the cell's files for walking and editing its animal and
// fungus containers.

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "organisms/Animal.h"

namespace cellcontainers {
// Visits the entries outside the gap in order: the first index, then the
// one after i.
inline std::size_t firstOutside(std::size_t gapBegin, std::size_t gapEnd) { return gapBegin == 0 ? gapEnd : 0; }
inline std::size_t nextOutside(std::size_t i, std::size_t gapBegin, std::size_t gapEnd) {
    return i + 1 == gapBegin ? gapEnd : i + 1;
}

// Removes `value` from v outside the gap [begin, end), keeping the order of
// the others; an entry before the gap shifts only the entries before it, and
// the gap grows by one.
template <typename T, typename Gap>
bool removeOutsideGap(std::vector<T>& v, Gap& gap, const T& value) {
    for (std::size_t i = 0; i < gap.begin; ++i) {
        if (v[i] == value) {
            std::move(v.begin() + static_cast<std::ptrdiff_t>(i + 1), v.begin() + static_cast<std::ptrdiff_t>(gap.begin),
                      v.begin() + static_cast<std::ptrdiff_t>(i));
            --gap.begin;
            return true;
        }
    }
    auto it = std::find(v.begin() + static_cast<std::ptrdiff_t>(gap.end), v.end(), value);
    if (it == v.end()) {
        return false;
    }
    v.erase(it);
    return true;
}

template <typename T>
bool removeValue(std::vector<T>& v, const T& value) {
    auto it = std::find(v.begin(), v.end(), value);
    if (it == v.end()) {
        return false;
    }
    v.erase(it);
    return true;
}

// Moves the animals for which `leaves` answers a stage other than `stay` to
// the container of that stage, keeping the walk order in both containers.
template <typename Decide>
void walkAndMove(std::array<std::vector<Animal*>, NUMBER_OF_LIFE_STAGES>& animals, unsigned int from, Decide decide) {
    std::vector<Animal*>& source = animals[from];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        Animal* a = source[i];
        const unsigned int to = decide(a);
        if (to == from) {
            source[kept++] = a;
        } else {
            animals[to].push_back(a);
        }
    }
    source.resize(kept);
}
}  // namespace cellcontainers
