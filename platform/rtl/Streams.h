// The platform's byte streams: TStream (position, size, read, write, seek, copy) and its memory, byte,
// string and file descendants. Short transfers in ReadBuffer/WriteBuffer raise, Read/Write never do.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

// File modes: one access mode or fmCreate, combined with one share mode.
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;
inline constexpr std::uint16_t fmCreate = 0xFF00;

class ORVAN_API TStream : public TObject {
public:
    ~TStream() override = default;

    // Transfer up to Count bytes; answer the number moved (0 at the end or for Count <= 0).
    virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
    virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
    // New position from Origin; answers it. Descendants keep the position within 0..Size for reading,
    // and a memory stream may be positioned past its end (the next Write fills the gap with zeros).
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t Value) { Seek(Value, soBeginning); }
    std::int64_t Size() { return GetSize(); }
    // Truncates or extends; the base raises EStreamError for streams that cannot change size.
    virtual void SetSize(std::int64_t NewSize);

    // EReadError "Stream read error" / EWriteError "Stream write error" when fewer than Count bytes move.
    void ReadBuffer(void* Buffer, std::int64_t Count);
    void WriteBuffer(const void* Buffer, std::int64_t Count);
    // Copies Count bytes from Source's position; Count = 0 copies all of Source from position 0.
    // Answers the bytes copied; a short source raises EReadError.
    std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
    std::int64_t CopyFrom(TStream* Source, std::int64_t Count);

protected:
    // The base computes the size by seeking to the end and back.
    virtual std::int64_t GetSize();
};

// A stream over a growable block of memory it owns.
class ORVAN_API TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override = default;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;

    // Start of the content (Size bytes); valid until the next size change. nullptr when empty.
    std::uint8_t* Memory() { return FData.empty() ? nullptr : FData.data(); }
    const std::uint8_t* Memory() const { return FData.empty() ? nullptr : FData.data(); }
    void Clear();
    // Replace the content by the whole of Stream (from position 0) / the file; position 0 afterwards.
    void LoadFromStream(TStream& Stream);
    void LoadFromFile(const String& FileName);
    // Write the whole content, regardless of position.
    void SaveToStream(TStream& Stream) const;
    void SaveToFile(const String& FileName) const;

protected:
    std::int64_t GetSize() override { return static_cast<std::int64_t>(FData.size()); }
    TBytes FData;
    std::int64_t FPosition = 0;
};

// A memory stream initialised from, and exposing, a byte array.
class ORVAN_API TBytesStream : public TMemoryStream {
public:
    TBytesStream() = default;
    explicit TBytesStream(TBytes Bytes);
    const TBytes& Bytes() const { return FData; }
};

// A memory stream over text (bytes of a String).
class ORVAN_API TStringStream : public TMemoryStream {
public:
    TStringStream() = default;
    explicit TStringStream(const String& Data);
    String DataString() const;
    void WriteString(const String& S) { WriteBuffer(S.data(), static_cast<std::int64_t>(S.size())); }
    // Reads up to Count bytes from the position.
    String ReadString(std::int64_t Count);
};

// A stream over an operating-system file handle it owns.
class ORVAN_API THandleStream : public TStream {
public:
    explicit THandleStream(int AHandle) : FHandle(AHandle) {}
    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;
    int Handle() const { return FHandle; }

protected:
    int FHandle = -1;
};

// A file opened with a platform mode. Opening fails with EFOpenError
// "Cannot open file \"%s\". <OS message>" (EFCreateError "Cannot create file ..." for fmCreate).
// fmShareExclusive takes an exclusive advisory lock (flock), fmShareDenyWrite and fmShareDenyRead a shared
// one, held until the stream is destroyed; a lock that conflicts with another opener's fails the open the
// same way. fmShareDenyNone and fmShareCompat lock nothing.
class ORVAN_API TFileStream : public THandleStream {
public:
    TFileStream(const String& AFileName, std::uint16_t Mode, unsigned Rights = 0644);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    const String& FileName() const { return FFileName; }

private:
    String FFileName;
};

} // namespace orvan
