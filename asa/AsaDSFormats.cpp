// OrvanAsaDS, field formats: one column between the statement's SQL Anywhere host-variable form and the
// framework's field buffer. This is the dataset's per-field hot path: fixed types are copies of a
// known size, dates and times are counted straight from the structure's parts. The datasets'
// overrides live here too, so that the conversions are inlined into them.
#include <cmath>
#include <cstring>

#include "asa/OrvanAsaDS.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace orvan {

namespace {

// The day number of 31 December 9999, the last day a SQL Anywhere date holds.
constexpr std::int32_t LastDayNumber = 3652059;

Tsqldatetime ReadStamp(const std::uint8_t* RecBuf) {
    Tsqldatetime V;
    std::memcpy(&V, RecBuf, sizeof V);
    return V;
}

// Writes Value into the row's structure; PutAsaTimeStamp refuses what has no structure (years
// outside 1 to 9999), and then the row is left as it was.
void PutStamp(bool AlwaysDate, TDateTime Value, std::uint8_t* RecBuf) {
    Tsqldatetime V;
    PutAsaTimeStamp(AlwaysDate, Value, V);
    std::memcpy(RecBuf, &V, sizeof V);
}

[[gnu::always_inline]] inline std::int32_t DayOf(const Tsqldatetime& V) {
    static constexpr std::uint8_t MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static constexpr std::int32_t DaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (V.year < 1 || V.year > 9999 || V.month >= 12 || V.day < 1)
        return DateDelta;
    const bool Leap = (V.year % 4 == 0) && ((V.year % 100 != 0) || (V.year % 400 == 0));
    if (V.day > MonthDays[V.month] + (Leap && V.month == 1 ? 1 : 0))
        return DateDelta;
    const std::int32_t Y = V.year - 1;
    return Y * 365 + Y / 4 - Y / 100 + Y / 400 + DaysBefore[V.month] + V.day + (Leap && V.month >= 2 ? 1 : 0);
}

[[gnu::always_inline]] inline std::int32_t MSecsOf(const Tsqldatetime& V) {
    if (V.hour >= 24 || V.minute >= 60 || V.second >= 60 || V.microsecond >= 1000000)
        return 0;
    return V.hour * 3600000 + V.minute * 60000 + V.second * 1000 + static_cast<std::int32_t>(V.microsecond / 1000);
}

// The kinds that need more than a copy or a count: a binary slot's length, a wide string's decoding.
void ToFieldOther(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) {
    switch (Def.DataType()) {
    case ntBinary: {
        // The slot's length word tells how many of its bytes are the value; the field shows them and
        // zeros after them, never what an earlier, longer value left in the slot.
        const int Capacity = Def.Size() - 2;
        if (Capacity <= 0)
            return;
        std::uint16_t Length;
        std::memcpy(&Length, RecBuf, 2);
        const int Used = Length < Capacity ? Length : Capacity;
        auto* Out = static_cast<std::uint8_t*>(FieldBuf);
        std::memcpy(Out, RecBuf + 2, static_cast<std::size_t>(Used));
        std::memset(Out + Used, 0, static_cast<std::size_t>(Capacity - Used));
        return;
    }
    case ntWideString:
        OrvanUtf8SlotToWideField(Def, RecBuf, FieldBuf);
        return;
    default:
        return; // blobs go through blob streams
    }
}

// Inlined into each caller: the fixed kinds are a copy or a count without a call of their own.
[[gnu::always_inline]] inline void ToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) {
    switch (Def.DataType()) {
    case ntString:
        std::memcpy(FieldBuf, RecBuf, static_cast<std::size_t>(Def.Size()));
        return;
    case ntInteger:
        // Integer slots are 4 bytes, 64-bit and floating-point ones 8: copies of a known size, which
        // the compiler makes single moves.
        if (Def.Size() == 4)
            std::memcpy(FieldBuf, RecBuf, 4);
        else
            std::memcpy(FieldBuf, RecBuf, static_cast<std::size_t>(Def.Size()));
        return;
    case ntInt64:
    case ntFloat:
    case ntCurrency:
        if (Def.Size() == 8)
            std::memcpy(FieldBuf, RecBuf, 8);
        else
            std::memcpy(FieldBuf, RecBuf, static_cast<std::size_t>(Def.Size()));
        return;
    case ntDate: {
        const std::int32_t Day = DayOf(ReadStamp(RecBuf));
        std::memcpy(FieldBuf, &Day, 4);
        return;
    }
    case ntTime: {
        const std::int32_t MSecs = MSecsOf(ReadStamp(RecBuf));
        std::memcpy(FieldBuf, &MSecs, 4);
        return;
    }
    case ntDateTime: {
        const Tsqldatetime V = ReadStamp(RecBuf);
        const double MSecs = static_cast<double>(DayOf(V)) * MSecsPerDay + MSecsOf(V);
        std::memcpy(FieldBuf, &MSecs, 8);
        return;
    }
    case ntBoolean: {
        const std::int16_t B = RecBuf[0] != 0 ? 1 : 0;
        std::memcpy(FieldBuf, &B, 2);
        return;
    }
    default:
        ToFieldOther(Def, RecBuf, FieldBuf);
        return;
    }
}

void ToRecord(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) {
    const auto* In = static_cast<const std::uint8_t*>(FieldBuf);
    switch (Def.DataType()) {
    case ntString:
        // The slot's last byte stays its terminator.
        if (Def.Size() > 1)
            std::memcpy(RecBuf, In, static_cast<std::size_t>(Def.Size() - 1));
        return;
    case ntInteger:
    case ntInt64:
    case ntFloat:
    case ntCurrency:
        std::memcpy(RecBuf, In, static_cast<std::size_t>(Def.Size()));
        return;
    case ntDate: {
        std::int32_t Day;
        std::memcpy(&Day, In, 4);
        PutStamp(true, TimeStampToDateTime(TTimeStamp{0, Day}), RecBuf);
        return;
    }
    case ntTime: {
        std::int32_t MSecs;
        std::memcpy(&MSecs, In, 4);
        PutStamp(false, TimeStampToDateTime(TTimeStamp{MSecs, DateDelta}), RecBuf);
        return;
    }
    case ntDateTime: {
        double MSecs;
        std::memcpy(&MSecs, In, 8);
        // A count that is no time stamp at all (NaN, the infinities, beyond the calendar) is refused
        // like any date outside years 1 to 9999: the row keeps its value.
        constexpr double LastMSec = (LastDayNumber + 1.0) * MSecsPerDay;
        if (!std::isfinite(MSecs) || MSecs < MSecsPerDay || MSecs >= LastMSec)
            throw EConvertError("Invalid argument to date encode");
        PutStamp(true, TimeStampToDateTime(MSecsToTimeStamp(std::round(MSecs))), RecBuf);
        return;
    }
    case ntBoolean: {
        std::int16_t B;
        std::memcpy(&B, In, 2);
        RecBuf[0] = B != 0 ? 1 : 0;
        return;
    }
    case ntBinary: {
        // The framework's bytes field has no length of its own: its value fills the slot.
        const int Capacity = Def.Size() - 2;
        if (Capacity < 0)
            return;
        const auto Length = static_cast<std::uint16_t>(Capacity);
        std::memcpy(RecBuf, &Length, 2);
        std::memcpy(RecBuf + 2, In, static_cast<std::size_t>(Capacity));
        return;
    }
    case ntWideString:
        OrvanWideFieldToUtf8Slot(Def, RecBuf, FieldBuf);
        return;
    default:
        return;
    }
}

} // namespace

std::int32_t TAsaFieldFormats::DayNumber(const Tsqldatetime& Value) {
    return DayOf(Value);
}

std::int32_t TAsaFieldFormats::TimeOfDay(const Tsqldatetime& Value) {
    return MSecsOf(Value);
}

void TAsaFieldFormats::RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) {
    ToField(Def, RecBuf, FieldBuf);
}

void TAsaFieldFormats::FieldToRecBuf(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) {
    ToRecord(Def, RecBuf, FieldBuf);
}

// --- the datasets' conversions ------------------------------------------------------------------------

void TAsaCustomDataset::RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) {
    ToField(Def, RecBuf, FieldBuf);
}

void TAsaCustomDataset::FieldToRecBuf(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) {
    ToRecord(Def, RecBuf, FieldBuf);
}

void TAsaCustomStoredProc::RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) {
    ToField(Def, RecBuf, FieldBuf);
}

void TAsaCustomStoredProc::FieldToRecBuf(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) {
    ToRecord(Def, RecBuf, FieldBuf);
}

} // namespace orvan
