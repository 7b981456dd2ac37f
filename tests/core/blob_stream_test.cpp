// Blob streams and the blob manager: NULL and dirty state, the UTF-16 to UTF-8 conversion of wide
// text, seeking, writes that never leave the buffer, ownership, lookups, and the statement's whole-
// value transfers between blob columns and streams.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/OrvanBlob.h"
#include "core/OrvanSQL.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "sql_TestDriver.h"

using namespace orvan;
using namespace stmttest;

namespace {

// A stream whose column holds wide text, without any statement around it.
class TWideBlob : public TOrvanBlobStream {
public:
    using TOrvanBlobStream::TOrvanBlobStream;
    // Reports nothing read. The tests on this class check stored bytes through Held, so the
    // reading side plays no part in them.
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    // This answer selects the wide path in the inherited Write: the input is taken as UTF-16 and
    // kept as UTF-8. TPlainBlob leaves the inherited answer, and its bytes are kept as they come.
    bool IsWideMemo() override { return true; }
};

class TPlainBlob : public TOrvanBlobStream {
public:
    using TOrvanBlobStream::TOrvanBlobStream;
    std::int64_t Read(void*, std::int64_t) override { return 0; }
};

// Builds the string from pointer and length rather than from a C string, so zero bytes inside a
// value survive the comparison. A stream without a buffer yields an empty string.
std::string Held(const TOrvanBlobStream& S) {
    return S.BlobBuf() ? std::string(reinterpret_cast<const char*>(S.BlobBuf()),
                                     static_cast<std::size_t>(S.BlobSize()))
                       : std::string();
}

} // namespace

// Three states are kept apart here: a new stream is neither NULL nor dirty, a write fills it, and
// Clear makes it NULL while also taking back the dirty mark, the buffer and the position.
TEST(BlobStream, ANewStreamIsNotNullUntilClearedAndClearingEmptiesIt) {
    TPlainBlob S(nullptr, "b");
    EXPECT_FALSE(S.IsNull());
    EXPECT_FALSE(S.IsDirty());
    EXPECT_EQ(S.BlobPos(), 0);
    ASSERT_EQ(S.Write("abc", 3), 3);
    S.Clear();
    EXPECT_TRUE(S.IsNull());
    EXPECT_FALSE(S.IsDirty());
    EXPECT_EQ(S.BlobSize(), 0);
    EXPECT_EQ(S.BlobBuf(), nullptr);
    EXPECT_EQ(S.BlobPos(), 0);
}

// A count of 0 or below is no write at all. It must not turn a NULL value into an empty, changed
// one, otherwise the column would count as edited.
TEST(BlobStream, WritingNothingLeavesAnEmptyStreamNullAndClean) {
    TPlainBlob S(nullptr, "b");
    S.Clear();
    EXPECT_EQ(S.Write("abc", 0), 0);
    EXPECT_EQ(S.Write("abc", -4), 0);
    EXPECT_TRUE(S.IsNull());
    EXPECT_FALSE(S.IsDirty());
    EXPECT_EQ(S.GetBlobSize(), 0);
}

// The second write starts where the first one left the position: 3 bytes, then 2 more at position
// 3, giving size and position 5.
TEST(BlobStream, SequentialWritesAppendAndMakeTheStreamDirtyAndNotNull) {
    TPlainBlob S(nullptr, "b");
    S.Clear();
    EXPECT_EQ(S.Write("abc", 3), 3);
    EXPECT_EQ(S.Write("de", 2), 2);
    EXPECT_EQ(Held(S), "abcde");
    EXPECT_EQ(S.BlobPos(), 5);
    EXPECT_TRUE(S.IsDirty());
    EXPECT_FALSE(S.IsNull());
    EXPECT_EQ(S.GetBlobSize(), 5);
    EXPECT_EQ(S.Size(), 5);
}

// Two sizes are in play for wide text. BlobSize counts the UTF-8 bytes held, while GetBlobSize
// counts the UTF-16 bytes they stand for, so the euro sign is held in 3 bytes but has size 2.
// Write returns input bytes consumed, which is why that number is even even for an odd count.
TEST(BlobStream, WideWritesTakeWholeUtf16UnitsAndStoreUtf8) {
    struct Case {
        const char* Name;
        std::u16string Text;
        std::int64_t Count; // bytes offered; -1: all of Text
        std::int64_t Consumed;
        std::string Stored;
        int Size; // GetBlobSize afterwards
    };
    // For the odd count, 5 bytes hold 2 whole units, so 4 bytes are consumed and "ab" is stored.
    // In the mixed text 3 units make 6 input bytes, and the stored lengths 1 + 2 + 3 happen to add
    // up to 6 as well.
    const Case Cases[] = {
        {"two ASCII characters", u"ab", -1, 4, "ab", 4},
        {"one character of 3 UTF-8 bytes", u"\u20ac", -1, 2, "\xe2\x82\xac", 2},
        {"an odd count drops the half unit", u"abc", 5, 4, "ab", 4},
        {"one byte is no character", u"a", 1, 0, "", 0},
        {"a surrogate pair", u"\U0001F600", -1, 4, "\xf0\x9f\x98\x80", 4},
        {"mixed", u"a\u00e9\u20ac", -1, 6, "a\xc3\xa9\xe2\x82\xac", 6},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TWideBlob S(nullptr, "w");
        S.Clear();
        // Write counts bytes, and a char16_t unit has two of them.
        const std::int64_t Count = C.Count < 0 ? static_cast<std::int64_t>(C.Text.size() * 2) : C.Count;
        EXPECT_EQ(S.Write(C.Text.data(), Count), C.Consumed);
        EXPECT_EQ(Held(S), C.Stored);
        EXPECT_EQ(S.GetBlobSize(), C.Size);
    }
}

// The four units are x, the high half, the low half and y. The first write ends between the
// halves, so the stream has to remember the high half and join it with the next write. Converting
// the two writes on their own would leave two broken halves instead of one 4-byte sequence.
TEST(BlobStream, ASurrogatePairSplitAcrossTwoWritesIsStoredAsOneCharacter) {
    TWideBlob S(nullptr, "w");
    S.Clear();
    const std::u16string Text = u"x\U0001F600y";
    ASSERT_EQ(Text.size(), 4u);
    EXPECT_EQ(S.Write(Text.data(), 4), 4); // "x" and the high half
    // The pointer advances by units, so adding 2 skips the 4 bytes already written.
    EXPECT_EQ(S.Write(Text.data() + 2, 4), 4);
    EXPECT_EQ(Held(S), "x\xf0\x9f\x98\x80y");
    EXPECT_EQ(S.GetBlobSize(), 8);
}

TEST(BlobStream, WideWritesNeedNoAlignedBuffer) {
    TWideBlob S(nullptr, "w");
    S.Clear();
    // The array itself is aligned to 4, which guarantees that Raw + 1 is odd. Reading char16_t
    // directly through such an address would be undefined behaviour, so the conversion has to copy
    // the bytes.
    alignas(4) unsigned char Raw[9] = {0, 'h', 0, 'i', 0, 0, 0, 0, 0}; // "hi" at an odd address
    EXPECT_EQ(S.Write(Raw + 1, 4), 4);
    EXPECT_EQ(Held(S), "hi");
}

// Truncate differs from Clear in the dirty mark: both leave an empty NULL value, but after
// Truncate it counts as a change made by the user of the stream.
TEST(BlobStream, TruncateMakesTheValueAnEmptyChangedNull) {
    TPlainBlob S(nullptr, "b");
    ASSERT_EQ(S.Write("abc", 3), 3);
    S.Truncate();
    EXPECT_TRUE(S.IsDirty());
    EXPECT_TRUE(S.IsNull());
    EXPECT_EQ(S.BlobSize(), 0);
    EXPECT_EQ(S.GetBlobSize(), 0);
}

TEST(BlobStream, SeekMovesWithoutClampingAndSeekingFromTheEndAsksTheSize) {
    TPlainBlob S(nullptr, "b");
    // The cases share one stream, so their order matters: 0 from the end gives 0, then 5, then 5 -
    // 7 = -2, then 3 past an end at 0. The last origin is not a known one and leaves the position
    // at 3.
    struct Case {
        std::int64_t Offset;
        TSeekOrigin Origin;
        std::int64_t Expected;
    };
    // Not dirty: the base reports size 0 (the stored value is the driver's to report).
    for (const Case& C : {Case{0, soEnd, 0}, Case{5, soBeginning, 5}, Case{-7, soCurrent, -2},
                          Case{3, soEnd, 3}, Case{9, static_cast<TSeekOrigin>(7), 3}})
        EXPECT_EQ(S.Seek(C.Offset, C.Origin), C.Expected);
    // Once written to, the stream is dirty and reports its own 6 bytes, so seeking from the end
    // now counts from 6: -2 gives 4.
    S.Clear();
    ASSERT_EQ(S.Write("abcdef", 6), 6);
    EXPECT_EQ(S.Seek(0, soEnd), 6);
    EXPECT_EQ(S.Seek(-2, soEnd), 4);
    EXPECT_EQ(S.Seek(100, soBeginning), 100);
    EXPECT_EQ(S.Position(), 100);
}

// Seek accepts positions outside the value, so the range check falls to Write. It either fits the
// bytes in, filling a gap if there is one, or refuses by returning 0 and leaves the value alone.
TEST(BlobStream, WritesAwayFromTheEndStayInsideTheBuffer) {
    TPlainBlob S(nullptr, "b");
    S.Clear();
    ASSERT_EQ(S.Write("abcdef", 6), 6);
    S.Seek(2, soBeginning);
    EXPECT_EQ(S.Write("XY", 2), 2); // inside: overwrites
    EXPECT_EQ(Held(S), "abXYef");
    // The value ends at 6, so writing one byte at 8 adds two zero bytes and makes the size 9.
    S.Seek(8, soBeginning);
    EXPECT_EQ(S.Write("Z", 1), 1); // past the end: the gap is zero bytes
    // The explicit length is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(Held(S), std::string("abXYef\0\0Z", 9));
    S.Seek(-3, soBeginning);
    EXPECT_EQ(S.Write("Q", 1), 0); // before the start: nothing
    EXPECT_EQ(S.BlobSize(), 9);
    // A position this large does not fit the int in which sizes are kept, so it has to be refused
    // before the buffer is grown to reach it.
    S.Seek(std::int64_t(1) << 40, soBeginning);
    EXPECT_EQ(S.Write("Q", 1), 0); // beyond what a blob can hold: nothing
    EXPECT_EQ(S.BlobSize(), 9);
}

// The value may be shorter than its buffer. Sizes are forced into the range from 0 to the buffer's
// length: with 4 bytes in the buffer, 50 becomes 4 and -1 becomes 0, and a size of 9 given with 2
// bytes becomes 2.
TEST(BlobStream, DriverAccessKeepsTheHeldSizeWithinTheBuffer) {
    TPlainBlob S(nullptr, "b");
    S.SetBlobBuf(TBytes{'a', 'b', 'c', 0}, 3); // a driver's value with its terminator
    EXPECT_EQ(S.BlobSize(), 3);
    S.SetBlobSize(50);
    EXPECT_EQ(S.BlobSize(), 4);
    S.SetBlobSize(-1);
    EXPECT_EQ(S.BlobSize(), 0);
    S.SetBlobBuf(TBytes{'x', 'y'}, 9);
    EXPECT_EQ(S.BlobSize(), 2);
    S.SetBlobBuf(TBytes{'x', 'y', 0}, 2);
    S.SetBlobPos(2);
    ASSERT_EQ(S.Write("z", 1), 1); // appends after the value, not after the terminator
    EXPECT_EQ(Held(S), "xyz");
    S.SetBlobBuf(TBytes{});
    EXPECT_EQ(S.BlobBuf(), nullptr);
    EXPECT_EQ(S.BlobSize(), 0);
}

// ---------------------------------------------------------------------------------------------
// Manager

TEST(BlobManager, TheManagerOwnsRegisteredStreamsAndClearDestroysThemLastFirst) {
    // Records its name on destruction, so the test can see both that a stream was destroyed and in
    // which order. FieldName can still be called there, because the base part is destroyed after
    // this body.
    struct TTracked : TPlainBlob {
        std::vector<std::string>* Gone;
        TTracked(TOrvanBlobManager* M, const String& N, std::vector<std::string>* G)
            : TPlainBlob(M, N), Gone(G) {}
        ~TTracked() override { Gone->push_back(FieldName()); }
    };
    // Declared before the manager and so destroyed after it; a stream that the manager destroys at
    // scope end could still write here.
    std::vector<std::string> Gone;
    TOrvanBlobManager M(nullptr);
    // The constructor registers the stream with the manager given to it, which then owns it. That
    // is why the plain pointers are not deleted here.
    auto* A = new TTracked(&M, "a", &Gone);
    new TTracked(&M, "b", &Gone);
    EXPECT_EQ(M.Count(), 2);
    EXPECT_EQ(A->Manager(), &M);
    // ClearBlobs empties the values but keeps the streams, so A remains valid until Clear destroys
    // it.
    M.ClearBlobs();
    EXPECT_EQ(M.Count(), 2);
    EXPECT_TRUE(A->IsNull());
    M.Clear();
    EXPECT_EQ(Gone, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(M.Count(), 0);
}

TEST(BlobManager, RemoveBlobHandsTheStreamBackAndDestroyingAStreamUnregistersIt) {
    TOrvanBlobManager M(nullptr);
    auto* A = new TPlainBlob(&M, "a");
    std::unique_ptr<TOrvanBlobStream> Owned(A);
    // Removal takes the stream off the list and unsets its manager without destroying it.
    // Afterwards Owned is the one owner.
    M.RemoveBlob(A);
    EXPECT_EQ(M.Count(), 0);
    EXPECT_EQ(A->Manager(), nullptr);
    {
        auto* B = new TPlainBlob(&M, "b");
        std::unique_ptr<TOrvanBlobStream> B2(B);
        // Without this removal the stream would have two owners until the scope ends.
        M.RemoveBlob(B);
    }
    M.AddBlob(Owned.release()); // and back into the manager's care
    EXPECT_EQ(M.Count(), 1);
    // a stream destroyed by its owner leaves the list itself
    TOrvanBlobManager N(nullptr);
    // Here the stream stays registered while a smart pointer destroys it. Its destructor has to
    // take it off the list, or the manager would keep a dangling pointer.
    std::unique_ptr<TOrvanBlobStream> C(new TPlainBlob(&N, "c"));
    EXPECT_EQ(N.Count(), 1);
    C.reset();
    EXPECT_EQ(N.Count(), 0);
}

// Streams are numbered in order of creation, Memo 0 and Pic 1. For index 2, Items answers with
// null while GetBlob throws. For an unknown name the exception text carries the code as " #0",
// whereas the session keeps the bare message.
TEST(BlobManager, LookupsAreCaseInsensitiveAndUnknownNamesAreNotABlob) {
    TStmtFixture F;
    TOrvanBlobManager& M = F.SQL.BlobManager();
    auto* Memo = M.NewBlob<TPlainBlob>("Memo");
    auto* Pic = M.NewBlob<TPlainBlob>("Pic");
    EXPECT_EQ(M.BlobByName("MEMO"), Memo);
    EXPECT_EQ(M.BlobByName("pic"), Pic);
    EXPECT_EQ(M.GetBlob(1), Pic);
    EXPECT_EQ(M.Items(0), Memo);
    EXPECT_EQ(M.Items(2), nullptr);
    EXPECT_EQ(MessageOf([&] { M.BlobByName("id"); }), "Field \"id\" is not a blob #0");
    EXPECT_EQ(F.Session.LastError(), "Field \"id\" is not a blob");
    EXPECT_THROW(M.GetBlob(2), EListError);
}

TEST(BlobManager, FieldNoAndFieldExtTypeComeFromTheStatementsColumns) {
    TStmtFixture F;
    TMemResult R;
    R.Columns = {{"id", ntInteger, 4}, {"Text", ntWideMemo, 0}};
    R.Rows = {{Variant(1), Variant("x")}};
    F.SQL.Results["q"] = R;
    ASSERT_TRUE(F.SQL.PrepareOpen("q"));
    // Preparing created this stream, because the column has a blob type. It is found as "text"
    // although the column is called "Text".
    TOrvanBlobStream* S = F.SQL.BlobManager().BlobByName("text");
    EXPECT_EQ(S->FieldNo(), 1);
    EXPECT_EQ(S->FieldExtType(), 628);
    // Registered with the manager, but no column bears its name, so both answers are -1. It is
    // declared after the fixture and is destroyed first, while its manager still exists.
    TPlainBlob Stray(&F.SQL.BlobManager(), "nothing");
    EXPECT_EQ(Stray.FieldNo(), -1);
    EXPECT_EQ(Stray.FieldExtType(), -1);
    TPlainBlob Lone(nullptr, "text");
    EXPECT_EQ(Lone.FieldNo(), -1);
    EXPECT_EQ(Lone.FieldExtType(), -1);
}

// ---------------------------------------------------------------------------------------------
// Whole values between columns and streams

namespace {

// Supplies a result with one row of values and one row of NULLs, so a test can move from a filled
// blob to an empty one with a single Next.
struct BlobTransfer : ::testing::Test {
    TStmtFixture F;
    void SetUp() override {
        TMemResult R;
        R.Columns = {{"id", ntInteger, 4}, {"data", ntBlob, 0}, {"text", ntWideMemo, 0}};
        R.Rows = {{Variant(1), Variant::FromBytes(TBytes{1, 2, 3}), Variant("caf\xc3\xa9")},
                  {Variant(2), Null(), Null()}};
        F.SQL.Results["select * from b"] = R;
    }
};

} // namespace

TEST_F(BlobTransfer, StreamToBlobCopiesTheWholeSourceFromItsBeginningAndClearsTheNullIndicator) {
    ASSERT_TRUE(F.SQL.OpenWrite("select * from b", {}));
    ASSERT_TRUE(F.SQL.Next()); // the row whose blob is NULL
    ASSERT_TRUE(F.SQL.IsFieldNull(Variant("data")));
    TMemoryStream Src;
    Src.WriteBuffer("0123456789", 10);
    // A position in the middle proves that the copy rewinds the source: ten bytes must arrive, not
    // the six that follow position 4.
    Src.SetPosition(4);
    F.SQL.StreamToBlob(Variant("DATA"), &Src);
    EXPECT_EQ(Src.Position(), 10);
    EXPECT_FALSE(F.SQL.IsFieldNull(Variant("data")));
    EXPECT_TRUE(F.SQL.IsFieldDirty(Variant("data")));
    EXPECT_EQ(F.SQL.GetFieldValue(Variant(1)).AsBytes(),
              TBytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    // a source positioned past its end is still copied from its beginning
    Src.SetPosition(25);
    F.SQL.StreamToBlob(Variant("data"), &Src);
    EXPECT_EQ(F.SQL.BlobManager().BlobByName("data")->BlobSize(), 10);
}

TEST_F(BlobTransfer, StreamToBlobOfWideTextStoresUtf8) {
    ASSERT_TRUE(F.SQL.OpenWrite("select * from b", {}));
    const std::u16string Text = u"\u00e9t\u00e9";
    TMemoryStream Src;
    Src.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size() * 2));
    F.SQL.StreamToBlob(Variant("text"), &Src);
    TOrvanBlobStream* S = F.SQL.BlobManager().BlobByName("text");
    EXPECT_EQ(Held(*S), "\xc3\xa9t\xc3\xa9");
    // Three units came in as 6 bytes, and 6 is reported, although the UTF-8 held is 2 + 1 + 2 = 5
    // bytes.
    EXPECT_EQ(S->GetBlobSize(), 6);
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("text")).AsString(), "\xc3\xa9t\xc3\xa9");
}

TEST_F(BlobTransfer, WideTextFromASourceThatDeliversOddPiecesIsStoredUnchanged) {
    // A source that hands out at most three bytes per read, as a pipe or socket may.
    class TTrickle : public TMemoryStream {
    public:
        // The text is 6 units, or 12 bytes, and arrives in four pieces of three. The first and
        // third pieces end inside a unit, and the second ends between the surrogate halves, so the
        // copy must carry leftovers over in both situations.
        std::int64_t Read(void* Buffer, std::int64_t Count) override {
            return TMemoryStream::Read(Buffer, std::min<std::int64_t>(Count, 3));
        }
    };
    ASSERT_TRUE(F.SQL.OpenWrite("select * from b", {}));
    const std::u16string Text = u"a\u00e9\U0001F600z\u20ac";
    TTrickle Src;
    Src.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size() * 2));
    F.SQL.StreamToBlob(Variant("text"), &Src);
    EXPECT_EQ(Held(*F.SQL.BlobManager().BlobByName("text")), "a\xc3\xa9\xf0\x9f\x98\x80z\xe2\x82\xac");
}

TEST_F(BlobTransfer, BlobToStreamLeavesAMemoryStreamExactlyTheBlobsSizeAtPositionZero) {
    ASSERT_TRUE(F.SQL.OpenRead("select * from b", {})); // works on a read-only cursor
    TMemoryStream Dest;
    // Ten old bytes against a blob of three: the destination must shrink, or seven of them would
    // trail the value.
    Dest.WriteBuffer("XXXXXXXXXX", 10);
    Dest.SetPosition(0);
    F.SQL.BlobToStream(Variant("data"), &Dest);
    EXPECT_EQ(Dest.Size(), 3);
    EXPECT_EQ(Dest.Position(), 0);
    EXPECT_EQ(std::memcmp(Dest.Memory(), "\1\2\3", 3), 0);
    // wide text comes out as UTF-16, the size counted in UTF-16 bytes
    TMemoryStream W;
    F.SQL.BlobToStream(Variant("text"), &W);
    ASSERT_EQ(W.Size(), 8);
    std::u16string Got(4, u'\0');
    std::memcpy(Got.data(), W.Memory(), 8);
    EXPECT_EQ(Got, u"caf\u00e9");
}

TEST_F(BlobTransfer, ValuesLargerThanOneCopyChunkMoveWhole) {
    ASSERT_TRUE(F.SQL.OpenWrite("select * from b", {}));
    TBytes Big(2 * 1048576 + 12345);
    // The second term shifts the pattern, so blocks do not look alike. Byte 0 is 0, but byte
    // 1048576 is 81 (4177 modulo 256), so a repeated or swapped chunk would make the final
    // comparison fail.
    for (std::size_t I = 0; I < Big.size(); ++I)
        Big[I] = static_cast<std::uint8_t>(I * 7 + I / 251);
    TBytesStream Src(Big);
    F.SQL.StreamToBlob(Variant("data"), &Src);
    TBytesStream Dest;
    F.SQL.BlobToStream(Variant("data"), &Dest);
    EXPECT_EQ(Dest.Bytes(), Big);
}

// Most calls here are wrong in more than one way, and the message shows which check came first.
// BlobToStream has no read-only check, and a column given by number or in other case is reported
// under its own name.
TEST_F(BlobTransfer, TransfersCheckReadOnlyThenTheStreamThenTheColumnThenItsKind) {
    ASSERT_TRUE(F.SQL.OpenRead("select * from b", {}));
    TMemoryStream M;
    EXPECT_EQ(MessageOf([&] { F.SQL.StreamToBlob(Variant("nope"), nullptr); }), "The cursor is read-only #0");
    ASSERT_TRUE(F.SQL.OpenWrite("select * from b", {}));
    EXPECT_EQ(MessageOf([&] { F.SQL.StreamToBlob(Variant("nope"), nullptr); }),
              "Not a valid stream parameter #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.StreamToBlob(Variant("nope"), &M); }), "Field \"nope\" not found #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.StreamToBlob(Variant("id"), &M); }), "Field \"id\" is not a blob #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.StreamToBlob(Variant(0), &M); }), "Field \"id\" is not a blob #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.BlobToStream(Variant(7), nullptr); }), "Not a valid stream parameter #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.BlobToStream(Variant(7), &M); }), "Field \"7\" not found #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.BlobToStream(Variant("ID"), &M); }), "Field \"id\" is not a blob #0");
}

TEST_F(BlobTransfer, MovingToAnotherRowEmptiesTheStreamsSoTheNewRowsValueIsRead) {
    ASSERT_TRUE(F.SQL.OpenWrite("select * from b", {}));
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("data")).AsBytes(), (TBytes{1, 2, 3}));
    TMemoryStream M;
    M.WriteBuffer("zz", 2);
    F.SQL.StreamToBlob(Variant("data"), &M);
    // Taken after the first read, which had to load the stored bytes. From here on the stream is
    // dirty and must answer from its own buffer.
    const int Loads = F.SQL.LoadCalls;
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("data")).AsBytes(), (TBytes{'z', 'z'}));
    EXPECT_EQ(F.SQL.LoadCalls, Loads); // a written value is never replaced by the stored one
    ASSERT_TRUE(F.SQL.Next());
    EXPECT_FALSE(F.SQL.BlobManager().BlobByName("data")->IsDirty());
    EXPECT_TRUE(F.SQL.GetFieldValue(Variant("data")).IsNull());
}
