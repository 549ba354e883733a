#include "numerics/RandomState.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// glibc keeps rand()'s table in a private buffer. initstate() and setstate()
// store the rear pointer's position in word -1 of the buffer they switch away
// from and hand that buffer back, which lets us copy it; switching back with
// setstate() reads the position we just saved, leaving the sequence as it was.
namespace {
constexpr std::size_t TABLE_BYTES = sizeof(RandomState::randTable);
// Additive feedback generator with 31 words; the table word -1 holds
// 5 * rear + type.
constexpr std::int32_t TABLE_TYPE = 3;
constexpr std::int32_t TABLE_TYPES = 5;
constexpr std::int32_t TABLE_DEGREE = 31;

alignas(std::int32_t) char scratch[TABLE_BYTES];
// Restored tables live here; two slots so the active buffer is never the one
// being overwritten (setstate() writes into the buffer it leaves).
alignas(std::int32_t) char restored[2][TABLE_BYTES];
int nextSlot = 0;
}  // namespace

RandomState captureRandomState() {
    RandomState state;
    char* active = initstate(1, scratch, TABLE_BYTES);
    std::memcpy(state.randTable.data(), active, TABLE_BYTES);
    setstate(active);
    unsigned short keep[3] = {0, 0, 0};
    unsigned short* previous = seed48(keep);
    for (int i = 0; i < 3; ++i) {
        state.drand48State[i] = previous[i];
        keep[i] = previous[i];
    }
    seed48(keep);
    return state;
}

void restoreRandomState(const RandomState& state) {
    const std::int32_t header = state.randTable[0];
    if (header < 0 || header % TABLE_TYPES != TABLE_TYPE || header / TABLE_TYPES >= TABLE_DEGREE) {
        throw std::invalid_argument("not a state of rand()");
    }
    char* slot = restored[nextSlot];
    nextSlot ^= 1;
    std::memcpy(slot, state.randTable.data(), TABLE_BYTES);
    setstate(slot);
    unsigned short x[3] = {state.drand48State[0], state.drand48State[1], state.drand48State[2]};
    seed48(x);
}
