// TAsaSQL's current and old rows against the bundled engine: the old row is the row as the cursor
// delivered it, whichever way the move came (inside a block, a later block, a block fetched again)
// and however an edit begins (SetFieldValue, Clear, a write into the row storage); the block's rows
// after a short block's last one hold nothing of an earlier block; and GetFieldValue answers, for
// every column type, what the driver's slot conversion answers.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "tests/asa/sql_Support.h"

namespace sqltest {
namespace {

class SqlRowCopies : public TSqlTest {
protected:
    // Table w: id 1..Rows, v = 'v<id>' padded with x to a length that falls with the id (so a later
    // row's text is shorter than an earlier one's in the same slot).
    static std::string Text(int Id, int Rows) { return "v" + std::to_string(Id) + std::string(2 * (Rows - Id), 'x'); }
    void MakeRows(int Rows) {
        Exec("create table w (id int primary key, v varchar(40))");
        for (int i = 1; i <= Rows; ++i)
            Exec("insert into w values (" + std::to_string(i) + ", '" + Text(i, Rows) + "')");
        Exec("commit");
    }
    // The value another connection's statement reads for row Id.
    String Stored(int Id) {
        auto Other = NewSQL();
        EXPECT_TRUE(Other->OpenRead("select v from w where id = " + std::to_string(Id), {})) << Other->LastError();
        return Other->GetFieldValue(0).AsString();
    }
};

// How an edit of the current row begins.
struct TEditStart {
    const char* Name;
    std::function<void(TAsaSQL&)> Begin;
    bool VIsNull; // v reads NULL afterwards
};

TEST_F(SqlRowCopies, AnEditOnARowOfALaterBlockKeepsThatRowAsTheOldRow) {
    const std::vector<TEditStart> Starts = {
        {"SetFieldValue", [](TAsaSQL& S) { S.SetFieldValue("v", "edited"); }, false},
        {"SetFieldValue Null", [](TAsaSQL& S) { S.SetFieldValue("v", Null()); }, true},
        {"ClearField", [](TAsaSQL& S) { S.ClearField("v"); }, true},
        {"Clear", [](TAsaSQL& S) { S.Clear(); }, true},
        // What the dataset does: the edited row is written into the statement's row storage.
        {"write into CurrBuffer",
         [](TAsaSQL& S) {
             const TOrvanFieldDef* Def = S.FieldDefs().Items(1);
             std::memset(S.CurrBuffer() + Def->Offset(), 0, static_cast<std::size_t>(Def->Size()));
             std::memcpy(S.CurrBuffer() + Def->Offset(), "edited", 6);
         },
         false},
    };
    MakeRows(4);
    for (const TEditStart& Start : Starts) {
        SCOPED_TRACE(Start.Name);
        auto SQL = NewSQL();
        // An updatable cursor fetches one row at a time: row 3 comes in a block of its own.
        ASSERT_TRUE(SQL->OpenWrite("select id, v from w order by id", {})) << SQL->LastError();
        ASSERT_TRUE(SQL->Next());
        ASSERT_TRUE(SQL->Next());
        ASSERT_EQ(SQL->GetFieldValue(0).AsInteger(), 3);
        EXPECT_FALSE(SQL->IsDirty());
        Start.Begin(*SQL);
        EXPECT_EQ(SQL->GetOldValue("v").AsString(), Text(3, 4)) << "the old row is row 3 as fetched";
        EXPECT_EQ(SQL->GetFieldValue("v").IsNull(), Start.VIsNull);
        if (!Start.VIsNull) {
            EXPECT_EQ(SQL->GetFieldValue("v").AsString(), "edited");
        }
        EXPECT_TRUE(SQL->IsFieldDirty("v"));
        const TOrvanFieldDef* V = SQL->FieldDefs().Items(1);
        EXPECT_STREQ(reinterpret_cast<const char*>(SQL->OldBuffer() + V->Offset()), Text(3, 4).c_str());
        EXPECT_FALSE(SQL->GetNullIndicator(SQL->OldNullsBuffer(), 1));
        // The next row is not edited: its old row is itself.
        ASSERT_TRUE(SQL->Next());
        EXPECT_EQ(SQL->GetOldValue("v").AsString(), Text(4, 4));
        EXPECT_FALSE(SQL->IsDirty());
    }
    // Sent: the update changes row 3 only, and the old row then follows what was stored.
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, v from w order by id", {})) << SQL->LastError();
    ASSERT_TRUE(SQL->Next());
    ASSERT_TRUE(SQL->Next());
    SQL->SetFieldValue("v", "edited");
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    EXPECT_EQ(SQL->GetOldValue("v").AsString(), "edited");
    EXPECT_FALSE(SQL->IsDirty());
    SQL->Close();
    for (int Id = 1; Id <= 4; ++Id)
        EXPECT_EQ(Stored(Id), Id == 3 ? "edited" : Text(Id, 4)) << "row " << Id;
}

TEST_F(SqlRowCopies, TheOldRowFollowsEveryMoveInsideAndAcrossBlocks) {
    MakeRows(7);
    auto SQL = NewSQL();
    SQL->SetMaxFetchCount(3);
    ASSERT_TRUE(SQL->Open("select id, v from w order by id", {}, true)) << SQL->LastError();
    struct TStep {
        const char* Move;
        std::function<bool(TAsaSQL&)> Do;
        int Id; // the row it stands on
    };
    const std::vector<TStep> Walk = {
        {"First", [](TAsaSQL& S) { return S.First(); }, 1},
        {"Next in the block", [](TAsaSQL& S) { return S.Next(); }, 2},
        {"Next in the block", [](TAsaSQL& S) { return S.Next(); }, 3},
        {"Next to a new block", [](TAsaSQL& S) { return S.Next(); }, 4},
        {"Prev to an earlier block", [](TAsaSQL& S) { return S.Prev(); }, 3},
        {"Prev in the block", [](TAsaSQL& S) { return S.Prev(); }, 2},
        {"Last", [](TAsaSQL& S) { return S.Last(); }, 7},
        {"Prev in the last block", [](TAsaSQL& S) { return S.Prev(); }, 6},
        {"Curr", [](TAsaSQL& S) { return S.Curr(); }, 6},
        {"MoveTo then Curr", [](TAsaSQL& S) { return S.MoveTo(1) && S.Curr(); }, 2},
    };
    for (const TStep& Step : Walk) {
        SCOPED_TRACE(Step.Move);
        ASSERT_TRUE(Step.Do(*SQL)) << SQL->LastError();
        ASSERT_EQ(SQL->GetFieldValue(0).AsInteger(), Step.Id);
        EXPECT_EQ(SQL->GetFieldValue("v").AsString(), Text(Step.Id, 7));
        EXPECT_EQ(SQL->GetOldValue(0).AsInteger(), Step.Id);
        EXPECT_EQ(SQL->GetOldValue("v").AsString(), Text(Step.Id, 7));
        EXPECT_EQ(std::memcmp(SQL->OldBuffer(), SQL->CurrBuffer(), static_cast<std::size_t>(SQL->RecordSize())), 0);
        EXPECT_EQ(std::memcmp(SQL->OldNullsBuffer(), SQL->CurrNullsBuffer(),
                              static_cast<std::size_t>(SQL->NullsBufSize())),
                  0);
    }
}

TEST_F(SqlRowCopies, AShortBlockAfterAFullOneHoldsNothingOfTheFullOne) {
    MakeRows(6);
    auto SQL = NewSQL();
    SQL->SetMaxFetchCount(4);
    ASSERT_TRUE(SQL->OpenRead("select id, v from w order by id", {})) << SQL->LastError();
    ASSERT_EQ(SQL->FetchedRows(), 4);
    for (int Id = 2; Id <= 5; ++Id)
        ASSERT_TRUE(SQL->Next());
    ASSERT_EQ(SQL->GetFieldValue(0).AsInteger(), 5);
    ASSERT_EQ(SQL->FetchedRows(), 2);
    ASSERT_EQ(SQL->FetchCount(), 4);
    const auto Record = static_cast<std::size_t>(SQL->RecordSize());
    const auto Area = static_cast<std::size_t>(SQL->NullsBufSize());
    // Block rows 2 and 3 held rows 3 and 4: now zero bytes, every indicator NULL.
    for (std::size_t Row = 2; Row < 4; ++Row) {
        for (std::size_t B = 0; B < Record; ++B)
            ASSERT_EQ(SQL->Buffer()[Row * Record + B], 0) << "block row " << Row << ", byte " << B;
        for (std::size_t B = 0; B < Area; ++B)
            ASSERT_EQ(SQL->NullsBuffer()[Row * Area + B], 255) << "block row " << Row << ", null byte " << B;
    }
    // Row 5's text is shorter than row 1's in the same slot: nothing of row 1 is left after it, so
    // the row compares byte for byte with the same row fetched again.
    const TOrvanFieldDef* V = SQL->FieldDefs().Items(1);
    const std::string Five = Text(5, 6);
    const std::uint8_t* Slot = SQL->CurrRow() + V->Offset();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Slot)), Five);
    for (int B = static_cast<int>(Five.size()); B < V->Size(); ++B)
        EXPECT_EQ(Slot[B], 0) << "byte " << B << " of the text slot";
    std::vector<std::uint8_t> Row(SQL->CurrRow(), SQL->CurrRow() + Record);
    ASSERT_TRUE(SQL->MoveTo(4) && SQL->Curr());
    EXPECT_EQ(std::memcmp(Row.data(), SQL->CurrRow(), Record), 0);
    // After the end the current row holds no values of the last block.
    ASSERT_TRUE(SQL->Next());
    EXPECT_FALSE(SQL->Next());
    EXPECT_TRUE(SQL->Eof());
    EXPECT_TRUE(SQL->GetFieldValue(0).IsNull());
    EXPECT_TRUE(SQL->GetFieldValue(1).IsNull());
}

// The way each column is read belongs to one row layout: the same statement opened over another
// query, prepared again or closed and opened, reads every value of the new layout, never by the old.
TEST_F(SqlRowCopies, EveryNewRowLayoutIsReadByItsOwnColumns) {
    MakeRows(3);
    Exec("create table m (d double, dt date, id int, v varchar(5))");
    Exec("insert into m values (2.5, '2020-01-02', 7, 'abc')");
    Exec("commit");
    auto SQL = NewSQL();
    struct TOpen {
        const char* Query;
        bool Prepared; // open the prepared cursor again instead of the text
    };
    const std::vector<TOpen> Opens = {
        {"select id, v from w where id = 2", false}, {"select d, dt, id, v from m", false},
        {"select d, dt, id, v from m", true},         {"select v, id from w where id = 3", false},
        {"select id, v from w where id = 2", false},
    };
    for (const TOpen& O : Opens) {
        SCOPED_TRACE(O.Query);
        if (O.Prepared) {
            SQL->Close();
            ASSERT_TRUE(SQL->OpenReadPrepared({})) << SQL->LastError();
        } else {
            ASSERT_TRUE(SQL->OpenRead(O.Query, {})) << SQL->LastError();
        }
        const std::string Q = O.Query;
        std::int32_t I = 0;
        String T;
        if (Q.find("from m") != std::string::npos) {
            double D = 0;
            TDateTime Day = 0;
            ASSERT_TRUE(SQL->ReadDouble(0, D));
            EXPECT_EQ(D, 2.5);
            ASSERT_TRUE(SQL->ReadDateTime(1, Day));
            EXPECT_EQ(Day, EncodeDate(2020, 1, 2));
            ASSERT_TRUE(SQL->ReadInt32(2, I));
            EXPECT_EQ(I, 7);
            ASSERT_TRUE(SQL->ReadText(3, T));
            EXPECT_EQ(T, "abc");
            EXPECT_EQ(SQL->GetFieldValue(0).VarType(), varDouble);
            EXPECT_EQ(SQL->GetFieldValue(1).VarType(), varDate);
            EXPECT_EQ(SQL->GetFieldValue(3).AsString(), "abc");
        } else {
            const bool IdFirst = Q.rfind("select id", 0) == 0;
            const int Id = Q.back() - '0';
            ASSERT_TRUE(SQL->ReadInt32(IdFirst ? 0 : 1, I));
            EXPECT_EQ(I, Id);
            ASSERT_TRUE(SQL->ReadText(IdFirst ? 1 : 0, T));
            EXPECT_EQ(T, Text(Id, 3));
            EXPECT_EQ(SQL->GetFieldValue(IdFirst ? 0 : 1).AsInteger(), Id);
            EXPECT_EQ(SQL->GetFieldValue(IdFirst ? 1 : 0).AsString(), Text(Id, 3));
            EXPECT_THROW(SQL->ReadInt32(2, I), Exception) << "the layout has two columns";
        }
    }
    // Unprepared, the statement has no columns: a read by position raises as GetFieldValue does.
    SQL->Unprepare();
    std::int32_t I = 0;
    EXPECT_THROW(SQL->ReadInt32(0, I), Exception);
    EXPECT_THROW(SQL->GetFieldValue(0), Exception);
}

// GetFieldValue reads most columns straight from their slots; the driver's conversion of the slot
// (GetFieldData), with the NULL indicator before it, is the answer it must give.
TEST_F(SqlRowCopies, GetFieldValueAnswersTheSlotConversionForEveryColumnTypeAndCodePage) {
    Exec("create table tr (id int primary key, i int, ui unsigned int, si smallint, ti tinyint, bi bigint, "
         "ubi unsigned bigint, d double, r real, n numeric(12,3), s varchar(40), c char(8), nv nvarchar(10), "
         "dt date, tm time, ts timestamp, b bit, vb varbinary(10))");
    Exec("insert into tr values (1, -123456, 4000000000, -5, 200, -9000000000000, 18000000000000000000, 1.5e300, "
         "2.5, 12345.678, 'gr\xC3\xBC\xC3\x9F" "e aus einem langen Text', 'ab', 'h\xC3\xA9', '2024-02-29', "
         "'13:45:10.250', '1999-12-31 23:59:59.500', 1, 0x0102)");
    Exec("insert into tr (id) values (2)");
    Exec("insert into tr values (3, 2147483647, 5, 0, 0, 9223372036854775807, 9223372036854775808, -0.0, -1e-30, "
         "-0.001, '', '', '', '0001-01-01', '00:00:00', '9999-12-31 00:00:00', 0, 0x00)");
    Exec("commit");
    // The process's code page comes back however the loop ends.
    struct TRestore {
        unsigned Saved = GetACP();
        ~TRestore() { SetACP(Saved); }
    } Restore;
    for (const unsigned CodePage : {static_cast<unsigned>(CP_UTF8), 1252u}) {
        SCOPED_TRACE("code page " + std::to_string(CodePage));
        SetACP(CodePage);
        auto SQL = NewSQL();
        int Rows = 0;
        for (bool Have = SQL->OpenRead("select * from tr order by id", {}); Have; Have = SQL->Next()) {
            ++Rows;
            for (int C = 0; C < SQL->FieldDefs().Count(); ++C) {
                const TOrvanFieldDef& Def = *SQL->FieldDefs().Items(C);
                const Variant Got = SQL->GetFieldValue(C);
                const Variant Want = SQL->GetNullIndicator(SQL->CurrNulls(), C)
                                         ? Null()
                                         : SQL->GetFieldData(SQL->CurrRow(), Def.Offset(), Def.Size(),
                                                             Def.DataType(), nullptr);
                const std::string At = "row " + std::to_string(Rows) + ", column " + Def.Name();
                ASSERT_EQ(Got.VarType(), Want.VarType()) << At;
                if (Want.IsNull()) continue;
                if (Want.VarType() == varDouble || Want.VarType() == varDate) {
                    const double G = Got.AsDouble(), W = Want.AsDouble();
                    EXPECT_EQ(std::memcmp(&G, &W, sizeof G), 0) << At << ": " << G << " against " << W;
                } else if (Want.IsArray()) {
                    EXPECT_EQ(Got.AsBytes(), Want.AsBytes()) << At;
                } else {
                    EXPECT_EQ(Got.AsString(), Want.AsString()) << At;
                }
            }
        }
        EXPECT_EQ(Rows, 3);
    }
}

} // namespace
} // namespace sqltest
