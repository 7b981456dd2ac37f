// Streams: seeking and short reads on memory streams, buffered transfers that must raise on a short
// count, copying, and file streams with their open failures and share locks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/support/TempDir.h"

using namespace orvan;
using orvan::test::TTempDir;

TEST(MemoryStream, SeekClampsAtTheStartAndReadsShortAtTheEnd) {
    TMemoryStream M;
    M.WriteBuffer("abcdef", 6);
    EXPECT_EQ(M.Position(), 6);
    // From the end at 6, two back is 4. Ten back from there would be -6, which is held at 0.
    EXPECT_EQ(M.Seek(-2, soEnd), 4);
    EXPECT_EQ(M.Seek(-10, soCurrent), 0);
    EXPECT_EQ(M.Seek(3, soBeginning), 3);
    char Buf[8] = {};
    EXPECT_EQ(M.Read(Buf, 8), 3); // only what is left
    // The buffer was filled with zeros, so the byte after the three that were read ends the
    // string.
    EXPECT_STREQ(Buf, "def");
    EXPECT_EQ(M.Read(Buf, 8), 0);
    EXPECT_EQ(M.Read(Buf, -1), 0);
    M.SetPosition(1);
    // Five bytes are left after position 1, one fewer than asked for. Read would return the short
    // count, but ReadBuffer must raise.
    EXPECT_THROW(M.ReadBuffer(Buf, 6), EReadError);
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
    TMemoryStream M;
    // The position may lie beyond the end of an empty stream. The write then puts its byte at
    // index 4, which makes the size 5.
    M.SetPosition(4);
    M.WriteBuffer("x", 1);
    ASSERT_EQ(M.Size(), 5);
    EXPECT_EQ(std::memcmp(M.Memory(), "\0\0\0\0x", 5), 0);
    M.SetSize(2);
    EXPECT_EQ(M.Position(), 2); // the position follows a truncation
    M.Clear();
    EXPECT_EQ(M.Size(), 0);
    EXPECT_EQ(M.Memory(), nullptr);
}

namespace {
// A stream that hands out at most 3 bytes per Read and refuses writes after a limit, like a pipe.
class TTrickleStream : public TMemoryStream {
public:
    // The limit is a position in the stream and not an amount per call. The default is far beyond
    // what these tests write.
    std::int64_t WriteLimit = 1 << 30;
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        return TMemoryStream::Read(Buffer, std::min<std::int64_t>(Count, 3));
    }
    std::int64_t Write(const void* Buffer, std::int64_t Count) override {
        // With a limit of 4 and ten bytes to write from position 0, the first call takes 4. At
        // position 4 nothing is left, so the result is 0, which WriteBuffer has to report as an
        // error.
        const std::int64_t N = std::min(Count, WriteLimit - Position());
        return N <= 0 ? 0 : TMemoryStream::Write(Buffer, N);
    }
};
} // namespace

TEST(Stream, BufferedTransfersCompletePiecewiseOrRaise) {
    TTrickleStream T;
    T.WriteBuffer("0123456789", 10);
    T.SetPosition(0);
    char Buf[11] = {};
    T.ReadBuffer(Buf, 10); // ten bytes in four reads
    EXPECT_STREQ(Buf, "0123456789");
    TTrickleStream Full;
    Full.WriteLimit = 4;
    try {
        Full.WriteBuffer("0123456789", 10);
        FAIL() << "no exception";
    } catch (const EWriteError& E) {
        EXPECT_STREQ(E.what(), "Stream write error");
    }
}

TEST(Stream, CopyFromZeroCopiesEverythingFromTheStart) {
    TStringStream Src("hello world");
    Src.SetPosition(6);
    TMemoryStream Dst;
    // A count of 0 stands for the whole source, so all 11 bytes are copied although the source was
    // at position 6. Any other count starts at the current position, as the next copy shows.
    EXPECT_EQ(Dst.CopyFrom(Src, 0), 11);
    EXPECT_EQ(String(reinterpret_cast<const char*>(Dst.Memory()), 11), "hello world");
    Src.SetPosition(6);
    TStringStream Part;
    EXPECT_EQ(Part.CopyFrom(Src, 5), 5);
    EXPECT_EQ(Part.DataString(), "world");
    Src.SetPosition(6);
    EXPECT_THROW(Part.CopyFrom(Src, 6), EReadError); // one byte more than there is
    EXPECT_THROW(Part.CopyFrom(nullptr, 1), EStreamError);
}

TEST(Stream, CopyFromCrossesItsBufferSize) {
    TMemoryStream Src;
    // The size is meant to need more than one pass through the copy buffer. The pattern repeats
    // only every 256 bytes, so most shifted or swapped pieces would show up in the comparison.
    TBytes Data(200000);
    for (std::size_t I = 0; I < Data.size(); ++I)
        Data[I] = static_cast<std::uint8_t>(I * 7);
    Src.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    TBytesStream Dst;
    Dst.CopyFrom(Src, 0);
    EXPECT_EQ(Dst.Bytes(), Data);
}

TEST(FileStream, CreateWriteReopenRead) {
    TTempDir Dir;
    const String Name = Dir.File("data.bin");
    {
        // The inner block closes the file before it is opened again for reading. SetSize cuts the
        // six bytes down to "abcd".
        TFileStream F(Name, fmCreate);
        F.WriteBuffer("abcdef", 6);
        F.SetSize(4);
    }
    TFileStream F(Name, fmOpenRead);
    EXPECT_EQ(F.Size(), 4);
    char Buf[8] = {};
    EXPECT_EQ(F.Read(Buf, 8), 4);
    EXPECT_STREQ(Buf, "abcd");
    EXPECT_EQ(F.Seek(-1, soEnd), 3);
    EXPECT_EQ(F.Write("x", 1), 0); // opened for reading only
    TMemoryStream M;
    M.LoadFromFile(Name);
    EXPECT_EQ(M.Size(), 4);
    M.SaveToFile(Dir.File("copy.bin"));
    EXPECT_EQ(TFileStream(Dir.File("copy.bin"), fmOpenRead).Size(), 4);
}

TEST(FileStream, OpenFailuresCarryTheOperatingSystemMessage) {
    TTempDir Dir;
    const String Missing = Dir.File("missing.db");
    try {
        TFileStream F(Missing, fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& E) {
        // The part after the file name is the system's own text for a missing file.
        EXPECT_EQ(String(E.what()), "Cannot open file \"" + Missing + "\". No such file or directory");
    }
    const String InMissingDir = Dir.File("no/such/dir.db");
    try {
        // Creating a file does not create the directories above it, so this fails too, but with
        // the exception type for creation.
        TFileStream F(InMissingDir, fmCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& E) {
        EXPECT_EQ(String(E.what()), "Cannot create file \"" + InMissingDir + "\". No such file or directory");
    }
    EXPECT_THROW(TFileStream(Dir.Path(), fmOpenRead), EFOpenError); // a directory is not a file
}

TEST(FileStream, ShareExclusiveKeepsOtherOpenersOut) {
    TTempDir Dir;
    const String Name = Dir.File("locked.db");
    {
        // The four bytes let the size check at the end tell whether a refused create has emptied
        // the file.
        TFileStream Create(Name, fmCreate);
        Create.WriteBuffer("keep", 4);
    }
    {
        TFileStream Owner(Name, fmOpenReadWrite | fmShareExclusive);
        EXPECT_THROW(TFileStream(Name, fmOpenRead | fmShareDenyWrite), EFOpenError);
        // The lock has to be refused before the file is truncated; otherwise the owner's data
        // would be lost even though the create fails.
        EXPECT_THROW(TFileStream(Name, fmCreate | fmShareExclusive), EFCreateError);
        EXPECT_NO_THROW(TFileStream(Name, fmOpenRead | fmShareDenyNone)); // asks for no lock
    }
    {
        // Readers that deny writing share the file with each other.
        TFileStream R1(Name, fmOpenRead | fmShareDenyWrite);
        EXPECT_NO_THROW(TFileStream(Name, fmOpenRead | fmShareDenyWrite));
        // Sharing works only between readers: while R1 is open, an opener that wants the file for
        // itself is refused.
        EXPECT_THROW(TFileStream(Name, fmOpenReadWrite | fmShareExclusive), EFOpenError);
    }
    EXPECT_EQ(TFileStream(Name, fmOpenRead).Size(), 4); // the refused create did not truncate
    EXPECT_NO_THROW(TFileStream(Name, fmOpenReadWrite | fmShareExclusive)); // released on destruction
}
