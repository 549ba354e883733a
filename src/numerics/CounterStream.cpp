#include "numerics/CounterStream.h"

#include <Random123/philox.h>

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
    // Counter: (unit low, unit high, day, phase << 8 | block).
    const std::array<std::uint32_t, 2> key = {seed, STREAM_TAG};
    std::array<std::uint32_t, 4> counter = {static_cast<std::uint32_t>(unit), static_cast<std::uint32_t>(unit >> 32), day,
                                            static_cast<std::uint32_t>(phase) << 8};
    std::array<std::uint32_t, AdditiveFeedbackGenerator::DEGREE> words{};
    for (std::uint32_t block = 0; block * 4 < words.size(); ++block) {
        counter[3] = (static_cast<std::uint32_t>(phase) << 8) | block;
        const std::array<std::uint32_t, 4> out = philox4x32x10(counter, key);
        for (std::uint32_t j = 0; j < 4 && block * 4 + j < words.size(); ++j) {
            words[block * 4 + j] = out[j];
        }
    }
    // An all-even table would never change its lowest bits.
    words[0] |= 1u;
    g.integers.setState(words, 0);
    counter[3] = (static_cast<std::uint32_t>(phase) << 8) | 0xFFu;
    const std::array<std::uint32_t, 4> out = philox4x32x10(counter, key);
    g.uniforms.setState(static_cast<std::uint64_t>(out[0]) << 16 ^ out[1]);
}
