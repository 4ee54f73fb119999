// A set over a small enumeration (values 0 to 63), held in one 64-bit mask.
// The parsers pass sets of symbols down for error recovery; the error state
// keeps the numbers of the recorded errors in one.
#pragma once

#include <cstdint>
#include <initializer_list>

template <typename E> class SmallSet {
  public:
    constexpr SmallSet() = default;
    constexpr SmallSet(std::initializer_list<E> members) {
        for (E m : members)
            bits_ |= Bit(m);
    }

    constexpr bool Contains(E m) const { return (bits_ & Bit(m)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Add(E m) { bits_ |= Bit(m); }
    constexpr void Remove(E m) { bits_ &= ~Bit(m); }
    constexpr void Clear() { bits_ = 0; }

    constexpr SmallSet operator+(SmallSet other) const { return FromBits(bits_ | other.bits_); }
    constexpr SmallSet operator-(SmallSet other) const { return FromBits(bits_ & ~other.bits_); }
    constexpr bool operator==(const SmallSet &) const = default;

  private:
    static constexpr uint64_t Bit(E m) { return uint64_t{1} << (static_cast<unsigned>(m) & 63u); }
    static constexpr SmallSet FromBits(uint64_t bits) {
        SmallSet s;
        s.bits_ = bits;
        return s;
    }
    uint64_t bits_ = 0;
};
