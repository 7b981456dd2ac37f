// TAsaSQL's typed reads (ReadInt32, ReadInt64, ReadDouble, ReadDateTime, ReadText) against the
// bundled engine: for every column type and every row, each read answers exactly what
// GetFieldValue and the Variant's conversion answer, or raises the same exception; NULL answers
// false; an edited current row reads its new values; a position that names no column raises.
#include <cstring>
#include <string>
#include <typeinfo>

#include "tests/asa/sql_Support.h"

namespace sqltest {
namespace {

class TypedReads : public TSqlTest {
protected:
    // What GetFieldValue(C) then As gives: the value, or the name of the exception it raised.
    template <class T, class As> static std::string Expected(TAsaSQL& SQL, int C, As as, T& Want, bool& Null) {
        const Variant V = SQL.GetFieldValue(Variant(C));
        Null = V.IsNull();
        if (Null) return {};
        try {
            Want = as(V);
        } catch (const std::exception& E) {
            return typeid(E).name();
        }
        return {};
    }
    template <class T, class Read> static std::string Got(Read read, int C, T& Out, bool& Found) {
        try {
            Found = read(C, Out);
        } catch (const std::exception& E) {
            return typeid(E).name();
        }
        return {};
    }
    // Every typed read of every column of the current row against the Variant path.
    void CompareRow(TAsaSQL& SQL, const std::string& Where) {
        for (int C = 0; C < SQL.FieldDefs().Count(); ++C) {
            const std::string At = Where + ", column " + std::to_string(C);
            Check<std::int32_t>(SQL, C, At + " ReadInt32", [](const Variant& V) { return V.AsInteger(); },
                                [&](int I, std::int32_t& O) { return SQL.ReadInt32(I, O); });
            Check<std::int64_t>(SQL, C, At + " ReadInt64", [](const Variant& V) { return V.AsInt64(); },
                                [&](int I, std::int64_t& O) { return SQL.ReadInt64(I, O); });
            Check<double>(SQL, C, At + " ReadDouble", [](const Variant& V) { return V.AsDouble(); },
                          [&](int I, double& O) { return SQL.ReadDouble(I, O); });
            Check<TDateTime>(SQL, C, At + " ReadDateTime", [](const Variant& V) { return V.AsDateTime(); },
                             [&](int I, TDateTime& O) { return SQL.ReadDateTime(I, O); });
            Check<String>(SQL, C, At + " ReadText", [](const Variant& V) { return V.AsString(); },
                          [&](int I, String& O) { return SQL.ReadText(I, O); });
        }
    }
    template <class T, class As, class Read>
    void Check(TAsaSQL& SQL, int C, const std::string& What, As as, Read read) {
        T Want{}, Out{};
        bool Null = false, Found = false;
        const std::string WantError = Expected<T>(SQL, C, as, Want, Null);
        const std::string GotError = Got<T>(read, C, Out, Found);
        EXPECT_EQ(GotError, WantError) << What;
        if (!WantError.empty() || !GotError.empty()) return;
        EXPECT_EQ(Found, !Null) << What;
        if (Null || !Found) return;
        if constexpr (std::is_same_v<T, double>)
            EXPECT_EQ(std::memcmp(&Out, &Want, sizeof Out), 0) << What << ": " << Out << " against " << Want;
        else
            EXPECT_EQ(Out, Want) << What;
    }
};

TEST_F(TypedReads, EveryColumnTypeReadsAsGetFieldValueAndItsConversion) {
    Exec("create table tr (id int primary key, i int, ui unsigned int, si smallint, ti tinyint, bi bigint, "
         "ubi unsigned bigint, d double, r real, n numeric(12,3), s varchar(40), c char(8), ls long varchar, "
         "dt date, tm time, ts timestamp, b bit, vb varbinary(10))");
    Exec("insert into tr values (1, -123456, 4000000000, -5, 200, -9000000000000, 18000000000000000000, 1.5e300, "
         "2.5, 12345.678, 'gr\xC3\xBC\xC3\x9F" "e aus einem langen Text', 'ab', repeat('x', 300), '2024-02-29', "
         "'13:45:10.250', '1999-12-31 23:59:59.500', 1, 0x0102)");
    Exec("insert into tr (id) values (2)");
    Exec("insert into tr values (3, 2147483647, 5, 0, 0, 9223372036854775807, 9223372036854775808, -0.0, -1e-30, "
         "-0.001, '42', '', '', '0001-01-01', '00:00:00', '9999-12-31 00:00:00', 0, 0x00)");
    Exec("insert into tr values (4, -2147483648, 0, 1, 1, -1, 0, 3, 7, 8, '2024-05-06', '19', '12.5', "
         "'1900-03-01', '23:59:59', '1899-12-30 06:00:00', 1, 0xff)");
    Exec("commit");
    auto SQL = NewSQL();
    int Rows = 0;
    for (bool Have = SQL->OpenRead("select * from tr order by id", {}); Have; Have = SQL->Next()) {
        ++Rows;
        CompareRow(*SQL, "row " + std::to_string(Rows));
    }
    EXPECT_EQ(Rows, 4);
    // The fast paths were taken where the column holds the kind: spot checks of the values.
    ASSERT_TRUE(SQL->OpenRead("select i, ui, bi, ubi, d, s, dt from tr where id = 1", {}));
    std::int32_t I = 0;
    std::int64_t L = 0;
    double D = 0;
    String S;
    TDateTime T = 0;
    ASSERT_TRUE(SQL->ReadInt32(0, I));
    EXPECT_EQ(I, -123456);
    ASSERT_TRUE(SQL->ReadInt64(1, L));
    EXPECT_EQ(L, 4000000000LL) << "an UNSIGNED INT above 2^31 keeps its value";
    ASSERT_TRUE(SQL->ReadInt64(2, L));
    EXPECT_EQ(L, -9000000000000LL);
    ASSERT_TRUE(SQL->ReadDouble(4, D));
    EXPECT_EQ(D, 1.5e300);
    ASSERT_TRUE(SQL->ReadText(5, S));
    EXPECT_EQ(S, "gr\xC3\xBC\xC3\x9F" "e aus einem langen Text");
    ASSERT_TRUE(SQL->ReadDateTime(6, T));
    EXPECT_EQ(T, EncodeDate(2024, 2, 29));
    // A NULL leaves the variable as it was.
    ASSERT_TRUE(SQL->OpenRead("select i, s from tr where id = 2", {}));
    I = 77;
    S = "kept";
    EXPECT_FALSE(SQL->ReadInt32(0, I));
    EXPECT_FALSE(SQL->ReadText(1, S));
    EXPECT_EQ(I, 77);
    EXPECT_EQ(S, "kept");
}

TEST_F(TypedReads, AnEditedRowReadsItsNewValuesAndAPositionOffTheRowRaises) {
    Exec("create table te (id int primary key, s varchar(20), d double, dt date)");
    Exec("insert into te values (1, 'before', 1.25, '2020-01-02')");
    Exec("commit");
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, s, d, dt from te", {})) << SQL->LastError();
    SQL->SetFieldValue("s", "after");
    SQL->SetFieldValue("d", 2.5);
    SQL->SetFieldValue("dt", Variant::FromDateTime(EncodeDate(2021, 3, 4)));
    CompareRow(*SQL, "edited row");
    String S;
    double D = 0;
    TDateTime T = 0;
    ASSERT_TRUE(SQL->ReadText(1, S));
    EXPECT_EQ(S, "after");
    ASSERT_TRUE(SQL->ReadDouble(2, D));
    EXPECT_EQ(D, 2.5);
    ASSERT_TRUE(SQL->ReadDateTime(3, T));
    EXPECT_EQ(T, EncodeDate(2021, 3, 4));
    SQL->SetFieldValue("s", Null());
    EXPECT_FALSE(SQL->ReadText(1, S));
    for (int Index : {-1, 4, 1000}) {
        std::int32_t I = 0;
        const std::string Want = [&] {
            try {
                SQL->GetFieldValue(Variant(Index));
            } catch (const std::exception& E) {
                return std::string(typeid(E).name()) + E.what();
            }
            return std::string("no exception");
        }();
        std::string Got = "no exception";
        try {
            SQL->ReadInt32(Index, I);
        } catch (const std::exception& E) {
            Got = std::string(typeid(E).name()) + E.what();
        }
        EXPECT_EQ(Got, Want) << "position " << Index;
        EXPECT_NE(Got, "no exception");
    }
}

// The date_format, time_format and timestamp_format options change only dates that become text:
// the components read dates, times and timestamps as the structure, whatever the user set.
TEST_F(TypedReads, TheDateFormatOptionsNeverChangeTheDatesRead) {
    Exec("create table tf (id int primary key, dt date, tm time, ts timestamp, s varchar(30))");
    Exec("insert into tf values (1, '2024-02-29', '13:45:10.250', '1999-12-31 23:59:59.500', '2024-02-29')");
    Exec("commit");
    Exec("set temporary option date_format = 'DD/MM/YY'");
    Exec("set temporary option time_format = 'hh aa'");
    Exec("set temporary option timestamp_format = 'Mmm Dd'");
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenRead("select dt, tm, ts, s, cast(dt as varchar(20)) from tf", {})) << SQL->LastError();
    TDateTime T = 0;
    ASSERT_TRUE(SQL->ReadDateTime(0, T));
    EXPECT_EQ(T, EncodeDate(2024, 2, 29));
    ASSERT_TRUE(SQL->ReadDateTime(1, T));
    EXPECT_EQ(T, EncodeTime(13, 45, 10, 250));
    ASSERT_TRUE(SQL->ReadDateTime(2, T));
    EXPECT_EQ(T, EncodeDateTime(1999, 12, 31, 23, 59, 59, 500));
    EXPECT_EQ(SQL->GetFieldValue(Variant(0)).AsDateTime(), EncodeDate(2024, 2, 29));
    String S;
    ASSERT_TRUE(SQL->ReadText(3, S));
    EXPECT_EQ(S, "2024-02-29") << "a character column's text is its own";
    ASSERT_TRUE(SQL->ReadText(4, S));
    EXPECT_EQ(S, "29/02/24") << "a date the query turns into text takes the user's picture";
}

} // namespace
} // namespace sqltest
