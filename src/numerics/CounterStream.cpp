#include "numerics/CounterStream.h"

#include <Random123/philox.h>

#include "numerics/Random.h"

namespace {
// The second key word tells these streams from any other use of Philox with
// the same seed.
constexpr std::uint32_t STREAM_TAG = 0x65646170u;
}  // namespace

std::array<std::uint32_t, 4> philox4x32x10(const std::array<std::uint32_t, 4>& counter,
                                        const std::array<std::uint32_t, 2>& key) {
    r123::Philox4x32_R<10> bijection;
    const r123::Philox4x32::ctr_type c = {{counter[0], counter[1], counter[2], counter[3]}};
    const r123::Philox4x32::key_type k = {{key[0], key[1]}};
    const r123::Philox4x32::ctr_type out = bijection(c, k);
    return {out[0], out[1], out[2], out[3]};
}

void UnitStream::seedGenerators(RandomGenerators& g, std::uint32_t seed, std::uint32_t day, StreamPhase phase,
                                std::uint64_t unit) {
    // One Philox block of the counter (unit low, unit high, day, phase << 8)
    // under the key (seed, tag): its first 64 bits start a SplitMix64
    // sequence that fills the 31 words of the integer generator (when it is
    // first drawn from), its last 48 are the uniform generator's state. (A
    // Philox block for every four words cost a large soil several percent of
    // its day: most cells start a stream in most phases.)
    const std::array<std::uint32_t, 2> key = {seed, STREAM_TAG};
    const std::array<std::uint32_t, 4> counter = {static_cast<std::uint32_t>(unit),
                                                  static_cast<std::uint32_t>(unit >> 32), day,
                                                  static_cast<std::uint32_t>(phase) << 8};
    const std::array<std::uint32_t, 4> out = philox4x32x10(counter, key);
    g.integers.setSpread(static_cast<std::uint64_t>(out[0]) << 32 | out[1]);
    g.uniforms.setState(static_cast<std::uint64_t>(out[2]) << 16 ^ out[3]);
}
