// A thin dataset over TAsaSQL for the tests and the benchmarks, until the SQL Anywhere datasets have
// their own unit: the statement factory, the conversions between the statement's host-variable
// forms and the framework's field formats, the row-count rule and the catalog's key-column query.
// Header-only, so that any test binary or benchmark linking the SQL Anywhere unit can use it.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>

#include "asa/OrvanAsa.h"
#include "dataset/OrvanBasDS.h"
#include "platform/rtl/DateTime.h"

namespace orvan::test {

class TAsaTestDataset : public TOrvanCustomDataset {
public:
    explicit TAsaTestDataset(TComponent* AOwner = nullptr) : TOrvanCustomDataset(AOwner) {}
    ~TAsaTestDataset() override { Destroying(); }

    TAsaSQL& Asa() { return static_cast<TAsaSQL&>(*OrvanSQL()); }
    void SetCursorType(TAsaCursorType Value) {
        CheckInactive();
        Asa().SetCursorType(Value);
    }
    void SetText(const String& Text) { SQL().SetText(Text); }

    bool IsSequenced() const override {
        auto* Self = const_cast<TAsaTestDataset*>(this);
        auto* Session = dynamic_cast<TAsaSession*>(Self->GetSession());
        return TOrvanDataset::IsSequenced() && Session && Session->WantRowCounts();
    }

protected:
    std::unique_ptr<TOrvanSQL> CreateOrvanSQL() override {
        auto SQL = std::make_unique<TAsaSQL>(nullptr);
        SQL->SetWantExceptions(false);
        return SQL;
    }

    String QueryUniqueFields() override {
        return "select column_name from sys.syscolumn, sys.systable where "
               "(sys.systable.table_id=sys.syscolumn.table_id) and (sys.systable.table_name=:table_name) and "
               "(pkey='Y')";
    }

    // The framework's date and time field buffers are 4 bytes (a day number, milliseconds of the
    // day): nothing is written past them.
    void RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) override {
        switch (Def.DataType()) {
        case ntString:
            std::memcpy(FieldBuf, RecBuf, static_cast<std::size_t>(Def.Size()));
            return;
        case ntInteger:
            // The statement's integer slots are 4 bytes, its 64-bit and floating-point ones 8: copies of
            // a known size, which the compiler makes a single move.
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
            // The day number straight from the structure's calendar date (what GetAsaTimeStamp
            // computes on its way to a TDateTime); a date it would not take reads as day 0 as there.
            Tsqldatetime V;
            std::memcpy(&V, RecBuf, sizeof V);
            const std::int32_t Day = DayNumber(V);
            std::memcpy(FieldBuf, &Day, 4);
            return;
        }
        case ntTime: {
            const std::int32_t MSecs = DateTimeToTimeStamp(Stamp(RecBuf)).Time;
            std::memcpy(FieldBuf, &MSecs, 4);
            return;
        }
        case ntDateTime: {
            const double MSecs = TimeStampToMSecs(DateTimeToTimeStamp(Stamp(RecBuf)));
            std::memcpy(FieldBuf, &MSecs, 8);
            return;
        }
        case ntBoolean: {
            const std::int16_t B = RecBuf[0] != 0 ? 1 : 0;
            std::memcpy(FieldBuf, &B, 2);
            return;
        }
        case ntWideString:
            OrvanUtf8SlotToWideField(Def, RecBuf, FieldBuf);
            return;
        default:
            return; // blobs go through blob streams; binary columns are not used here
        }
    }

    void FieldToRecBuf(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) override {
        const auto* In = static_cast<const std::uint8_t*>(FieldBuf);
        switch (Def.DataType()) {
        case ntString:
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
            Put(true, TimeStampToDateTime(TTimeStamp{0, Day}), RecBuf);
            return;
        }
        case ntTime: {
            std::int32_t MSecs;
            std::memcpy(&MSecs, In, 4);
            Put(false, TimeStampToDateTime(TTimeStamp{MSecs, DateDelta}), RecBuf);
            return;
        }
        case ntDateTime: {
            double MSecs;
            std::memcpy(&MSecs, In, 8);
            TDateTime Value = 0;
            try {
                Value = TimeStampToDateTime(MSecsToTimeStamp(std::round(MSecs)));
            } catch (const Exception&) {
                Value = TimeStampToDateTime(TTimeStamp{0, 0});
            }
            Put(true, Value, RecBuf);
            return;
        }
        case ntBoolean: {
            std::int16_t B;
            std::memcpy(&B, In, 2);
            RecBuf[0] = B != 0 ? 1 : 0;
            return;
        }
        case ntWideString:
            OrvanWideFieldToUtf8Slot(Def, RecBuf, FieldBuf);
            return;
        default:
            return;
        }
    }

private:
    // Days since 1 January of year 1 (day 1), or the day number of TDateTime 0 for an impossible date.
    static std::int32_t DayNumber(const Tsqldatetime& V) {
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
    static TDateTime Stamp(const std::uint8_t* RecBuf) {
        Tsqldatetime V;
        std::memcpy(&V, RecBuf, sizeof V);
        return GetAsaTimeStamp(V);
    }
    static void Put(bool AlwaysDate, TDateTime Value, std::uint8_t* RecBuf) {
        Tsqldatetime V;
        std::memcpy(&V, RecBuf, sizeof V);
        PutAsaTimeStamp(AlwaysDate, Value, V);
        std::memcpy(RecBuf, &V, sizeof V);
    }
};

} // namespace orvan::test
