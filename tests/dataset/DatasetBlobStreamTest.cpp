// Dataset blob streams over the statement test driver: the per-record cache of complete values
// (counted in the driver's loads and row reads), null values, partial reads, writing in an edit, and
// the errors of the wrong state, a read-only field, a filter and a field that is not a blob.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "DsMemDriver.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"

namespace dstest {
namespace {

using orvan::TBlobField;
using orvan::TBytes;

// Runs dataset blob streams over a driver that counts its blob loads and row reads, so a test can
// tell a value served from the record's cache from one fetched through the statement. Tests open a
// stream for a field and a mode, read or write it, and compare the counters from before and after.
// Writing needs Edit first, and the stream has to go out of scope before the field is checked.
// Post then moves the value into the driver's rows, where the tests look at it.
Variant Null() { return Variant::Null(); }

// Opens two rows made for opposite cases: the first has a 10-byte note and a NULL picture, the
// second a 5000-byte note and a 3-byte picture.
struct TBlobFixture : TDsFixture {
    TBlobFixture() {
        TMemResult R;
        R.Columns = {{"ID", orvan::ntInteger, 4}, {"NOTE", orvan::ntMemo, 0}, {"PIC", orvan::ntBlob, 0}};
        R.Rows = {{Variant(1), Variant("first note"), Null()},
                  {Variant(2), Variant(std::string(5000, 'n')), Variant::FromBytes(TBytes{1, 2, 3})}};
        Query("select id, note, pic from t", R);
        // Write access is granted before Open, as some tests go on to Edit.
        DS.SetReadOnly(false);
        DS.Open();
    }
    TBlobField* Note() { return static_cast<TBlobField*>(DS.FieldByName("NOTE")); }
    TBlobField* Pic() { return static_cast<TBlobField*>(DS.FieldByName("PIC")); }
    int Loads() { return DS.Sql().LoadCalls; }
    // Chunk must not exceed the 64 bytes of Buf. Reading goes on until nothing more comes, so the
    // value is gathered to its end, which is what lets a cache entry be made.
    std::string ReadAll(orvan::TField* Field, int Chunk = 7) {
        auto S = DS.CreateBlobStream(Field, orvan::bmRead);
        std::string Out;
        char Buf[64];
        for (;;) {
            const auto N = S->Read(Buf, Chunk);
            if (N <= 0) break;
            Out.append(Buf, static_cast<std::size_t>(N));
        }
        return Out;
    }
};

TEST(DatasetBlobStream, AValueReadWholeIsServedAgainFromTheRecordBuffer) {
    TBlobFixture F;
    EXPECT_EQ(F.ReadAll(F.Note()), "first note");
    // Taken after the first full read, so any later rise would come from the repeated reads.
    const int Loads = F.Loads(), Rows = F.DS.Sql().RowsRead;
    EXPECT_EQ(F.ReadAll(F.Note(), 3), "first note");
    EXPECT_EQ(F.Note()->AsString(), "first note");
    EXPECT_EQ(F.Loads(), Loads) << "no read from the statement's blob stream";
    EXPECT_EQ(F.DS.Sql().RowsRead, Rows) << "no statement move";
    auto S = F.DS.CreateBlobStream(F.Note(), orvan::bmRead);
    // The cast relies on CreateBlobStream handing out this class behind the general stream type it
    // returns.
    EXPECT_TRUE(static_cast<orvan::TOrvanDatasetBlobStream*>(S.get())->Cached());
    EXPECT_EQ(S->Size(), 10);
    char Buf[4];
    EXPECT_EQ(S->Seek(0, orvan::soEnd), 10);
    EXPECT_EQ(S->Read(Buf, 4), 0) << "at the end";
    // Seeking beyond the 10 bytes is allowed and answers the position asked for; the read after it
    // simply finds nothing.
    EXPECT_EQ(S->Seek(20, orvan::soBeginning), 20);
    EXPECT_EQ(S->Read(Buf, 4), 0) << "past the end";

    // The next row has its own value, read from the statement again.
    F.DS.Next();
    EXPECT_EQ(F.ReadAll(F.Note(), 64), std::string(5000, 'n'));
    EXPECT_GT(F.Loads(), Loads);
}

TEST(DatasetBlobStream, APartialReadLeavesNoEntryAndCacheOffReadsEveryTime) {
    TBlobFixture F;
    {
        auto S = F.DS.CreateBlobStream(F.Note(), orvan::bmRead);
        char Buf[3];
        // Takes 3 of the 10 bytes and then drops the stream, so the value was not seen whole.
        EXPECT_EQ(S->Read(Buf, 3), 3);
    }
    int Loads = F.Loads();
    EXPECT_EQ(F.ReadAll(F.Note()), "first note");
    EXPECT_GT(F.Loads(), Loads) << "the first part alone made no entry";

    // A seek away while gathering: the entry could not hold the value in order, so none is made.
    F.DS.Next();
    {
        auto S = F.DS.CreateBlobStream(F.Note(), orvan::bmRead);
        char Buf[100];
        EXPECT_EQ(S->Read(Buf, 10), 10);
        // Jumps from byte 10 to 4000. Reading on to the end still leaves a gap of 3990 bytes in
        // what was gathered.
        S->Seek(4000, orvan::soBeginning);
        while (S->Read(Buf, 100) > 0) {
        }
        EXPECT_FALSE(static_cast<orvan::TOrvanDatasetBlobStream*>(S.get())->Cached());
    }
    Loads = F.Loads();
    EXPECT_EQ(F.ReadAll(F.Note(), 64), std::string(5000, 'n'));
    EXPECT_GT(F.Loads(), Loads);

    // Cache off: every read goes to the statement's blob stream and no entry is kept.
    F.DS.SetCacheBlobs(false);
    F.DS.First();
    // Two rounds, because an entry wrongly left by the first would show up in the second.
    for (int I = 0; I < 2; ++I) {
        EXPECT_EQ(F.ReadAll(F.Note()), "first note");
        EXPECT_EQ(F.DS.CachedBlob(F.DS.ActiveBuffer(), 0), nullptr);
        auto S = F.DS.CreateBlobStream(F.Note(), orvan::bmRead);
        EXPECT_FALSE(static_cast<orvan::TOrvanDatasetBlobStream*>(S.get())->Cached());
    }
}

// The record already knows that the field is NULL, so size and reads are answered without a load
// or a row move, with the cache on or off.
TEST(DatasetBlobStream, ANullValueIsEmptyWithoutTouchingTheStatement) {
    TBlobFixture F;
    const int Loads = F.Loads(), Rows = F.DS.Sql().RowsRead;
    auto S = F.DS.CreateBlobStream(F.Pic(), orvan::bmRead);
    char Buf[4];
    EXPECT_EQ(S->Size(), 0);
    EXPECT_EQ(S->Read(Buf, 4), 0);
    EXPECT_EQ(F.Loads(), Loads);
    EXPECT_EQ(F.DS.Sql().RowsRead, Rows);
    F.DS.SetCacheBlobs(false);
    auto U = F.DS.CreateBlobStream(F.Pic(), orvan::bmRead);
    EXPECT_EQ(U->Seek(0, orvan::soEnd), 0);
}

TEST(DatasetBlobStream, WritingNeedsAnEditAndAWritableFieldAndNoFilter) {
    TBlobFixture F;
    EXPECT_THROW(F.DS.CreateBlobStream(F.Note(), orvan::bmWrite), orvan::EDatabaseError);
    try {
        F.DS.CreateBlobStream(F.Note(), orvan::bmReadWrite);
    } catch (const orvan::EDatabaseError& E) {
        EXPECT_EQ(E.Message(), orvan::SNotEditing);
    }
    // Without the edit, the missing edit state would be refused first and the read-only field
    // would not be reached.
    F.DS.Edit();
    F.Note()->SetReadOnly(true);
    try {
        F.DS.CreateBlobStream(F.Note(), orvan::bmWrite);
        ADD_FAILURE() << "a read-only field took a write stream";
    } catch (const orvan::EDatabaseError& E) {
        EXPECT_EQ(E.Message(), "Field 'NOTE' cannot be modified");
    }
    F.Note()->SetReadOnly(false);
    // Leaves the edit so that the filter part starts from browsing.
    F.DS.Cancel();

    std::string FilterError;
    // The error is caught inside the callback and kept in a variable, so filtering goes on and the
    // row is accepted.
    F.DS.SetOnFilterRecord([&](orvan::TDataSet*, bool& Accept) {
        Accept = true;
        try {
            F.DS.CreateBlobStream(F.Note(), orvan::bmRead);
        } catch (const orvan::EDatabaseError& E) {
            FilterError = E.Message();
        }
    });
    F.DS.SetFiltered(true);
    // Moving makes the dataset run the filter, and with it the stream request inside.
    F.DS.First();
    EXPECT_EQ(FilterError, "Cannot access field 'NOTE' in a filter");
    F.DS.SetFiltered(false);
    // Fails with EInvalidCast, unlike the refusals above, since ID is an integer field and has no
    // blob to open.
    EXPECT_THROW(F.DS.CreateBlobStream(F.DS.FieldByName("ID"), orvan::bmRead), orvan::EInvalidCast);
    EXPECT_EQ(F.DS.State(), orvan::dsBrowse) << "the dataset stays usable";
}

TEST(DatasetBlobStream, WritingInAnEditMarksTheFieldAndPostsTheValue) {
    TBlobFixture F;
    int FieldChanges = 0;
    // Listens as a bound control would and counts the changes reported for a single field.
    struct TLink : orvan::TDataLink {
        int* Count;
        explicit TLink(int* C) : Count(C) {}
        void RecordChanged(orvan::TField* Field) override {
            if (Field) ++*Count; // a field's change; nullptr is the whole record
        }
    } Link(&FieldChanges);
    orvan::TDataSource Source(nullptr);
    Source.SetDataSet(&F.DS);
    Link.SetDataSource(&Source);

    F.DS.Edit();
    { auto RW = F.DS.CreateBlobStream(F.Note(), orvan::bmReadWrite); }
    EXPECT_FALSE(F.Note()->Modified()) << "a read-write stream that wrote nothing changes nothing";
    EXPECT_EQ(FieldChanges, 0);
    { auto W = F.DS.CreateBlobStream(F.Note(), orvan::bmWrite); }
    EXPECT_TRUE(F.Note()->Modified());
    // Opening for writing and closing without a byte written is itself a change: the old note is
    // gone and one notification is sent.
    EXPECT_TRUE(F.Note()->IsNull()) << "a write stream empties the value";
    EXPECT_EQ(FieldChanges, 1);

    // 2 MB in chunks, then read back in other chunks from the statement's blob stream.
    std::string Value(2 << 20, '\0');
    // The letters repeat every 26 bytes, and 65536 leaves a remainder of 16 when divided by 26.
    // Neighbouring chunks thus start on different letters, and a swapped pair would be noticed.
    for (std::size_t I = 0; I < Value.size(); ++I) Value[I] = static_cast<char>('a' + I * 7 % 26);
    {
        auto W = F.DS.CreateBlobStream(F.Pic(), orvan::bmWrite);
        // 2 << 20 is 2097152 bytes, exactly 32 chunks of 65536, so the fixed chunk size does not
        // run past the end.
        for (std::size_t At = 0; At < Value.size(); At += 65536)
            ASSERT_EQ(W->Write(Value.data() + At, 65536), 65536);
    }
    EXPECT_FALSE(F.Pic()->IsNull()) << "written bytes make the field not null";
    const int Rows = F.DS.Sql().RowsRead;
    {
        auto R = F.DS.CreateBlobStream(F.Pic(), orvan::bmRead);
        EXPECT_FALSE(static_cast<orvan::TOrvanDatasetBlobStream*>(R.get())->Cached());
        std::string Back(Value.size(), '\0');
        std::size_t Got = 0;
        while (Got < Back.size()) {
            // Asks for 100000 bytes even when fewer are left and relies on the stream to return no
            // more than remain; after 2000000 bytes that is 97152.
            const auto N = R->Read(Back.data() + Got, 100000);
            ASSERT_GT(N, 0);
            Got += static_cast<std::size_t>(N);
        }
        EXPECT_TRUE(Back == Value);
    }
    EXPECT_EQ(F.DS.Sql().RowsRead, Rows) << "the written value is read without moving the statement";
    F.DS.Post();
    EXPECT_FALSE(F.Pic()->Modified());
    // Looks into the driver's own first row, so this is what Post stored and not what the dataset
    // remembers.
    const TBytes Stored = F.DS.Sql().Result()->Rows[0][2].AsBytes();
    EXPECT_EQ(Stored.size(), Value.size());
    EXPECT_TRUE(std::memcmp(Stored.data(), Value.data(), Value.size()) == 0);
    EXPECT_TRUE(F.DS.Sql().Result()->Rows[0][1].IsNull()) << "the emptied note is stored as NULL";
    // Detached by hand while both objects still exist; Source was declared later and is destroyed
    // before Link.
    Link.SetDataSource(nullptr);
}

// A memo's text passes through the session's translation hook on the way in: what is stored is the
// text that was written, byte for byte, however it was cut into writes.
TEST(DatasetBlobStream, TextWrittenToAMemoIsStoredAsWritten) {
    // The long value is 70000 + 2 + 4 = 70006 bytes, written as 17 chunks of 4096 and a last one
    // of 374; the short one fits a single write.
    for (const std::string Value : {std::string("short"), std::string(70000, 'q') + "\xC3\xA9 end"}) {
        SCOPED_TRACE(Value.size());
        TBlobFixture F;
        // The test means something only while the field has translation switched on, so this is
        // checked first.
        ASSERT_TRUE(F.Note()->Transliterate());
        F.DS.Edit();
        {
            auto W = F.DS.CreateBlobStream(F.Note(), orvan::bmWrite);
            for (std::size_t At = 0; At < Value.size(); At += 4096) {
                const auto N = static_cast<std::int64_t>(std::min<std::size_t>(4096, Value.size() - At));
                ASSERT_EQ(W->Write(Value.data() + At, N), N);
            }
        }
        // Read while the edit is still open, so the field must already give the new text before
        // Post.
        EXPECT_EQ(F.Note()->AsString(), Value);
        F.DS.Post();
        const TBytes Stored = F.DS.Sql().Result()->Rows[0][1].AsBytes();
        EXPECT_TRUE(std::string(Stored.begin(), Stored.end()) == Value);
    }
}

} // namespace
} // namespace dstest
