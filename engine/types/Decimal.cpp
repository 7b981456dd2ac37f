// Packed decimal of the DT_DECIMAL host type: two digits per byte, the sign in the last nibble.
// Values go through the exact decimal text so that no digit is lost on the way.
#include <cstring>

#include "engine/types/HostTypes.h"
#include "engine/types/NumberText.h"

namespace asaengine::types {

namespace {
constexpr int kMaxPrecision = 127;
}

bool PackDecimal(std::string_view text, int precision, int scale, unsigned char* out) {
    if (precision < 1 || precision > kMaxPrecision || scale < 0 || scale > precision) return false;
    char norm[kMaxPrecision + 8];
    std::size_t len = 0;
    int int_digits = 0;
    if (!detail::NormaliseDecimal(text, scale, norm, sizeof norm, len, int_digits)) return false;
    if (int_digits > precision - scale) return false;

    // The digits of value x 10^scale, without sign, point and the lone '0' of a zero integer part.
    char digits[kMaxPrecision + 8];
    int nd = 0;
    std::size_t k = 0;
    const bool negative = len > 0 && norm[0] == '-';
    if (negative) ++k;
    if (int_digits == 0) ++k; // the "0" before the point
    for (; k < len; ++k)
        if (norm[k] != '.') digits[nd++] = norm[k];

    const std::size_t bytes = DecimalStorage(precision);
    const int nibbles = static_cast<int>(bytes * 2);
    std::memset(out, 0, bytes);
    // Nibble nibbles-1 is the sign; digits end at nibble nibbles-2.
    for (int d = 0; d < nd; ++d) {
        const int nib = nibbles - 1 - nd + d;
        const unsigned v = static_cast<unsigned>(digits[d] - '0');
        out[nib / 2] |= static_cast<unsigned char>(nib % 2 == 0 ? v << 4 : v);
    }
    out[bytes - 1] |= negative ? 0x0D : 0x0C;
    return true;
}

bool UnpackDecimal(const unsigned char* in, int precision, int scale, std::string& out) {
    if (precision < 1 || precision > kMaxPrecision || scale < 0 || scale > precision) return false;
    const std::size_t bytes = DecimalStorage(precision);
    const int nibbles = static_cast<int>(bytes * 2);
    const unsigned sign = in[bytes - 1] & 0x0F;
    bool negative = false;
    if (sign == 0x0D || sign == 0x0B)
        negative = true;
    else if (sign < 0x0A)
        return false;
    char digits[2 * kMaxPrecision + 4];
    const int nd = nibbles - 1;
    for (int nib = 0; nib < nd; ++nib) {
        const unsigned v = nib % 2 == 0 ? in[nib / 2] >> 4 : in[nib / 2] & 0x0F;
        if (v > 9) return false;
        digits[nib] = static_cast<char>('0' + v);
    }
    int first = 0;
    while (first < nd - scale && digits[first] == '0')
        ++first;
    bool all_zero = true;
    for (int k = first; k < nd; ++k)
        if (digits[k] != '0') all_zero = false;
    out.clear();
    if (negative && !all_zero) out.push_back('-');
    if (first == nd - scale)
        out.push_back('0');
    else
        out.append(digits + first, static_cast<std::size_t>(nd - scale - first));
    if (scale > 0) {
        out.push_back('.');
        out.append(digits + nd - scale, static_cast<std::size_t>(scale));
    }
    return true;
}

} // namespace asaengine::types
