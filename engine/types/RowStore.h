// Compact memory of the rows a scrollable cursor has passed: one growing byte arena of tightly
// encoded values plus one offset per row, so scrolling back re-reads rows without asking SQLite
// again and memory stays close to the size of the data itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
// Growth is amortised (the arena and the index double); no heap object per row or value.
// Views (ValueView::p) point into the arena: they stay valid until the next Append or Clear.
// Owned by one cursor; one thread at a time.
class RowStore {
public:
    explicit RowStore(int ncols = 0) : ncols_(ncols) {}

    // Forget all rows and take a new column count (a cursor reopened).
    void Reset(int ncols);
    void Clear() { Reset(ncols_); }

    // The current row of a stepped statement, columns 0 .. ncols-1. Answers the new row's index.
    std::size_t Append(sqlite3_stmt* stmt, int ncols);
    // A row given as values (ncols of them), e.g. a row read another way.
    std::size_t Append(const ValueView* values, int ncols);

    std::size_t Rows() const { return row_start_.size(); }
    int Columns() const { return ncols_; }
    // Bytes held (arena plus index), for the cursor's accounting.
    std::size_t MemoryBytes() const;

    // Column `col` of row `row` (both from 0; out of range answers a Null view).
    ValueView View(std::size_t row, int col) const;
    // All columns of a row at once (out receives Columns() views): one pass over the row's bytes.
    // False when row is out of range.
    bool ViewRow(std::size_t row, ValueView* out) const;

private:
    void Put(const ValueView& v);
    void Reserve(std::size_t more);

    int ncols_ = 0;
    std::unique_ptr<std::uint8_t[]> arena_; // encoded values, row after row (not zero-filled on growth)
    std::size_t capacity_ = 0;              // bytes allocated in arena_
    std::size_t used_ = 0;                  // bytes of arena_ in use
    std::vector<std::size_t> row_start_;    // arena offset of each row's first value
};

} // namespace asaengine::types
