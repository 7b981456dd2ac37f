// TAsaBlobStream against the bundled engine: long values loaded in pieces of at most 32765 bytes at
// the sizes around a piece's edge, wide text with multi-byte characters and surrogate pairs across
// piece edges handed out as UTF-16 in chunks of every size, NULL for empty values, seeking, written
// streams that are not loaded, reloading after the row changes, and values kept inside the row.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/rtl/Strings.h"
#include "tests/asa/exec_Support.h"

namespace exectest {
namespace {

constexpr int PieceData = 32765;

class BlobStream : public TExecTest {
protected:
    void SetUp() override {
        TExecTest::SetUp();
        if (HasFatalFailure()) return;
        Exec("create table b (id int primary key, lb long binary, lv long varchar, ln long nvarchar)");
        Exec("commit");
    }
    // Stores one row through a positioned insert: the long values travel in session variables.
    void Store(int Id, const Variant& Lb, const Variant& Lv, const Variant& Ln) {
        auto SQL = NewChangeSQL();
        ASSERT_TRUE(SQL->Open("select id, lb, lv, ln from b", {}, false)) << SQL->LastError();
        SQL->Clear();
        SQL->SetFieldValue("id", Id);
        SQL->SetFieldValue("lb", Lb);
        SQL->SetFieldValue("lv", Lv);
        SQL->SetFieldValue("ln", Ln);
        ASSERT_TRUE(SQL->Append()) << SQL->LastError();
    }
    // A read-only cursor on row Id, standing on it.
    std::unique_ptr<TChangeCountingSQL> OpenRow(int Id) {
        auto SQL = NewChangeSQL();
        EXPECT_TRUE(SQL->OpenRead("select id, lb, lv, ln from b where id = " + std::to_string(Id), {}))
            << SQL->LastError();
        ChangeCalls().Reset();
        return SQL;
    }
    // The whole stream read in chunks of Chunk bytes from position 0.
    static std::string ReadAll(TOrvanBlobStream& Stream, std::int64_t Chunk) {
        Stream.Seek(0, soBeginning);
        std::string All;
        std::string Buffer(static_cast<std::size_t>(Chunk), '\0');
        for (;;) {
            const std::int64_t Got = Stream.Read(Buffer.data(), Chunk);
            if (Got <= 0) break;
            EXPECT_LE(Got, Chunk);
            All.append(Buffer.data(), static_cast<std::size_t>(Got));
        }
        return All;
    }
    static std::string Utf16Bytes(const String& Text) {
        const UnicodeString Wide = Utf8ToUtf16(Text);
        return std::string(reinterpret_cast<const char*>(Wide.data()), Wide.size() * 2);
    }
};

// --- long binary values at the sizes around a piece ------------------------------------------------

class BlobSizes : public BlobStream, public ::testing::WithParamInterface<int> {};

TEST_P(BlobSizes, ALongBinaryValueIsLoadedInPiecesAndReadsBackByteForByte) {
    const int Size = GetParam();
    const TBytes Value = PatternBytes(static_cast<std::size_t>(Size));
    Store(1, Variant::FromBytes(Value), Null(), Null());
    // What the engine keeps in its file, read without the library.
    const auto Rows = sqltest::TSqlite::Get().Query(File, "select lb from b where id = 1");
    ASSERT_EQ(Rows.size(), 1u);
    if (Size > 0) {
        EXPECT_EQ(Rows[0][0].S, std::string(Value.begin(), Value.end()));
    }

    auto SQL = OpenRow(1);
    TOrvanBlobStream& Stream = *SQL->BlobManager().BlobByName("lb");
    EXPECT_EQ(Stream.GetBlobSize(), Size);
    const int Pieces = Size / PieceData + 1; // the last piece is the one that reports no more to come
    EXPECT_EQ(ChangeCalls().GetData, Size > 0 && Size % PieceData == 0 ? Size / PieceData : Pieces);
    for (std::size_t i = 0; i < ChangeCalls().GetDataOffsets.size(); ++i) {
        EXPECT_EQ(ChangeCalls().GetDataOffsets[i], static_cast<std::int32_t>(i) * PieceData);
        EXPECT_LE(ChangeCalls().GetDataLengths[i], PieceData);
    }
    const Variant Read = SQL->GetFieldValue("lb");
    if (Size == 0) {
        // An empty long value holds no bytes: the stream reads it as NULL.
        char Byte = 0;
        EXPECT_EQ(Stream.Read(&Byte, 1), 0);
        EXPECT_TRUE(Stream.IsNull());
    } else {
        EXPECT_EQ(Read.AsBytes(), Value);
    }
}

INSTANTIATE_TEST_SUITE_P(AroundAPiece, BlobSizes,
                         ::testing::Values(0, 1, 50, 32764, 32765, 32766, 65530, 100000),
                         [](const auto& Info) { return "Bytes" + std::to_string(Info.param); });

// --- wide text ------------------------------------------------------------------------------------

struct TWideCase {
    const char* Name;
    String Text;
};
void PrintTo(const TWideCase& C, std::ostream* Os) {
    *Os << C.Name;
}

// Texts whose multi-byte characters straddle the edges of the 32765-byte pieces.
std::vector<TWideCase> WideCases() {
    return {
        {"TenCharsThreeOfTwoBytes", "ab\xC3\xA9"
                                    "cd\xC3\xBC"
                                    "ef\xC3\xB1"
                                    "g"},
        {"EuroAcrossTheFirstEdge", PatternText(PieceData - 1) + "\xE2\x82\xAC" + "z"},
        {"EuroEndingOnTheFirstEdge", PatternText(PieceData - 3) + "\xE2\x82\xAC" + "z"},
        {"SurrogatePairAcrossTheEdge", PatternText(PieceData - 2) + "\xF0\x9F\x98\x80" + "z"},
        {"OnlyThreeByteCharacters", Repeat("\xE2\x82\xAC", 40000)},
        {"MixedAcrossThreePieces", Repeat("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9000)},
    };
}

class BlobWide : public BlobStream, public ::testing::WithParamInterface<TWideCase> {};

TEST_P(BlobWide, WideTextReadsWholeAsUtf16InChunksOfAnySize) {
    const String& Text = GetParam().Text;
    Store(1, Null(), Null(), Text);
    const auto Rows = sqltest::TSqlite::Get().Query(File, "select ln from b where id = 1");
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0][0].S, Text) << "as stored";

    auto SQL = OpenRow(1);
    TOrvanBlobStream& Stream = *SQL->BlobManager().BlobByName("ln");
    const std::string Expected = Utf16Bytes(Text);
    // The size counts UTF-16 bytes; the held value is the UTF-8 bytes.
    EXPECT_EQ(Stream.GetBlobSize(), static_cast<int>(Expected.size()));
    EXPECT_EQ(Stream.BlobSize(), static_cast<int>(Text.size()));
    EXPECT_EQ(SQL->GetFieldValue("ln").AsString(), Text);
    for (std::int64_t Chunk : {1, 2, 3, 7, 4096, 32765, 1048576}) {
        SCOPED_TRACE("chunk " + std::to_string(Chunk));
        if (Chunk < 1000 && Expected.size() > 100000) continue; // byte-wise reads of the big texts take long
        EXPECT_EQ(ReadAll(Stream, Chunk), Expected);
    }
}

INSTANTIATE_TEST_SUITE_P(PieceEdges, BlobWide, ::testing::ValuesIn(WideCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(BlobStream, TenWideCharactersOfWhichThreeTakeTwoBytesHoldThirteenBytesAndReportTwenty) {
    Store(1, Null(), Null(),
          "ab\xC3\xA9"
          "cd\xC3\xBC"
          "ef\xC3\xB1"
          "g");
    auto SQL = OpenRow(1);
    TOrvanBlobStream& Stream = *SQL->BlobManager().BlobByName("ln");
    EXPECT_EQ(Stream.GetBlobSize(), 20);
    EXPECT_EQ(Stream.BlobSize(), 13);
    EXPECT_TRUE(Stream.IsWideMemo());
    EXPECT_FALSE(SQL->BlobManager().BlobByName("lv")->IsWideMemo());
}

TEST_F(BlobStream, AReadNeverWritesMoreThanItsCountIntoTheBuffer) {
    Store(1, Null(), Null(), Repeat("\xF0\x9F\x98\x80", 10));
    auto SQL = OpenRow(1);
    TOrvanBlobStream& Stream = *SQL->BlobManager().BlobByName("ln");
    // Position inside a surrogate pair and counts of 1 and 3: exactly that many bytes, nothing beyond.
    for (std::int64_t Pos : {0, 1, 2, 3, 5}) {
        for (std::int64_t Count : {1, 3}) {
            char Buffer[8];
            std::memset(Buffer, 0x5A, sizeof Buffer);
            Stream.Seek(Pos, soBeginning);
            EXPECT_EQ(Stream.Read(Buffer, Count), Count);
            for (std::size_t i = static_cast<std::size_t>(Count); i < sizeof Buffer; ++i)
                EXPECT_EQ(Buffer[i], 0x5A) << "pos " << Pos << " count " << Count;
            EXPECT_EQ(Stream.Position(), Pos + Count);
        }
    }
}

TEST_F(BlobStream, AHugeCountReadsTheRestOfTheValue) {
    const String Text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    Store(1, Variant::FromBytes(PatternBytes(10)), Null(), Text);
    auto SQL = OpenRow(1);
    std::string Buffer(64, '\0');
    for (const char* Column : {"lb", "ln"}) {
        TOrvanBlobStream& Stream = *SQL->BlobManager().BlobByName(Column);
        Stream.Seek(2, soBeginning);
        const std::int64_t Expected =
            std::string(Column) == "lb" ? 8 : static_cast<std::int64_t>(Utf16Bytes(Text).size()) - 2;
        EXPECT_EQ(Stream.Read(Buffer.data(), std::numeric_limits<std::int64_t>::max()), Expected) << Column;
    }
}

// --- positions, NULL and which value is read ---------------------------------------------------------

TEST_F(BlobStream, SeekingBeyondTheEndReadsNothingAndKeepsThePosition) {
    Store(1, Variant::FromBytes(PatternBytes(100)), Null(), "abc");
    auto SQL = OpenRow(1);
    for (const char* Column : {"lb", "ln"}) {
        TOrvanBlobStream& Stream = *SQL->BlobManager().BlobByName(Column);
        char Buffer[16];
        EXPECT_EQ(Stream.Seek(500, soBeginning), 500);
        EXPECT_EQ(Stream.Read(Buffer, sizeof Buffer), 0) << Column;
        EXPECT_EQ(Stream.Position(), 500) << Column;
        // Before the start there is nothing either, and nothing is read from outside the value.
        EXPECT_EQ(Stream.Seek(-4, soBeginning), -4);
        EXPECT_EQ(Stream.Read(Buffer, sizeof Buffer), 0) << Column;
    }
}

TEST_F(BlobStream, ANullLongValueReadsAsNull) {
    Store(1, Null(), Null(), Null());
    auto SQL = OpenRow(1);
    EXPECT_TRUE(SQL->IsFieldNull("lb"));
    EXPECT_TRUE(SQL->GetFieldValue("lb").IsNull());
    EXPECT_TRUE(SQL->GetFieldValue("ln").IsNull());
}

TEST_F(BlobStream, AWrittenStreamReportsTheWrittenSizeAndIsNotLoaded) {
    Store(1, Variant::FromBytes(PatternBytes(5000)), Null(), Null());
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenWrite("select id, lb, lv, ln from b", {})) << SQL->LastError();
    ChangeCalls().Reset();
    TOrvanBlobStream& Stream = *SQL->BlobManager().BlobByName("lb");
    Stream.Clear();
    const TBytes Written = PatternBytes(10);
    Stream.Write(Written.data(), 10);
    EXPECT_EQ(Stream.GetBlobSize(), 10);
    EXPECT_EQ(SQL->GetFieldValue("lb").AsBytes(), Written);
    EXPECT_EQ(ChangeCalls().GetData, 0);
}

TEST_F(BlobStream, AfterMovingToAnotherRowTheNextReadLoadsThatRowsValue) {
    Store(1, Null(), "first row's text", Null());
    Store(2, Null(), "second row's text", Null());
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenRead("select id, lb, lv, ln from b order by id", {})) << SQL->LastError();
    EXPECT_EQ(SQL->GetFieldValue("lv").AsString(), "first row's text");
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(SQL->GetFieldValue("lv").AsString(), "second row's text");
    ASSERT_TRUE(SQL->Prev());
    EXPECT_EQ(SQL->GetFieldValue("lv").AsString(), "first row's text");
}

TEST_F(BlobStream, WithBlobSize100ShortTextsComeFromTheRowAndLongOnesThroughTheStream) {
    const String Short = PatternText(50), Long = PatternText(500);
    Store(1, Null(), Short, Null());
    Store(2, Null(), Long, Null());
    auto SQL = NewChangeSQL();
    SQL->SetBlobSize(100);
    ASSERT_TRUE(SQL->OpenRead("select id, lv from b order by id", {})) << SQL->LastError();
    ChangeCalls().Reset();
    EXPECT_EQ(SQL->GetFieldValue("lv").AsString(), Short);
    EXPECT_EQ(ChangeCalls().GetData, 0);
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(SQL->GetFieldValue("lv").AsString(), Long);
    EXPECT_GE(ChangeCalls().GetData, 1);
}

TEST_F(BlobStream, WithBlobSize100AShortBinaryValueReadsAsExactlyItsBytes) {
    TBytes Short = PatternBytes(50);
    Short[10] = 0; // binary values hold zero bytes anywhere
    Store(1, Variant::FromBytes(Short), Null(), Null());
    auto SQL = NewChangeSQL();
    SQL->SetBlobSize(100);
    ASSERT_TRUE(SQL->OpenRead("select id, lb from b", {})) << SQL->LastError();
    const TBytes Got = SQL->GetFieldValue("lb").AsBytes();
    EXPECT_EQ(Got.size(), Short.size());
    EXPECT_TRUE(Got == Short);
}

TEST_F(BlobStream, WithBlobSize0EveryLongValueIsReadThroughItsStream) {
    Store(1, Null(), "x", Null());
    auto SQL = OpenRow(1);
    EXPECT_EQ(SQL->GetFieldValue("lv").AsString(), "x");
    EXPECT_EQ(ChangeCalls().GetData, 1);
}

TEST_F(BlobStream, AFailingPieceReadLeavesTheStatementsErrorAlone) {
    Store(1, Variant::FromBytes(PatternBytes(10)), Null(), Null());
    auto SQL = NewChangeSQL();
    ASSERT_TRUE(SQL->OpenRead("select id, lb from b", {})) << SQL->LastError();
    ASSERT_FALSE(SQL->Next()); // past the only row: the server cursor has no current row
    const String Before = SQL->LastError();
    const int Code = SQL->LastErrorCode();
    TOrvanBlobStream& Stream = *SQL->BlobManager().BlobByName("lb");
    EXPECT_EQ(Stream.GetBlobSize(), 0);
    char Byte = 0;
    EXPECT_EQ(Stream.Read(&Byte, 1), 0);
    EXPECT_TRUE(Stream.IsNull());
    EXPECT_EQ(SQL->LastErrorCode(), Code);
    EXPECT_EQ(SQL->LastError(), Before);
}

} // namespace
} // namespace exectest
