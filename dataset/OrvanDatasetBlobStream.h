// OrvanBasDS, blob streams: the stream a dataset hands its blob, memo and graphic fields for one read
// or one write of a value. It works through the statement's blob stream of the field's column and
// keeps a complete copy of a value read from first byte to last with the record buffer.
#pragma once

#include <cstdint>

#include "platform/db/DBCommon.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TBlobField;
class TOrvanBlobStream;
class TOrvanDataset;

// Serves one field of one record buffer, on the dataset's thread, for as long as one field access
// lasts. FBlob belongs to the statement's blob manager; the gathered bytes are the stream's until
// they become the buffer's cache entry.
class ORVAN_API TOrvanDatasetBlobStream : public TStream {
public:
    TOrvanDatasetBlobStream(TBlobField* Field, TBlobStreamMode Mode);
    ~TOrvanDatasetBlobStream() override;
    TOrvanDatasetBlobStream(const TOrvanDatasetBlobStream&) = delete;
    TOrvanDatasetBlobStream& operator=(const TOrvanDatasetBlobStream&) = delete;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    // Empties the value: null, changed, no cache entry.
    void Truncate();

    bool Cached() const { return FCached; }
    bool Opened() const { return FOpened; }

private:
    bool GetIsNull() const;
    void SetIsNull(bool Value);
    bool Translates() const;

    TBlobField* FField = nullptr;
    TOrvanDataset* FDataSet = nullptr;
    std::uint8_t* FBuffer = nullptr;
    TBlobStreamMode FMode = bmRead;
    int FFieldNo = 0;
    bool FOpened = false;
    TBytes FBlobData;
    bool FCached = false;
    // Cached: the position in the value. Filling: the number of bytes read so far.
    std::int64_t FCachePosition = 0;
    std::int64_t FCacheSize = 0;
    // The value's size in the statement's blob stream, once asked (-1: not yet).
    std::int64_t FValueSize = -1;
    // What this stream read from the statement was noted with the record (once: the statement's stream
    // holds the whole value from the first read on).
    bool FNoted = false;
    TOrvanBlobStream* FBlob = nullptr;
};

} // namespace orvan
