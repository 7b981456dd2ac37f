// TSet: the platform's small sets over an enumeration, as a value type. An enumeration with an
// 8-bit underlying type has at most 256 members, so the set is a fixed 256-bit mask.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace orvan {

template <class E> class TSet {
    static_assert(std::is_enum_v<E>, "TSet is a set over an enumeration");
    static_assert(sizeof(std::underlying_type_t<E>) == 1,
                  "TSet needs an enumeration with an 8-bit underlying type");

public:
    constexpr TSet() = default;
    TSet(std::initializer_list<E> Items) {
        for (E Item : Items)
            Include(Item);
    }

    bool Contains(E Item) const { return FBits.test(Bit(Item)); }
    TSet& Include(E Item) {
        FBits.set(Bit(Item));
        return *this;
    }
    TSet& Exclude(E Item) {
        FBits.reset(Bit(Item));
        return *this;
    }
    bool empty() const { return FBits.none(); }
    std::size_t Count() const { return FBits.count(); }
    void Clear() { FBits.reset(); }

    // Union, difference and intersection, as + - * on the platform's sets.
    friend TSet operator+(TSet A, const TSet& B) {
        A.FBits |= B.FBits;
        return A;
    }
    friend TSet operator-(TSet A, const TSet& B) {
        A.FBits &= ~B.FBits;
        return A;
    }
    friend TSet operator*(TSet A, const TSet& B) {
        A.FBits &= B.FBits;
        return A;
    }
    friend TSet operator+(TSet A, E Item) { return A.Include(Item); }
    friend TSet operator-(TSet A, E Item) { return A.Exclude(Item); }
    TSet& operator+=(const TSet& B) { return *this = *this + B; }
    TSet& operator-=(const TSet& B) { return *this = *this - B; }
    TSet& operator*=(const TSet& B) { return *this = *this * B; }
    TSet& operator+=(E Item) { return Include(Item); }
    TSet& operator-=(E Item) { return Exclude(Item); }
    friend bool operator==(const TSet& A, const TSet& B) { return A.FBits == B.FBits; }
    // A <= B: every member of A is in B.
    friend bool operator<=(const TSet& A, const TSet& B) { return (A.FBits & ~B.FBits).none(); }

private:
    static std::size_t Bit(E Item) { return static_cast<std::uint8_t>(Item); }
    std::bitset<256> FBits;
};

} // namespace orvan
