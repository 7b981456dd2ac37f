// TAsaBlobStream: the blob stream of one long column of a TAsaSQL cursor. It loads the column's value
// of the server cursor's current row piece by piece when the value is first wanted; wide text is held
// as UTF-8 and handed out as UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/OrvanBlob.h"
#include "platform/rtl/Export.h"

namespace orvan {

class TAsaSQL;

// Owned by the statement's blob manager (created when the cursor is described, emptied whenever
// another row becomes current, destroyed with the cursor's buffers). Used from the statement's thread.
//
// Held value once loaded: the column's bytes; for wide text its UTF-8 bytes followed by one zero byte
// (BlobSize counts the UTF-8 bytes only). Positions of a wide stream count UTF-16 bytes.
class ORVAN_API TAsaBlobStream : public TOrvanBlobStream {
public:
    using TOrvanBlobStream::TOrvanBlobStream;

    // Hands out at most Count bytes from the position; wide text as UTF-16 bytes, so that reads in
    // chunks of any size, odd ones included, deliver the whole text in order.
    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    // A written value changes what the UTF-16 positions map to: forgets the read cursor first.
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    // Written: the written size. Otherwise loads the value of the current row from the server (again
    // on every call) and answers its size (twice its UTF-16 length for wide text); 0 when it cannot.
    int GetBlobSize() override;
    // The column is fetched as UTF-8 text (code 628).
    bool IsWideMemo() override;

private:
    TAsaSQL* Statement() const;
    std::int64_t ReadWide(std::uint8_t* Buffer, std::int64_t Count);

    // Where the last wide read got to: UTF-16 unit FCursorUnit starts at UTF-8 byte FCursorByte of the
    // held value (always the start of a character). Valid only for the held buffer it was taken on, so
    // sequential reads go on from there instead of decoding the value from its start each time.
    const std::uint8_t* FCursorBuf = nullptr;
    int FCursorSize = -1;
    std::int64_t FCursorUnit = 0;
    std::size_t FCursorByte = 0;
    void ForgetCursor() { FCursorBuf = nullptr, FCursorSize = -1, FCursorUnit = 0, FCursorByte = 0; }
};

} // namespace orvan
