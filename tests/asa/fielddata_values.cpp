// TAsaSQL values against the bundled engine, checked in the database file: binary values at their
// stored length through a read-and-write-back, UTF-8 text cut at a character in 8-bit slots, emptied
// long values, BlobToStream into a written memory stream, unsigned values at their limits (host
// values, columns and output arguments), values the write path cannot convert, and UNIQUEIDENTIFIER
// as 16 bytes with its text form on the server.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "tests/asa/exec_Support.h"

namespace exectest {
namespace {

// Writes two upper-case digits for each byte, high half first, so {0x00, 0xff} gives "00FF". Zero
// bytes stay visible, and the result compares directly with what hex() returns in a query on the
// file.
std::string Hex(const TBytes& B) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string Out;
    for (std::uint8_t C : B) {
        Out += Digits[C >> 4];
        Out += Digits[C & 15];
    }
    return Out;
}

// Takes ints so that a braced list such as {0x00, 0xff} needs no casts. Each one is cut to its low
// 8 bits, so the values should lie in 0..255.
TBytes BytesOf(std::initializer_list<int> Values) {
    TBytes B;
    for (int V : Values)
        B.push_back(static_cast<std::uint8_t>(V));
    return B;
}

// Gives the tests two views of the same data: statements run through the session, and queries that
// read the database file directly. A value that the statement layer distorts in the same way when
// writing and when reading would pass the first view and fail the second.
class Values : public TExecTest {
protected:
    // The rows of SQL read from the database file itself.
    std::vector<sqltest::TSqlite::TRow> FileRows(const String& SQL) {
        return sqltest::TSqlite::Get().Query(File, SQL);
    }
    // The single cell of a one-row query on the file (type 0 when there is no such row).
    sqltest::TSqlite::TCell FileCell(const String& SQL) {
        const auto Rows = FileRows(SQL);
        // More than one row fails as well, so SQL must pick out a single row. ADD_FAILURE records
        // the failure without leaving the function, which has to return a cell. The caller then
        // goes on with a cell of type 0.
        if (Rows.size() != 1 || Rows[0].empty()) {
            ADD_FAILURE() << SQL << ": " << Rows.size() << " rows";
            sqltest::TSqlite::TCell None;
            None.Type = 0;
            return None;
        }
        return Rows[0][0];
    }
    bool Run(const String& SQL, const TOrvanVarValues& Values) {
        // Every call gets a statement of its own, so no bound types or errors carry over from one
        // call to the next. Tests that need that carry-over keep one statement themselves.
        auto S = NewChangeSQL();
        const bool Ok = S->Execute(SQL, Values);
        // The code is copied out because the statement is gone once this function returns.
        if (!Ok) LastCode = S->LastErrorCode();
        return Ok;
    }
    // Written only when Run fails. After a successful Run it still holds the code of the last
    // failure, so it means something only right after Run has returned false.
    int LastCode = 0;
};

// --- binary values at their stored length ----------------------------------------------------------

struct TBinaryCase {
    // Becomes the last part of the generated test name, so it must be unique in the suite and made
    // of letters, digits or underscores.
    const char* Name;
    TBytes Value;
};
// GoogleTest finds this overload through the argument's namespace and prints the name in its
// reports instead of the raw bytes of the struct.
void PrintTo(const TBinaryCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class BinaryValues : public Values, public ::testing::WithParamInterface<TBinaryCase> {};

TEST_P(BinaryValues, ReadAtTheirStoredLengthAndWrittenBackUnchanged) {
    const TBytes& V = GetParam().Value;
    // The two binary columns differ in kind: vb has a variable length up to 20, fb a declared
    // length of 8. The note column exists only to give the update something to change.
    Exec("create table bv (id int primary key, vb varbinary(20), fb binary(8), note varchar(10))");
    Exec("commit");
    // The first 8 bytes at most, so that the value fits binary(8). The 20-byte case gives 8 bytes
    // here, the two-byte case keeps its 2. A shorter value is expected back at its own length, not
    // filled up to 8. The min also keeps the end iterator inside V.
    const TBytes Fixed(V.begin(), V.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(V.size(), 8)));
    ASSERT_TRUE(Run("insert into bv (id, vb, fb) values (1, ?, ?)", {Variant::FromBytes(V), Variant::FromBytes(Fixed)}))
        << LastCode;
    {
        // The inner block destroys the writing statement before the file is read below.
        auto SQL = NewChangeSQL();
        ASSERT_TRUE(SQL->OpenWrite("select id, vb, fb, note from bv", {})) << SQL->LastError();
        // Checked before the bytes are compared, so that a value made only of zero bytes, as in
        // OneZeroByte, is not taken for NULL.
        ASSERT_FALSE(SQL->IsFieldNull("vb"));
        EXPECT_EQ(Hex(SQL->GetFieldValue("vb").AsBytes()), Hex(V));
        EXPECT_EQ(Hex(SQL->GetFieldValue("fb").AsBytes()), Hex(Fixed));
        // What was read, written back with another column's change, leaves the values as they were.
        SQL->SetFieldValue("vb", SQL->GetFieldValue("vb"));
        SQL->SetFieldValue("fb", SQL->GetFieldValue("fb"));
        // Setting a field to the value it already has does not count as a change. Were the length
        // read wrongly, the value written back would differ and the field would turn dirty.
        EXPECT_FALSE(SQL->IsFieldDirty("vb"));
        // The one real change of the row. Without it Modify would have nothing to send and the
        // round trip would not be exercised.
        SQL->SetFieldValue("note", "seen");
        ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    }
    // length(vb) counts the bytes of the stored value, so a lost or added trailing zero shows up
    // as a wrong number next to the hex text.
    const auto Stored = FileRows("select hex(vb), length(vb), hex(fb), note from bv where id = 1");
    ASSERT_EQ(Stored.size(), 1u);
    EXPECT_EQ(Stored[0][0].S, Hex(V));
    EXPECT_EQ(Stored[0][1].I, static_cast<std::int64_t>(V.size()));
    EXPECT_EQ(Stored[0][2].S, Hex(Fixed));
    EXPECT_EQ(Stored[0][3].S, "seen");
    // An output argument of a varbinary type reads at its length too.
    ASSERT_GE(asatest::ExecImm(*Session, "create procedure pvb(in a varbinary(20), out b varbinary(20)) "
                                         "begin set b = a; end"),
              0);
    auto Call = NewChangeSQL();
    // Both arguments have a placeholder, but only the input gets a value. The output is fetched
    // afterwards by its parameter name, b.
    ASSERT_TRUE(Call->Execute("call pvb(?, ?)", {Variant::FromBytes(V)})) << Call->LastError();
    EXPECT_EQ(Hex(Call->GetOutVar("b").AsBytes()), Hex(V));
}

// The zero bytes stand where a wrong length would lose them: a read that stops at a zero would
// make {0, 0, 7} empty, and trimming would turn {1, 0, 0} into {1}. The last case fills
// varbinary(20) completely.
INSTANTIATE_TEST_SUITE_P(Lengths, BinaryValues,
                         ::testing::Values(TBinaryCase{"TwoBytes00ff", BytesOf({0x00, 0xff})},
                                           TBinaryCase{"OneZeroByte", BytesOf({0})},
                                           TBinaryCase{"TrailingZeros", BytesOf({1, 0, 0})},
                                           TBinaryCase{"LeadingZeros", BytesOf({0, 0, 7})},
                                           TBinaryCase{"DeclaredLength", PatternBytes(20)}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Values, ANullBinaryValueStaysNullWhenTheRowIsWrittenBack) {
    Exec("create table bn (id int primary key, vb varbinary(20), note varchar(10))");
    // Leaves vb out of the column list, so it starts as NULL.
    Exec("insert into bn (id) values (1)");
    Exec("commit");
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, vb, note from bn", {})) << SQL->LastError();
    EXPECT_TRUE(SQL->GetFieldValue("vb").IsNull());
    SQL->SetFieldValue("note", "seen");
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    // "is null" gives 1 only for a real NULL. An empty binary value written by mistake would give
    // 0.
    EXPECT_EQ(FileCell("select vb is null from bn where id = 1").I, 1);
}

// --- UTF-8 text into an 8-bit slot ------------------------------------------------------------------

TEST_F(Values, Utf8TextIntoAVarcharSlotIsCutAtACharacterBoundary) {
    // The system code page is UTF-8 here; a VARCHAR(4) slot holds four bytes of text.
    Exec("create table s (id int primary key, c varchar(4))");
    // The slot has 4 bytes, and a character is kept only when all its bytes fit. "abc" plus a
    // two-byte character is 5 bytes; a plain cut at 4 would leave half the character, so 3 bytes
    // remain. In the third case, 1 + 2 bytes leave one free, too little for the three-byte
    // character. In the fifth, the four-byte character fills the slot and the x is dropped.
    struct Case {
        const char* Name;
        const char* Text;
        const char* Stored;
    } const Cases[] = {
        {"fits", "ab\xC3\xA9", "ab\xC3\xA9"},
        {"two-byte character at the edge", "abc\xC3\xA9", "abc"},
        {"three-byte character across the edge", "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9"},
        {"four-byte character after one letter", "a\xF0\x9F\x98\x80", "a"},
        {"four-byte character whole", "\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80"},
        {"ascii", "abcdef", "abcd"},
    };
    int Id = 0;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case gets a new row with c still NULL, so that text from the case before cannot
        // pass for this one's result.
        Exec("insert into s (id) values (" + std::to_string(++Id) + ")");
        Exec("commit");
        auto SQL = NewChangeSQL();
        ASSERT_TRUE(SQL->OpenWrite("select id, c from s where id = " + std::to_string(Id), {}))
            << SQL->LastError();
        SQL->SetFieldValue("c", C.Text);
        // The shortened text is already visible before Modify, so the program sees the same value
        // that the file holds afterwards.
        EXPECT_EQ(SQL->GetFieldValue("c").AsString(), C.Stored);
        ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
        EXPECT_EQ(FileCell("select c from s where id = " + std::to_string(Id)).S, C.Stored);
    }
}

// --- emptied long values -----------------------------------------------------------------------------

struct TEmptyCase {
    const char* Name;
    // Chooses both the column to empty and, when it is "lb", the binary way of writing and
    // comparing in the test body.
    const char* Column;
    bool ThroughStream; // StreamToBlob of an empty stream, else SetFieldValue of an empty value
    int BlobSize;       // the statement's inline part of long values
};
void PrintTo(const TEmptyCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class EmptiedLongValues : public Values, public ::testing::WithParamInterface<TEmptyCase> {};

TEST_P(EmptiedLongValues, AreAChangeThatModifyStores) {
    const TEmptyCase& C = GetParam();
    Exec("create table l (id int primary key, lv long varchar, ln long nvarchar, lb long binary)");
    Exec("commit");
    // All three long columns start non-empty, so that emptying one is a real change and damage to
    // the other two can be seen.
    ASSERT_TRUE(Run("insert into l values (1, ?, ?, ?)",
                    {Variant("old text"), Variant("\xC3\xA9t\xC3\xA9"), Variant::FromBytes(PatternBytes(50))}))
        << LastCode;
    auto SQL = NewChangeSQL();
    // Set before the open, so the row is fetched with this inline size. With 100, even the longest
    // stored value, the 50 bytes in lb, is shorter than the inline part. With 0 there is no inline
    // part to hold it.
    SQL->SetBlobSize(C.BlobSize);
    ASSERT_TRUE(SQL->OpenWrite("select id, lv, ln, lb from l", {})) << SQL->LastError();
    // Binary and text columns need different empty values: an empty byte array for lb, an empty
    // string for lv and ln.
    const bool Binary = std::string(C.Column) == "lb";
    if (C.ThroughStream) {
        // A stream that was never written has size 0, which is what makes this an emptying and not
        // a copy.
        TMemoryStream Empty;
        SQL->StreamToBlob(C.Column, &Empty);
    } else {
        SQL->SetFieldValue(C.Column, Binary ? Variant::FromBytes(TBytes{}) : Variant(""));
    }
    // Going from some content to none must count as a change, otherwise Modify would skip the
    // column and the old value would stay in the file.
    EXPECT_TRUE(SQL->IsFieldDirty(C.Column));
    // For lb either NULL or zero bytes is accepted on reading. Which of the two was really stored
    // is settled by the query on the file further down.
    const Variant Read = SQL->GetFieldValue(C.Column);
    if (Binary)
        EXPECT_TRUE(Read.IsNull() || Read.AsBytes().empty());
    else
        EXPECT_EQ(Read.AsString(), "");
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    // Exactly one update was sent, so the emptied value went out as part of the ordinary row
    // change.
    EXPECT_EQ(ChangeCalls().Update, 1);
    // Read again after the update, the row shows what it now holds, not what was fetched.
    EXPECT_FALSE(SQL->IsFieldDirty(C.Column));
    const Variant After = SQL->GetFieldValue(C.Column);
    if (Binary)
        EXPECT_TRUE(After.IsNull() || After.AsBytes().empty());
    else
        EXPECT_EQ(After.AsString(), "");
    // Two separate questions, since a NULL has no length of 0: an empty value gives 0 for "is
    // null" and 0 for length, while a NULL gives 1 for the first.
    const auto Stored = FileRows(String("select ") + C.Column + " is null, length(" + C.Column + ") from l");
    ASSERT_EQ(Stored.size(), 1u);
    EXPECT_EQ(Stored[0][0].I, 0) << "an emptied value is empty, not NULL";
    EXPECT_EQ(Stored[0][1].I, 0);
    // The other long columns keep their values.
    const String Column = C.Column;
    // The column under test is left out of these three checks, since it was emptied on purpose.
    if (Column != "lv") {
        EXPECT_EQ(FileCell("select lv from l").S, "old text");
    }
    if (Column != "ln") {
        EXPECT_EQ(FileCell("select ln from l").S, "\xC3\xA9t\xC3\xA9");
    }
    if (Column != "lb") {
        EXPECT_EQ(FileCell("select length(lb) from l").I, 50);
    }
}

// Without an inline part, each of the three columns is emptied in both ways, which makes six
// cases. The size 100 adds four more: lv in both ways, ln by SetFieldValue and lb by stream.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EmptiedLongValues,
    ::testing::Values(TEmptyCase{"MemoBySetFieldValue", "lv", false, 0}, TEmptyCase{"MemoByStream", "lv", true, 0},
                      TEmptyCase{"WideMemoBySetFieldValue", "ln", false, 0},
                      TEmptyCase{"WideMemoByStream", "ln", true, 0},
                      TEmptyCase{"BlobBySetFieldValue", "lb", false, 0}, TEmptyCase{"BlobByStream", "lb", true, 0},
                      TEmptyCase{"InlineMemoBySetFieldValue", "lv", false, 100},
                      TEmptyCase{"InlineMemoByStream", "lv", true, 100},
                      TEmptyCase{"InlineWideMemoBySetFieldValue", "ln", false, 100},
                      TEmptyCase{"InlineBlobByStream", "lb", true, 100}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Values, ALongValueSentByModifyReadsBackAsSentWhenTheRowKeepsAnInlinePart) {
    Exec("create table li (id int primary key, lv long varchar, ln long nvarchar, lb long binary)");
    // lb starts as NULL, so the change below covers a long value that appears where there was
    // none, besides two that are replaced.
    Exec("insert into li values (1, 'old text', 'old wide', null)");
    Exec("commit");
    const TBytes Bytes = PatternBytes(30);
    auto SQL = NewChangeSQL();
    // Large enough to hold the old and the new values whole, the longest being 30 bytes. A read
    // after Modify that still used the fetched inline part would return "old text" instead of
    // "new".
    SQL->SetBlobSize(100);
    ASSERT_TRUE(SQL->OpenWrite("select id, lv, ln, lb from li", {})) << SQL->LastError();
    SQL->SetFieldValue("lv", "new");
    SQL->SetFieldValue("ln", "n\xC3\xA9w");
    SQL->SetFieldValue("lb", Variant::FromBytes(Bytes));
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue("lv").AsString(), "new");
    EXPECT_EQ(SQL->GetFieldValue("ln").AsString(), "n\xC3\xA9w");
    EXPECT_EQ(Hex(SQL->GetFieldValue("lb").AsBytes()), Hex(Bytes));
    // After a successful Modify the sent values become the row's current state, so a further
    // change is measured against them.
    EXPECT_FALSE(SQL->IsDirty());
    // A second change of the same row reads back too, and the first one's values stay.
    SQL->SetFieldValue("lv", "newer");
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue("lv").AsString(), "newer");
    // Joins both columns into one cell. The second Modify changed only lv, so ln must still hold
    // what the first one stored.
    EXPECT_EQ(FileCell("select lv || '|' || ln from li").S, "newer|n\xC3\xA9w");
}

// --- BlobToStream into a memory stream that was written --------------------------------------------

TEST_F(Values, BlobToStreamLeavesExactlyTheValueInAWrittenMemoryStream) {
    Exec("create table bs (id int primary key, lb long binary, ln long nvarchar)");
    Exec("commit");
    const TBytes Short = BytesOf({1, 2, 3});
    const TBytes Long = PatternBytes(5000);
    // Row 1 has a short binary value and short wide text, row 2 a long binary value and empty wide
    // text. Row 3, inserted below, has NULL in both columns.
    ASSERT_TRUE(Run("insert into bs values (1, ?, ?)", {Variant::FromBytes(Short), Variant("\xE2\x82\xAC!")}));
    ASSERT_TRUE(Run("insert into bs values (2, ?, ?)", {Variant::FromBytes(Long), Variant("")}));
    Exec("insert into bs values (3, null, null)");
    Exec("commit");
    struct Case {
        const char* Name;
        int Id;
        const char* Column;
        std::string Expected;
        std::size_t Written;  // bytes written into the destination before
        std::int64_t SeekTo;  // where it stands then (-1: where the writing left it)
    };
    // The bytes are AC 20 for U+20AC and 21 00 for '!', low byte first. Built from a C string,
    // Euro ends before the zero and has size 3. The fourth byte that the case below takes from
    // Euro.data() is the string's own terminator, which data() guarantees to be there.
    const std::string Euro = "\xAC\x20!\x00"; // UTF-16LE of the euro sign and '!'
    // Old content longer than the value would show through if the stream were not cut, and shorter
    // content checks that it grows. The cases with a seek show that writing does not start from
    // where the stream happens to stand.
    const Case Cases[] = {
        {"short value after a longer write", 1, "lb", std::string(Short.begin(), Short.end()), 100, -1},
        {"long value after a short write", 2, "lb", std::string(Long.begin(), Long.end()), 7, -1},
        {"value into a stream standing in the middle", 1, "lb", std::string(Short.begin(), Short.end()), 100, 40},
        {"wide text as UTF-16", 1, "ln", std::string(Euro.data(), 4), 9, -1},
        {"an empty value", 2, "ln", std::string(), 9, -1},
        {"a NULL value", 3, "lb", std::string(), 9, -1},
        {"a NULL wide value", 3, "ln", std::string(), 9, 4},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto SQL = NewChangeSQL();
        ASSERT_TRUE(SQL->OpenRead("select id, lb, ln from bs where id = " + std::to_string(C.Id), {}))
            << SQL->LastError();
        TMemoryStream Dest;
        // Fills the destination with a byte that is easy to recognise, so any part left over from
        // before shows up in the comparison.
        const std::string Old(C.Written, 'x');
        Dest.WriteBuffer(Old.data(), static_cast<std::int64_t>(Old.size()));
        if (C.SeekTo >= 0) Dest.SetPosition(C.SeekTo);
        SQL->BlobToStream(C.Column, &Dest);
        // The stream is left at its start, so a caller can read the value at once without seeking.
        EXPECT_EQ(Dest.Position(), 0);
        // Must hold before the bytes are compared, because the comparison reads that many bytes
        // from the stream's memory. With 100 bytes written before and a value of 3, the size has
        // to come down to 3.
        ASSERT_EQ(Dest.Size(), static_cast<std::int64_t>(C.Expected.size()));
        // An empty or NULL value is fully checked by its size of 0, so the memory pointer of an
        // empty stream is never used.
        if (!C.Expected.empty()) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(Dest.Memory()), C.Expected.size()), C.Expected);
        }
    }
}

// --- unsigned values ---------------------------------------------------------------------------------

constexpr std::uint64_t Limits[] = {0, std::uint64_t{1} << 31, 0xFFFFFFFFull, std::uint64_t{1} << 63,
                                    std::numeric_limits<std::uint64_t>::max()};

// Type is pasted into the create table statement as it stands. Max is the largest value that such
// a column accepts, and the test works out from it which inserts must fail.
struct TUnsignedColumn {
    const char* Type;
    std::uint64_t Max;
};
const TUnsignedColumn UnsignedColumns[] = {
    {"tinyint", 255},
    {"unsigned smallint", 65535},
    {"unsigned int", 0xFFFFFFFFull},
    {"unsigned bigint", std::numeric_limits<std::uint64_t>::max()},
};

TEST_F(Values, UnsignedHostValuesKeepTheirValueInEveryUnsignedColumn) {
    int Table = 0;
    for (const TUnsignedColumn& Col : UnsignedColumns) {
        const String T = "un" + std::to_string(Table++);
        Exec("create table " + T + " (id int primary key, v " + Col.Type + ")");
        Exec("commit");
        int Id = 0;
        // Row 0 holds a NULL, so the ids of the limit values start at 1.
        ASSERT_TRUE(Run("insert into " + T + " values (?, ?)", {Variant(0), Null()})) << LastCode;
        EXPECT_EQ(FileCell("select v is null from " + T + " where id = 0").I, 1);
        for (const std::uint64_t L : Limits) {
            SCOPED_TRACE(std::string(Col.Type) + " " + std::to_string(L));
            // Counted up for refused values too, so the check that no row exists looks for an id
            // that nothing else uses.
            ++Id;
            // tinyint and unsigned smallint take only the 0 of the limits. unsigned int takes 0,
            // 2^31 and 2^32 - 1, and unsigned bigint takes all five.
            const bool Fits = L <= Col.Max;
            const bool Ok = Run("insert into " + T + " values (?, ?)", {Variant(Id), Variant(L)});
            EXPECT_EQ(Ok, Fits) << LastCode;
            if (!Fits) {
                EXPECT_LT(LastCode, 0) << "refused, never stored as something else";
                // A failing code alone would not show whether a clipped or wrapped value had been
                // stored all the same, so the file must have no row with this id.
                EXPECT_TRUE(FileRows("select v from " + T + " where id = " + std::to_string(Id)).empty());
                continue;
            }
            // Stored as an integer of the same value; above 2^63 - 1 as its 8 bytes, most significant first.
            const bool Signed = L <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (Signed) {
                const auto Cell = FileCell("select v from " + T + " where id = " + std::to_string(Id));
                // The type is checked besides the number, so a value stored as text or real with
                // the same digits does not pass.
                EXPECT_EQ(Cell.Type, 1);
                EXPECT_EQ(static_cast<std::uint64_t>(Cell.I), L);
            } else {
                // Sixteen digits and the terminator. 2^63 becomes "8000000000000000", the same
                // form that hex() gives for the 8 stored bytes. Inside this block the array hides
                // the function Hex.
                char Hex[17];
                std::snprintf(Hex, sizeof Hex, "%016llX", static_cast<unsigned long long>(L));
                EXPECT_EQ(FileCell("select typeof(v) || ' ' || hex(v) from " + T + " where id = " + std::to_string(Id)).S,
                          std::string("blob ") + Hex);
            }
            // The same value read through the session, which has to turn either stored form,
            // integer or 8 bytes, back into one unsigned number.
            const Variant Read = QueryValue(*Session, "select v from " + T + " where id = " + std::to_string(Id));
            EXPECT_EQ(Read.AsUInt64(), L);
        }
    }
}

TEST_F(Values, NarrowUnsignedVariantsKeepTheirValueToo) {
    Exec("create table nu (id int primary key, t tinyint, us unsigned smallint, ui unsigned int)");
    Exec("commit");
    // Each variant has the width of its column and holds the largest value of that width, where a
    // signed reading of the same bits would give -1.
    ASSERT_TRUE(Run("insert into nu values (1, ?, ?, ?)",
                    {Variant(std::uint8_t{255}), Variant(std::uint16_t{65535}), Variant(std::uint32_t{0xFFFFFFFFu})}))
        << LastCode;
    ASSERT_TRUE(Run("insert into nu values (2, ?, ?, ?)",
                    {Variant(std::uint8_t{0}), Variant(std::uint16_t{0}), Variant(std::uint32_t{1u << 31})}))
        << LastCode;
    const auto Rows = FileRows("select t, us, ui from nu order by id");
    ASSERT_EQ(Rows.size(), 2u);
    EXPECT_EQ(Rows[0][0].I, 255);
    EXPECT_EQ(Rows[0][1].I, 65535);
    EXPECT_EQ(Rows[0][2].I, 0xFFFFFFFFll);
    // 2^31 is the first value whose top bit is set in 32 bits. Taken as signed it would come out
    // as -2147483648.
    EXPECT_EQ(Rows[1][2].I, 1ll << 31);
    // Read back through a cursor, the unsigned int column gives the value, not a negative number.
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenRead("select t, us, ui from nu order by id", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue("t").AsInt64(), 255);
    EXPECT_EQ(SQL->GetFieldValue("us").AsInt64(), 65535);
    EXPECT_EQ(SQL->GetFieldValue("ui").AsInt64(), 0xFFFFFFFFll);
}

TEST_F(Values, ASignedAndAnUnsigned64BitValueOnOneStatementEachKeepTheirValue) {
    Exec("create table sg (id int primary key, v unsigned bigint, w bigint)");
    Exec("commit");
    // One statement object runs the same text three times with a signed, an unsigned and again a
    // signed value. The third run shows that the type bound for the second does not stick.
    auto SQL = NewChangeSQL();
    const String Insert = "insert into sg (id, v) values (?, ?)";
    ASSERT_TRUE(SQL->Execute(Insert, {Variant(1), Variant(std::int64_t{5})})) << SQL->LastError();
    ASSERT_TRUE(SQL->Execute(Insert, {Variant(2), Variant(std::numeric_limits<std::uint64_t>::max())}))
        << SQL->LastError();
    ASSERT_TRUE(SQL->Execute(Insert, {Variant(3), Variant(std::int64_t{7})})) << SQL->LastError();
    const auto Rows = FileRows("select v, hex(v) from sg order by id");
    ASSERT_EQ(Rows.size(), 3u);
    EXPECT_EQ(Rows[0][0].I, 5);
    // Beyond the signed range the file keeps the value's 8 bytes, most significant first.
    EXPECT_EQ(Rows[1][1].S, "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Rows[2][0].I, 7);
    // A signed column refuses an unsigned value beyond its range instead of storing its bits.
    EXPECT_FALSE(Run("insert into sg (id, w) values (4, ?)", {Variant(std::uint64_t{1} << 63)}));
    // 2^63 is one more than the largest bigint. The next insert uses 2^62, which fits, to show
    // that the refusal depends on the value and not on its unsigned type.
    EXPECT_LT(LastCode, 0);
    EXPECT_TRUE(Run("insert into sg (id, w) values (5, ?)", {Variant(std::uint64_t{1} << 62)})) << LastCode;
    EXPECT_EQ(FileCell("select w from sg where id = 5").I, std::int64_t{1} << 62);
}

TEST_F(Values, UnsignedHostValuesBeyondTheSignedRangeKeepTheirValueInExpressionsAndComparisons) {
    Exec("create table ux (id int primary key, w bigint, v unsigned bigint)");
    // w is -1 because it has the same 64 bits as the largest unsigned value. A comparison by bits
    // would find this row.
    Exec("insert into ux values (1, -1, 5)");
    Exec("commit");
    ASSERT_TRUE(Run("update ux set v = ? where id = 1", {Variant(std::numeric_limits<std::uint64_t>::max())}));
    for (const std::uint64_t L : {std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max()}) {
        SCOPED_TRACE(L);
        const Variant V(L);
        auto SQL = NewChangeSQL();
        ASSERT_TRUE(SQL->OpenRead("select cast(? as varchar(30))", {V})) << SQL->LastError();
        // As a signed number the text would be "-9223372036854775808" for 2^63 and "-1" for the
        // maximum.
        EXPECT_EQ(SQL->GetFieldValue(0).AsString(), std::to_string(L));
        // Never the signed number of the same bits.
        ASSERT_TRUE(SQL->OpenRead("select count(*) from ux where w = ?", {V})) << SQL->LastError();
        EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 0);
        ASSERT_TRUE(SQL->OpenRead("select count(*) from ux where v = ?", {V})) << SQL->LastError();
        // The row's v was set to the maximum above, so only the second round finds it. For 2^63
        // the count stays 0.
        EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), L == std::numeric_limits<std::uint64_t>::max() ? 1 : 0);
        ASSERT_TRUE(SQL->OpenRead("select ? > 9223372036854775807", {V})) << SQL->LastError();
        // The literal is 2^63 - 1, the largest signed value. Both tested values lie above it,
        // while their signed readings are negative and would give 0.
        EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 1);
    }
}

TEST_F(Values, UnsignedOutputArgumentsReadTheirValue) {
    // t and us take a remainder so that they fit their types for any input. ui takes the whole of
    // a, so the calls below go no higher than 2^32 - 1.
    ASSERT_GE(asatest::ExecImm(*Session,
                               "create procedure pu(in a unsigned bigint, out t tinyint, out us unsigned smallint, "
                               "out ui unsigned int, out ub unsigned bigint) "
                               "begin set t = mod(a, 256); set us = mod(a, 65536); set ui = a; set ub = a; end"),
              0);
    // For 2^31 both remainders are 0 and ui is 2147483648. For 2^32 - 1 they are 255 and 65535,
    // and ui is 4294967295, so every narrow output reaches its largest value.
    for (const std::uint64_t L : {std::uint64_t{0}, std::uint64_t{1} << 31, std::uint64_t{0xFFFFFFFFull}}) {
        SCOPED_TRACE(L);
        auto SQL = NewChangeSQL();
        ASSERT_TRUE(SQL->Execute("call pu(?, ?, ?, ?, ?)", {Variant(L)})) << SQL->LastError();
        EXPECT_EQ(SQL->GetOutVar("t").AsInt64(), static_cast<std::int64_t>(L % 256));
        EXPECT_EQ(SQL->GetOutVar("us").AsInt64(), static_cast<std::int64_t>(L % 65536));
        EXPECT_EQ(SQL->GetOutVar("ui").AsInt64(), static_cast<std::int64_t>(L)) << "never -1";
        EXPECT_EQ(SQL->GetOutVar("ub").AsInt64(), static_cast<std::int64_t>(L));
    }
}

// Above the signed range: handed through a procedure's variables, stored into and read back from a
// table inside the body, and compared there, the value stays what it is.
TEST_F(Values, UnsignedBigintOutputArgumentsAboveTheSignedRangeReadTheirValue) {
    Exec("create table pt (id int primary key, ub unsigned bigint)");
    Exec("commit");
    // The body empties pt first, so each call can insert ids 1 and 2 again. The row with 5 is
    // always below the limit in the last query, so above counts at most the row that holds the
    // argument.
    ASSERT_GE(asatest::ExecImm(*Session,
                               "create procedure pb(in a unsigned bigint, out ub unsigned bigint, out s varchar(30), "
                               "out back unsigned bigint, out above int) "
                               "begin declare v unsigned bigint; set v = a; set ub = v; set s = v; "
                               "delete from pt; insert into pt values (1, v); insert into pt values (2, 5); "
                               "select ub into back from pt where id = 1; "
                               "select count(*) into above from pt where ub > 9223372036854775807; end"),
              0);
    // The first value is the last one in the signed range, so above must be 0 for it. The other
    // two lie beyond the range and give 1.
    for (const std::uint64_t L : {std::uint64_t{0x7FFFFFFFFFFFFFFFull}, std::uint64_t{1} << 63,
                                  std::numeric_limits<std::uint64_t>::max()}) {
        SCOPED_TRACE(L);
        auto SQL = NewChangeSQL();
        ASSERT_TRUE(SQL->Execute("call pb(?, ?, ?, ?, ?)", {Variant(L)})) << SQL->LastError();
        EXPECT_EQ(SQL->GetOutVar("ub").AsUInt64(), L);
        EXPECT_EQ(SQL->GetOutVar("s").AsString(), std::to_string(L));
        EXPECT_EQ(SQL->GetOutVar("back").AsUInt64(), L);
        EXPECT_EQ(SQL->GetOutVar("above").AsInteger(), L > 0x7FFFFFFFFFFFFFFFull ? 1 : 0);
    }
}

// --- values the write path cannot convert ----------------------------------------------------------

TEST_F(Values, AValueThatCannotConvertRaisesAndTheRowIsNotChanged) {
    Exec("create table cv (id int primary key, i int, u unsigned int, b bigint, d double, ts timestamp, "
         "dt date, tm time, f bit)");
    Exec("insert into cv values (1, 5, 6, 7, 1.5, '2024-03-01 10:30:00', '2024-03-01', '10:30:00', 1)");
    Exec("commit");
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double Inf = std::numeric_limits<double>::infinity();
    // The integer cases sit just outside their columns: 2^31 for int, -1 and 2^32 for unsigned
    // int, the unsigned maximum for bigint. An empty string is no number either. The date 1e9 is
    // finite but, counted in days, lies millions of years away.
    struct Case {
        const char* Column;
        Variant Value;
    } const Cases[] = {
        {"i", "abc"},
        {"i", ""},
        {"i", std::int64_t{1} << 31},
        {"u", -1},
        {"u", std::int64_t{1} << 32},
        {"b", "12x"},
        {"b", Variant(std::numeric_limits<std::uint64_t>::max())},
        {"d", "one and a half"},
        {"ts", "yesterday-ish"},
        {"ts", Variant::FromDateTime(NaN)},
        {"ts", Variant::FromDateTime(Inf)},
        {"ts", Variant::FromDateTime(-Inf)},
        {"dt", Variant::FromDateTime(NaN)},
        {"tm", Variant::FromDateTime(NaN)},
        {"ts", Variant::FromDateTime(1e9)},
        {"f", "perhaps"},
    };
    // All cases run against the same open row, so a refused value that left anything behind would
    // show in the Modify after the loop.
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, i, u, b, d, ts, dt, tm, f from cv", {})) << SQL->LastError();
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Column) + " <- " + SQL->SetVarToStr(C.Value));
        EXPECT_THROW(SQL->SetFieldValue(C.Column, C.Value), Exception);
        // The conversion has to fail before the field is touched. A dirty flag left behind would
        // send a column that the caller was told had been refused.
        EXPECT_FALSE(SQL->IsFieldDirty(C.Column));
    }
    // With no dirty field Modify still reports success; it just sends no update.
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    EXPECT_EQ(ChangeCalls().Update, 0) << "nothing changed, nothing sent";
    const auto Row = FileRows("select i, u, b, d, ts, dt, tm, f from cv");
    ASSERT_EQ(Row.size(), 1u);
    EXPECT_EQ(Row[0][0].I, 5);
    EXPECT_EQ(Row[0][1].I, 6);
    EXPECT_EQ(Row[0][2].I, 7);
    EXPECT_EQ(Row[0][4].S, "2024-03-01 10:30:00");
    EXPECT_EQ(Row[0][5].S, "2024-03-01");
    // Values that do convert still do, text included.
    SQL->SetFieldValue("i", " 42");
    // The largest unsigned int, one below the 2^32 refused above. The text with a leading blank
    // and the leap day likewise show that the checks do not turn away convertible values.
    SQL->SetFieldValue("u", std::int64_t{0xFFFFFFFF});
    SQL->SetFieldValue("ts", "2024-02-29 23:59:58");
    ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
    const auto After = FileRows("select i, u, ts from cv");
    EXPECT_EQ(After[0][0].I, 42);
    EXPECT_EQ(After[0][1].I, 0xFFFFFFFFll);
    EXPECT_EQ(After[0][2].S, "2024-02-29 23:59:58");
}

TEST_F(Values, ANaNDateTimeHostValueIsRefusedAndNothingIsInserted) {
    Exec("create table nd (id int primary key, ts timestamp)");
    Exec("commit");
    auto SQL = NewChangeSQL();
    // A host value that cannot be converted raises an exception and is not reported by a false
    // result as a server error is. The cast to void drops the result that the call would otherwise
    // return.
    EXPECT_THROW((void)SQL->Execute("insert into nd values (1, ?)",
                                    {Variant::FromDateTime(std::numeric_limits<double>::quiet_NaN())}),
                 EConvertError);
    EXPECT_TRUE(FileRows("select * from nd").empty());
    // The same statement is used again after the exception. This date is day zero of the TDateTime
    // count, so it also shows that a date-time value of 0 is stored as a date and not as NULL.
    ASSERT_TRUE(SQL->Execute("insert into nd values (2, ?)", {Variant::FromDateTime(EncodeDate(1899, 12, 30))}))
        << SQL->LastError();
    EXPECT_EQ(FileCell("select ts from nd where id = 2").S, "1899-12-30 00:00:00");
}

// --- UNIQUEIDENTIFIER ------------------------------------------------------------------------------

TBytes UuidBytes(const std::string& Text) {
    // Reads the digits in pairs in the order of the text, so "0f8fad5b-..." gives 0F, 8F, AD, 5B
    // without swapping bytes within a group. Dashes may stand only between pairs. Braces are not
    // accepted: std::stoi throws on a pair that does not start with a digit.
    TBytes B;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '-') continue;
        B.push_back(static_cast<std::uint8_t>(std::stoi(Text.substr(i, 2), nullptr, 16)));
        // Steps over the second digit of the pair; the loop's own increment then moves to the next
        // pair or dash.
        ++i;
    }
    return B;
}

TEST_F(Values, AUniqueIdentifierIsSixteenBytesAndItsTextOnTheServer) {
    const std::string Text = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const TBytes Bytes = UuidBytes(Text);
    // 32 digits and 4 dashes give 16 bytes. This checks the helper itself before its result is
    // used as the expected value.
    ASSERT_EQ(Bytes.size(), 16u);
    Exec("create table g (id int primary key, u uniqueidentifier)");
    // Rows as earlier versions stored them too: text in either case, and the 16 bytes themselves.
    Exec("insert into g values (1, '" + Text + "')");
    Exec("insert into g values (2, '0F8FAD5B-D9CB-469F-A165-70867728950E')");
    Exec("insert into g values (3, x'0f8fad5bd9cb469fa16570867728950e')");
    Exec("insert into g values (4, newid())");
    Exec("insert into g values (5, null)");
    Exec("commit");
    ASSERT_TRUE(Run("insert into g values (6, ?)", {Variant::FromBytes(Bytes)})) << LastCode;
    ASSERT_TRUE(Run("insert into g values (7, ?)", {Variant("{0F8FAD5B-D9CB-469F-A165-70867728950E}")})) << LastCode;
    // Sent as 16 bytes or as text, a value is kept as its text.
    EXPECT_EQ(FileCell("select u from g where id = 6").S, Text);
    // The text was sent in upper case with braces, so it is brought to the plain lower-case form
    // on the way in.
    EXPECT_EQ(FileCell("select u from g where id = 7").S, Text);

    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenRead("select id, u from g order by id", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldType("u"), ntBinary);
    EXPECT_EQ(SQL->GetFieldLength("u"), 16);
    // Rows 4 and 5 are left out because they hold a generated value and a NULL; both are checked
    // after the loop. The others must give the same bytes whichever way they were inserted.
    for (int Id : {1, 2, 3, 6, 7}) {
        SCOPED_TRACE(Id);
        // The ids run from 1 without gaps and the rows are ordered by id, so row Id stands at
        // position Id - 1.
        ASSERT_TRUE(SQL->MoveTo(Id - 1) && SQL->Curr()) << SQL->LastError();
        ASSERT_FALSE(SQL->IsFieldNull("u"));
        EXPECT_EQ(Hex(SQL->GetFieldValue("u").AsBytes()), Hex(Bytes));
    }
    ASSERT_TRUE(SQL->MoveTo(3) && SQL->Curr());
    const TBytes Fresh = SQL->GetFieldValue("u").AsBytes();
    ASSERT_EQ(Fresh.size(), 16u);
    ASSERT_TRUE(SQL->MoveTo(4) && SQL->Curr());
    EXPECT_TRUE(SQL->GetFieldValue("u").IsNull());

    // A string conversion on the server gives the text form, also of NEWID()'s value, and a text
    // of the same bytes.
    for (int Id : {1, 6, 7})
        EXPECT_EQ(QueryValue(*Session, "select cast(u as varchar(36)) from g where id = " + std::to_string(Id)).AsString(),
                  Text);
    const String FreshText = QueryValue(*Session, "select cast(u as varchar(36)) from g where id = 4").AsString();
    // The generated value is not known beforehand, so its two forms are checked against each
    // other: the bytes read by the cursor and the text cast on the server.
    EXPECT_EQ(Hex(UuidBytes(FreshText)), Hex(Fresh));
    // The 16 bytes find their rows, whichever form the rows were stored in.
    auto Find = NewChangeSQL();
    ASSERT_TRUE(Find->OpenRead("select count(*) from g where u = ?", {Variant::FromBytes(Bytes)})) << Find->LastError();
    // Five rows read back as these bytes, but only the three kept as lower-case text are expected
    // to match; the upper-case text of row 2 and the binary literal of row 3 are not counted.
    EXPECT_EQ(Find->GetFieldValue(0).AsInteger(), 3); // rows 1, 6 and 7
    ASSERT_TRUE(Find->OpenRead("select count(*) from g where u = ?", {Variant::FromBytes(Fresh)}));
    EXPECT_EQ(Find->GetFieldValue(0).AsInteger(), 1);
    // Procedure arguments of the type take and give the same two forms.
    ASSERT_GE(asatest::ExecImm(*Session, "create procedure pg(in a uniqueidentifier, out b uniqueidentifier, "
                                         "out s varchar(36)) begin set b = a; set s = cast(a as varchar(36)); end"),
              0);
    auto Call = NewChangeSQL();
    ASSERT_TRUE(Call->Execute("call pg(?, ?, ?)", {Variant::FromBytes(Bytes)})) << Call->LastError();
    EXPECT_EQ(Hex(Call->GetOutVar("b").AsBytes()), Hex(Bytes));
    EXPECT_EQ(Call->GetOutVar("s").AsString(), Text);
}

TEST_F(Values, AUniqueIdentifierReadAndWrittenBackKeepsItsValueAndAWrongOneIsRefused) {
    Exec("create table gw (id int primary key, u uniqueidentifier, note varchar(10))");
    Exec("insert into gw values (1, newid(), null)");
    Exec("commit");
    // The stored text is the reference for the rest of the test, since newid() gives a different
    // value on each run.
    const String Before = FileCell("select u from gw").S;
    {
        auto SQL = NewChangeSQL();
        ASSERT_TRUE(SQL->OpenWrite("select id, u, note from gw", {})) << SQL->LastError();
        const TBytes Read = SQL->GetFieldValue("u").AsBytes();
        ASSERT_EQ(Read.size(), 16u);
        SQL->SetFieldValue("u", Variant::FromBytes(Read));
        // Gives Modify a real change to send, since writing u back with its own bytes may not
        // count as one.
        SQL->SetFieldValue("note", "seen");
        ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
        EXPECT_EQ(FileCell("select u from gw").S, Before);
        // A value of another length is no UNIQUEIDENTIFIER: refused, the row keeps its value.
        SQL->SetFieldValue("u", Variant::FromBytes(PatternBytes(15)));
        // Unlike the conversions that throw in SetFieldValue, a wrong length is accepted there and
        // refused only here, with a false result and an error code.
        EXPECT_FALSE(SQL->Modify());
        EXPECT_EQ(SQL->LastErrorCode(), -157) << SQL->LastError();
    }
    EXPECT_FALSE(Run("insert into gw values (2, ?, null)", {Variant("not-a-uuid")}));
    // Text that is no identifier is refused with the same code as the 15 bytes above, here through
    // a host value of an insert.
    EXPECT_EQ(LastCode, -157);
    EXPECT_EQ(FileCell("select u from gw where id = 1").S, Before);
}

} // namespace
} // namespace exectest
