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

class TAsaTestDataset : public TOrvanDataset {
public:
    explicit TAsaTestDataset(TComponent* AOwner = nullptr) : TOrvanDataset(AOwner) {}
    ~TAsaTestDataset() override { Destroying(); }

    TAsaSQL& Asa() { return static_cast<TAsaSQL&>(*OrvanSQL()); }
    void SetCursorType(TAsaCursorType Value) {
        CheckInactive();
        Asa().SetCursorType(Value);
    }
    void SetText(const String& Text) { SQL().SetText(Text); }
    using TOrvanDataset::ReadOnly;
    using TOrvanDataset::SetReadOnly;
    using TOrvanDataset::SetSyncInserts;
    using TOrvanDataset::SQL;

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

    void RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) override {
        switch (Def.DataType()) {
        case ntString:
        case ntInteger:
        case ntInt64:
        case ntFloat:
        case ntCurrency:
            std::memcpy(FieldBuf, RecBuf, static_cast<std::size_t>(Def.Size()));
            return;
        case ntDate: {
            const std::int32_t Day = DateTimeToTimeStamp(Stamp(RecBuf)).Date;
            std::memcpy(FieldBuf, &Day, 4);
            std::memset(static_cast<std::uint8_t*>(FieldBuf) + 4, 0, 4);
            return;
        }
        case ntTime: {
            const std::int32_t MSecs = DateTimeToTimeStamp(Stamp(RecBuf)).Time;
            std::memcpy(FieldBuf, &MSecs, 4);
            std::memset(static_cast<std::uint8_t*>(FieldBuf) + 4, 0, 4);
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
