// OrvanBase, blob streams: the stream that holds one long column value (memo, blob, wide memo) of a
// statement's current row in a growable buffer, and the manager through which a statement owns one
// such stream per blob-kind result column.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Export.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TOrvanSQL;
class TOrvanBlobManager;

// The value of one blob-kind column. The base keeps what the application writes (wide text arrives
// as UTF-16 and is stored as UTF-8) and knows whether it was changed; a driver's descendant adds Read,
// GetBlobSize and IsWideMemo to hand out the value it loads from the database.
// Held bytes: BlobBuf() points at BlobSize() bytes (no terminator counted; the buffer may be larger
// than BlobSize, e.g. a driver's terminator byte); nullptr when nothing is held.
// A stream registered with a manager is owned by it (destroyed by the manager's Clear); one made
// without a manager belongs to whoever made it. Used from the thread that uses its statement.
class ORVAN_API TOrvanBlobStream : public TStream {
public:
    TOrvanBlobStream(TOrvanBlobManager* AManager, const String& AFieldName);
    ~TOrvanBlobStream() override;
    TOrvanBlobStream(const TOrvanBlobStream&) = delete;
    TOrvanBlobStream& operator=(const TOrvanBlobStream&) = delete;

    // Stores Count bytes at the position (wide text: Count / 2 UTF-16 code units, kept as UTF-8) and
    // answers the caller bytes consumed; 0 when nothing could be stored. Writing at the end appends,
    // writing inside overwrites, writing past the end fills the gap with zero bytes; a negative
    // position stores nothing. Never reaches outside the buffer.
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    // soBeginning: Offset; soCurrent: position + Offset; soEnd: Offset + GetBlobSize(); any other
    // origin leaves the position. Answers the new position; nothing is clamped.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    // Clear, then dirty: the value becomes an empty, NULL, changed value.
    void Truncate();
    // Releases the held bytes: size 0, position 0, not dirty, NULL.
    void Clear();

    // Size as the stream presents it: 0 while not dirty (the stored value is the driver's to report);
    // when dirty, twice the UTF-16 length of the held UTF-8 for a wide stream, else BlobSize.
    virtual int GetBlobSize();
    // True for a stream whose column holds wide text (the driver decides); false here.
    virtual bool IsWideMemo();

    TOrvanBlobManager* Manager() const { return FManager; }
    const String& FieldName() const { return FFieldName; }
    bool IsDirty() const { return FIsDirty; }
    // Position of the column in the manager's statement, -1 without manager or column.
    int FieldNo() const;
    // The column's driver type code, -1 without manager or column.
    int FieldExtType() const;

    // Driver access to the held value.
    std::uint8_t* BlobBuf() { return FBlobBuf.empty() ? nullptr : FBlobBuf.data(); }
    const std::uint8_t* BlobBuf() const { return FBlobBuf.empty() ? nullptr : FBlobBuf.data(); }
    // Replaces the held bytes by Buffer, of which the first Size bytes count as the value (Size < 0:
    // all of them; clamped to the buffer's length). An empty Buffer holds nothing.
    void SetBlobBuf(TBytes Buffer, int Size = -1);
    int BlobSize() const { return FBlobSize; }
    // Clamped to 0 .. the held buffer's length, so BlobBuf() always has BlobSize() bytes.
    void SetBlobSize(int Value);
    std::int64_t BlobPos() const { return FBlobPos; }
    void SetBlobPos(std::int64_t Value) { FBlobPos = Value; }
    bool IsNull() const { return FIsNull; }
    void SetIsNull(bool Value) { FIsNull = Value; }

protected:
    // The size query of the platform goes straight to GetBlobSize (a driver may load the value to
    // answer it; seeking to the end and back would load it twice).
    std::int64_t GetSize() override { return GetBlobSize(); }
    void SetDirty(bool Value) { FIsDirty = Value; }

private:
    friend class TOrvanBlobManager;
    // Stores Bytes at the position, growing the buffer; false when nothing could be stored.
    bool StoreBytes(const std::uint8_t* Bytes, std::size_t Count);

    TOrvanBlobManager* FManager = nullptr;
    String FFieldName;
    int FBlobSize = 0; // bytes of FBlobBuf that are the value, <= FBlobBuf.size()
    TBytes FBlobBuf;   // empty means no buffer
    std::int64_t FBlobPos = 0;
    bool FIsDirty = false;
    // Fields start zeroed, as the platform's objects do: a new stream is not NULL until first cleared.
    bool FIsNull = false;
    // A high surrogate that ended the previous wide write; it is joined with the next write's first
    // unit so that copying in chunks never splits a character.
    char16_t FPendingHigh = 0;
};

// The blob streams of one statement, one per blob-kind result column of the open cursor. Owns its
// streams; the statement owns the manager. Same thread rules as the statement.
class ORVAN_API TOrvanBlobManager {
public:
    explicit TOrvanBlobManager(TOrvanSQL* ASQL) : FSQL(ASQL) {}
    virtual ~TOrvanBlobManager();
    TOrvanBlobManager(const TOrvanBlobManager&) = delete;
    TOrvanBlobManager& operator=(const TOrvanBlobManager&) = delete;

    TOrvanSQL* SQL() const { return FSQL; }
    int Count() const { return static_cast<int>(FItems.size()); }

    // Takes ownership of Value and becomes its manager (a stream's constructor does this).
    void AddBlob(TOrvanBlobStream* Value);
    // Gives Value back to the caller without destroying it and clears its manager.
    void RemoveBlob(TOrvanBlobStream* Value);
    // Destroys every stream, the last first.
    void Clear();
    // Empties every stream; they stay registered, not dirty.
    void ClearBlobs();
    // The stream found by BlobByName with the name of the stream at Index; EListError
    // "List index out of bounds (%d)" outside 0 .. Count - 1.
    TOrvanBlobStream* GetBlob(Word Index);
    // The first stream whose column name equals Value (locale-aware, case-insensitive); otherwise the
    // statement raises "Field \"%s\" is not a blob" with Value, code 0.
    TOrvanBlobStream* BlobByName(const String& Value);
    // The stream at Index in registration order, nullptr outside the list (never raises).
    TOrvanBlobStream* Items(int Index) const;

    // Creates a stream of class S for FieldName, registered with (and owned by) this manager.
    template <class S> S* NewBlob(const String& FieldName) { return new S(this, FieldName); }

private:
    TOrvanSQL* FSQL;
    std::vector<std::unique_ptr<TOrvanBlobStream>> FItems;
};

} // namespace orvan
