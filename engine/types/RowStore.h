// Compact memory of the rows a scrollable cursor has passed: tightly encoded values in chunks of
// bytes plus one 8-byte position per row, so scrolling back re-reads rows without asking SQLite
// again and memory stays close to the size of the data itself. Past a limit the chunks go to a
// temporary file, and only a few of them stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/types/HostTypes.h"

namespace asaengine::types {

// Append-only store of rows of a fixed column count. Encoding of one value: a tag byte whose low
// 3 bits are the ValueKind and whose high 5 bits hold a small payload (31 = "a varint follows"):
//   Null     tag only
//   Integer  zig-zag value < 31 in the tag, otherwise tag + varint of the zig-zag value
//   Real     tag + 8 bytes
//   Text,    length < 31 in the tag, otherwise tag + varint length; then the bytes
//   Blob
// A row never spans chunks. Chunks grow from 4 KiB to 1 MiB and then stay at 1 MiB (a row longer
// than that has a chunk of its own): rows are never moved or copied once stored. When the chunks
// in memory pass the memory limit, full chunks are written to a temporary file (created 0600 in
// the temporary directory and unlinked at once, so it goes with the store however the process
// ends) and read back on demand into a cache of a few chunks.
// Views (ValueView::p) point into a chunk: they stay valid until the next Append, View, ViewRow
// or Clear.
// Owned by one cursor; one thread at a time.
class RowStore {
public:
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t{64} << 20;
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

    explicit RowStore(int ncols = 0, std::size_t memory_limit = kDefaultMemoryLimit);
    ~RowStore();
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    // Forget all rows and take a new column count (a cursor reopened).
    void Reset(int ncols);
    void Clear() { Reset(ncols_); }

    // The current row of a stepped statement, columns 0 .. ncols-1. Answers the new row's index.
    std::size_t Append(sqlite3_stmt* stmt, int ncols);
    // A row given as values (ncols of them), e.g. a row read another way.
    std::size_t Append(const ValueView* values, int ncols);

    std::size_t Rows() const { return row_pos_.size(); }
    int Columns() const { return ncols_; }
    // Bytes held in memory (chunks resident or cached, plus the row positions).
    std::size_t MemoryBytes() const;
    // Bytes written to the temporary file.
    std::size_t SpilledBytes() const { return file_used_; }

    // Column `col` of row `row` (both from 0; out of range, or a chunk that cannot be read back,
    // answers a Null view).
    ValueView View(std::size_t row, int col) const;
    // All columns of a row at once (out receives Columns() views): one pass over the row's bytes.
    // False when row is out of range or its chunk cannot be read back from the file.
    bool ViewRow(std::size_t row, ValueView* out) const;

private:
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> data; // null while only in the file
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::int64_t file_offset = -1; // where its bytes are in the file, once written
        mutable std::uint64_t last_use = 0;
    };
    std::size_t Encode(const ValueView* v, int ncols);
    std::uint8_t* Room(std::size_t bytes);
    void Spill();
    const std::uint8_t* RowBytes(std::size_t row) const;
    void CloseFile();

    int ncols_ = 0;
    std::size_t memory_limit_;
    mutable std::vector<Chunk> chunks_;
    std::deque<std::uint64_t> row_pos_; // chunk index << 32 | offset in the chunk
    std::vector<ValueView> scratch_;     // the row being appended
    mutable std::size_t resident_ = 0;   // bytes of chunks in memory
    mutable std::uint64_t clock_ = 0;    // use counter for the cache
    std::size_t spilled_upto_ = 0;       // chunks before this one are in the file
    int fd_ = -1;
    std::size_t file_used_ = 0;
};

} // namespace asaengine::types
