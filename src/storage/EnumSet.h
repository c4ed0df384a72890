// A small set of enumeration members stored as a bit mask: member n is bit n.
// Bits is the stored word (uint8_t, uint16_t ...), as files keep it.
#pragma once

#include <initializer_list>

template <class E, class Bits>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> members) {
        for (E m : members)
            Include(m);
    }
    static constexpr TEnumSet FromMask(Bits mask) {
        TEnumSet s;
        s.FBits = mask;
        return s;
    }
    constexpr Bits Mask() const { return FBits; }
    constexpr bool Contains(E m) const { return (FBits & Bit(m)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr void Include(E m) { FBits = static_cast<Bits>(FBits | Bit(m)); }
    constexpr void Exclude(E m) { FBits = static_cast<Bits>(FBits & ~Bit(m)); }
    constexpr void Set(E m, bool on) { on ? Include(m) : Exclude(m); }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    static constexpr Bits Bit(E m) { return static_cast<Bits>(Bits{1} << static_cast<int>(m)); }
    Bits FBits = 0;
};
