// A digest of the values a scan read, so every scan can be checked against the rows the generator wrote.
// The parts are order-independent sums, so a forward scan and the expected rows agree whatever the
// block size; doubles are folded by their bit pattern so no rounding can hide a wrong value.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

namespace orvan::bench {

// Dates travel as text "YYYY-MM-DD" or as a peer's native date; both fold to y*10000+m*100+d.
constexpr std::int64_t DateKey(int Year, int Month, int Day) {
    return std::int64_t{Year} * 10000 + Month * 100 + Day;
}

// Parses the fixed-width ISO form the generator writes; anything else folds to -1 and so
// shows up as a mismatch instead of being skipped.
constexpr std::int64_t DateKeyFromText(std::string_view Text) {
    if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return -1;
    auto num = [&](std::size_t from, std::size_t len) {
        std::int64_t v = 0;
        for (std::size_t i = from; i < from + len; ++i) {
            if (Text[i] < '0' || Text[i] > '9') return std::int64_t{-100000000};
            v = v * 10 + (Text[i] - '0');
        }
        return v;
    };
    return num(0, 4) * 10000 + num(5, 2) * 100 + num(8, 2);
}

// A date serial of the components' TDateTime (whole days since 30 December 1899; any time of day
// is the fraction, cut off here) folded like DateKey, by the days-to-civil arithmetic of the
// proleptic Gregorian calendar: a few integer operations, so a scan's check costs next to nothing
// next to the read it checks.
constexpr std::int64_t DateKeyFromSerial(double Serial) {
    // Days since 1 March of year 0 (30 December 1899 is day 693,899), so that a leap day ends its year.
    const std::int64_t z = static_cast<std::int64_t>(Serial) + 693899;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return y * 10000 + m * 100 + d;
}

struct TRowDigest {
    std::uint64_t Rows = 0;
    std::uint64_t IntSum = 0;
    std::uint64_t BigSum = 0;
    std::uint64_t DoubleBits = 0;
    std::uint64_t TextHash = 0;
    std::uint64_t DateSum = 0;

    // FNV-1a over code units: the generated names are ASCII, so a peer that hands back UTF-16
    // (Qt) hashes to the same value as one that hands back bytes.
    template <typename CodeUnitRange> static std::uint64_t HashText(const CodeUnitRange& Units) {
        std::uint64_t h = 1469598103934665603ull;
        for (auto u : Units) {
            h ^= static_cast<std::uint64_t>(u);
            h *= 1099511628211ull;
        }
        return h;
    }

    void AddRow(std::int32_t Id, std::int64_t Big, double Amount, std::uint64_t NameHash,
                std::int64_t DateKeyValue) {
        ++Rows;
        IntSum += static_cast<std::uint64_t>(static_cast<std::int64_t>(Id));
        BigSum += static_cast<std::uint64_t>(Big);
        DoubleBits += std::bit_cast<std::uint64_t>(Amount);
        TextHash += NameHash;
        DateSum += static_cast<std::uint64_t>(DateKeyValue);
    }

    void AddRow(std::int32_t Id, std::int64_t Big, double Amount, std::string_view Name,
                std::string_view Day) {
        AddRow(Id, Big, Amount, HashText(Name), DateKeyFromText(Day));
    }

    bool operator==(const TRowDigest&) const = default;
};

} // namespace orvan::bench
