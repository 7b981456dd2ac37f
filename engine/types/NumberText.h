// Numbers as text for the host types: reading a number out of a text value, writing integers,
// doubles and fixed-scale decimals into stack buffers. No allocation, no locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace asaengine::types::detail {

// A number read from text or taken from a value, wide enough for every host integer type.
struct Number {
    enum Kind : std::uint8_t { Integer, Real } kind = Integer;
    __int128 i = 0; // Integer: the exact value (covers int64 and uint64)
    double d = 0.0; // Real
};

// Reads an integer or decimal/real literal with optional sign and blanks around it.
// Integer literals beyond 64 bits, "inf", "nan" and anything else answer false.
bool ParseNumber(std::string_view text, Number& out);

// The number as an exact integer, a real truncated toward zero; false when a real is not finite
// or beyond the 64-bit unsigned range.
bool NumberToInteger(const Number& n, __int128& out);
double NumberToDouble(const Number& n);

constexpr std::size_t kNumberTextMax = 48; // enough for any int128 or shortest double
std::size_t FormatInteger(__int128 v, char* out);
std::size_t FormatDouble(double d, char* out); // shortest text that reads back as the same double

// Decimal text with exactly `scale` decimals, rounded half away from zero ("12.5" scale 2 ->
// "12.50", "-0.005" scale 2 -> "-0.01"); accepts sign, digits, '.', digits and an exponent.
// Leading zeros go (one '0' stays before the point). `int_digits` receives the number of digits
// before the point (0 when the integer part is zero). False for text that is no number or for a
// result longer than `cap`.
bool NormaliseDecimal(std::string_view text, int scale, char* out, std::size_t cap, std::size_t& len,
                      int& int_digits);
// The same for a double (exactly rounded from its binary value).
bool NormaliseDecimal(double d, int scale, char* out, std::size_t cap, std::size_t& len, int& int_digits);

} // namespace asaengine::types::detail
