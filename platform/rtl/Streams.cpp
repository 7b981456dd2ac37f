// Streams: the TStream algorithms (buffered transfers, copying) and the memory and file streams.
#include "platform/rtl/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Library.h"

namespace orvan {

// --- TStream ------------------------------------------------------------------------------------------

std::int64_t TStream::GetSize() {
    // On a handle that cannot seek, Seek answers -1 and so does this method. Callers such as
    // CopyFrom and SetSize treat that as nothing to transfer.
    const std::int64_t Pos = Seek(0, soCurrent);
    const std::int64_t End = Seek(0, soEnd);
    Seek(Pos, soBeginning);
    return End;
}

void TStream::SetSize(std::int64_t NewSize) {
    (void)NewSize;
    throw EStreamError(ClassName() + " cannot change its size");
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
    if (Count <= 0) return;
    // Read may answer fewer bytes than asked before the end (pipes, blob streams in pieces), so keep
    // reading until the count is complete or the stream has no more.
    auto* P = static_cast<std::uint8_t*>(Buffer);
    std::int64_t Done = 0;
    while (Done < Count) {
        const std::int64_t N = Read(P + Done, Count - Done);
        // THandleStream::Read answers 0 for a failed call as well, so an error and the end of the
        // stream both leave the loop here and end in the same EReadError.
        if (N <= 0) break;
        Done += N;
    }
    if (Done != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
    if (Count <= 0) return;
    const auto* P = static_cast<const std::uint8_t*>(Buffer);
    std::int64_t Done = 0;
    while (Done < Count) {
        // A handle may accept only part of the data, so the rest is offered again: if 60 of 100
        // bytes go out, the next call gets the last 40.
        const std::int64_t N = Write(P + Done, Count - Done);
        if (N <= 0) break;
        Done += N;
    }
    if (Done != Count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    // Besides a negative argument, this catches a source without a known size, whose Size() is -1.
    if (Count < 0) return 0;
    // Count runs down to zero in the loop, so the answer is kept first.
    const std::int64_t Result = Count;
    constexpr std::int64_t BufSize = 64 * 1024;
    // Small copies allocate only what they need. A copy of 150000 bytes moves in rounds of 65536,
    // 65536 and 18928.
    std::vector<std::uint8_t> Buf(static_cast<std::size_t>(std::min(Count, BufSize)));
    while (Count > 0) {
        const std::int64_t N = std::min(Count, BufSize);
        // A short source raises here, and the rounds already written stay in this stream.
        Source.ReadBuffer(Buf.data(), N);
        WriteBuffer(Buf.data(), N);
        Count -= N;
    }
    return Result;
}

std::int64_t TStream::CopyFrom(TStream* Source, std::int64_t Count) {
    if (!Source) throw EStreamError("Invalid stream");
    return CopyFrom(*Source, Count);
}

// --- TMemoryStream ---------------------------------------------------------------------------------------

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
    const std::int64_t Size = GetSize();
    // Leaving when the position is at or past the end keeps Size - FPosition positive below. With
    // 10 bytes and position 8, a request for 5 gets 2.
    if (Count <= 0 || FPosition >= Size) return 0;
    const std::int64_t N = std::min(Count, Size - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(N));
    FPosition += N;
    return N;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0) return 0;
    // Tested by subtraction because the sum itself could overflow. The 0 makes WriteBuffer raise
    // EWriteError.
    if (FPosition > std::numeric_limits<std::int64_t>::max() - Count) return 0;
    const std::int64_t End = FPosition + Count;
    // Only a write that reaches past the end resizes; one inside the content overwrites bytes and
    // leaves the size alone.
    if (End > GetSize()) {
        try {
            FData.resize(static_cast<std::size_t>(End)); // a gap after a seek past the end is zero-filled
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory("Out of memory while expanding memory stream");
        } catch (const std::length_error&) {
            throw EOutOfMemory("Out of memory while expanding memory stream");
        }
    }
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
    FPosition = End;
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::int64_t Base = 0;
    switch (Origin) {
    case soBeginning:
        Base = 0;
        break;
    case soCurrent:
        Base = FPosition;
        break;
    case soEnd:
        // A negative Offset counts back from the end: with 10 bytes, -4 gives position 6.
        Base = GetSize();
        break;
    }
    std::int64_t NewPos = Base + Offset;
    if (NewPos < 0) NewPos = 0; // the position never goes before the start
    FPosition = NewPos;
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
    // LoadFromStream can pass -1 for a source that has no size; it then ends up empty.
    if (NewSize < 0) NewSize = 0;
    try {
        FData.resize(static_cast<std::size_t>(NewSize));
    } catch (const std::exception&) {
        throw EOutOfMemory("Out of memory while expanding memory stream");
    }
    // Growing leaves the position alone, while shrinking pulls it back to the new end.
    if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
    FData.clear();
    // clear() alone keeps the allocated block; this asks the vector to give it back.
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
    Stream.SetPosition(0);
    const std::int64_t Count = Stream.Size();
    // ReadBuffer writes straight into FData, so the room must exist first. The old content is
    // already replaced if the read then fails.
    SetSize(Count);
    if (Count > 0) Stream.ReadBuffer(FData.data(), Count);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const String& FileName) {
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(Stream);
}

void TMemoryStream::SaveToStream(TStream& Stream) const {
    if (!FData.empty()) Stream.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const String& FileName) const {
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream);
}

TBytesStream::TBytesStream(TBytes Bytes) {
    FData = std::move(Bytes);
}

TStringStream::TStringStream(const String& Data) {
    FData.assign(Data.begin(), Data.end());
}

String TStringStream::DataString() const {
    return String(FData.begin(), FData.end());
}

String TStringStream::ReadString(std::int64_t Count) {
    // With 10 bytes, position 7 and Count 5 this gives 3. A position past the end makes the
    // difference negative, which the clamp turns into an empty result.
    const std::int64_t N = std::max<std::int64_t>(0, std::min(Count, GetSize() - FPosition));
    String R(static_cast<std::size_t>(N), '\0');
    if (N > 0) Read(R.data(), N);
    return R;
}

// --- THandleStream / TFileStream ------------------------------------------------------------------------

std::int64_t THandleStream::Read(void* Buffer, std::int64_t Count) {
    if (Count <= 0) return 0;
    ssize_t N;
    // A signal can interrupt the call before any byte moves, which is no real error, so it is
    // repeated. One call asks for at most 1 << 30 bytes; ReadBuffer loops over larger requests.
    do {
        N = ::read(FHandle, Buffer, static_cast<std::size_t>(std::min<std::int64_t>(Count, 1 << 30)));
    } while (N < 0 && errno == EINTR);
    if (N < 0) {
        // The result cannot tell a failure from the end of the file, so the cause is left with
        // SetLastError.
        SetLastError(errno);
        return 0;
    }
    return N;
}

std::int64_t THandleStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0) return 0;
    ssize_t N;
    do {
        N = ::write(FHandle, Buffer, static_cast<std::size_t>(std::min<std::int64_t>(Count, 1 << 30)));
    } while (N < 0 && errno == EINTR);
    if (N < 0) {
        SetLastError(errno);
        return 0;
    }
    return N;
}

std::int64_t THandleStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    const int Whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
    const off_t R = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
    if (R < 0) {
        SetLastError(errno);
        return -1;
    }
    return R;
}

void THandleStream::SetSize(std::int64_t NewSize) {
    if (::ftruncate(FHandle, static_cast<off_t>(std::max<std::int64_t>(NewSize, 0))) != 0) {
        // Copied at once, because later calls may overwrite errno.
        const int E = errno;
        SetLastError(E);
        throw EStreamError("Stream size change failed. " + SysErrorMessage(E));
    }
    // ftruncate does not move the file offset. Cutting 100 bytes to 40 with the position at 70
    // moves it to 40; otherwise the next write would leave a gap of zeros.
    if (Position() > NewSize) SetPosition(NewSize);
}

namespace {

int OpenFile(const String& FileName, std::uint16_t Mode, unsigned Rights) {
    // c_str() would end the name at the embedded zero and open a different file.
    if (FileName.find('\0') != String::npos) {
        errno = EINVAL;
        return -1;
    }
    int Flags = O_CLOEXEC;
    // Mode is read in separate bit fields. fmOpenRead | fmShareDenyWrite is 0x0020: no create
    // bits, access 0 for O_RDONLY, and share 0x0020 for a shared lock.
    if ((Mode & 0xFF00) == fmCreate) {
        // O_TRUNC is left out on purpose, since the content may only be cleared once the lock
        // below is held.
        Flags |= O_RDWR | O_CREAT;
    } else {
        switch (Mode & 0x0003) {
        case fmOpenWrite:
            Flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            Flags |= O_RDWR;
            break;
        default:
            Flags |= O_RDONLY;
            break;
        }
    }
    int Fd;
    do {
        Fd = ::open(FileName.c_str(), Flags, static_cast<mode_t>(Rights));
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) return -1;
    struct stat St {};
    // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here.
    if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
        ::close(Fd);
        errno = EISDIR;
        return -1;
    }
    // Share modes as advisory locks: exclusive keeps every other locking opener out, deny-write lets
    // readers share. Taken before truncation, so a create never empties a file another stream holds.
    const std::uint16_t Share = Mode & 0x00F0;
    int Lock = 0;
    if (Share == fmShareExclusive)
        Lock = LOCK_EX;
    else if (Share == fmShareDenyWrite || Share == fmShareDenyRead)
        Lock = LOCK_SH;
    // LOCK_NB makes a conflicting lock fail the open at once instead of waiting for the other
    // holder.
    if (Lock != 0 && ::flock(Fd, Lock | LOCK_NB) != 0) {
        // A lock conflict is reported as EACCES, so the message speaks of denied access. The code
        // is saved because close may change errno, which the constructor reads.
        const int E = errno == EWOULDBLOCK ? EACCES : errno;
        ::close(Fd);
        errno = E;
        return -1;
    }
    if ((Mode & 0xFF00) == fmCreate && ::ftruncate(Fd, 0) != 0) {
        const int E = errno;
        ::close(Fd);
        errno = E;
        return -1;
    }
    return Fd;
}

} // namespace

TFileStream::TFileStream(const String& AFileName, std::uint16_t Mode, unsigned Rights)
    : THandleStream(-1), FFileName(AFileName) {
    FHandle = OpenFile(AFileName, Mode, Rights);
    // If this throws, the destructor does not run, but OpenFile has already closed any descriptor
    // it opened.
    if (FHandle < 0) {
        const int E = errno;
        SetLastError(E);
        const String Os = SysErrorMessage(E);
        if ((Mode & 0xFF00) == fmCreate)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", {AFileName, Os}));
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {AFileName, Os}));
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle); // closing drops the share lock as well
}

} // namespace orvan
