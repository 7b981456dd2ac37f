// The row store's encoding (see RowStore.h): a tag byte per value, varints for lengths and
// integers that do not fit the tag, raw bytes for reals, text and blobs.
#include "engine/types/RowStore.h"

#include <algorithm>
#include <cstring>

namespace asaengine::types {

namespace {

constexpr unsigned kPayloadShift = 3;
constexpr unsigned kKindMask = 0x07;
constexpr std::uint64_t kSmallMax = 30; // payloads 0..30 live in the tag
constexpr std::uint8_t kVarintFollows = 31;

std::uint64_t ZigZag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t UnZigZag(std::uint64_t u) {
    return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

std::uint8_t* PutVarint(std::uint8_t* p, std::uint64_t u) {
    while (u >= 0x80) {
        *p++ = static_cast<std::uint8_t>(u | 0x80);
        u >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(u);
    return p;
}

const std::uint8_t* GetVarint(const std::uint8_t* p, std::uint64_t& u) {
    u = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        u |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return p;
    }
}

std::uint8_t* PutTagged(std::uint8_t* p, ValueKind kind, std::uint64_t payload) {
    const auto k = static_cast<std::uint8_t>(kind);
    if (payload <= kSmallMax) {
        *p++ = static_cast<std::uint8_t>(k | payload << kPayloadShift);
        return p;
    }
    *p++ = static_cast<std::uint8_t>(k | kVarintFollows << kPayloadShift);
    return PutVarint(p, payload);
}

const std::uint8_t* Decode(const std::uint8_t* p, ValueView& v) {
    const std::uint8_t tag = *p++;
    v = ValueView{};
    v.kind = static_cast<ValueKind>(tag & kKindMask);
    if (v.kind == ValueKind::Real) {
        std::memcpy(&v.d, p, sizeof v.d);
        return p + sizeof v.d;
    }
    if (v.kind == ValueKind::Null) return p;
    std::uint64_t payload = tag >> kPayloadShift;
    if (payload == kVarintFollows) p = GetVarint(p, payload);
    if (v.kind == ValueKind::Integer) {
        v.i = UnZigZag(payload);
        return p;
    }
    v.p = reinterpret_cast<const char*>(p);
    v.n = static_cast<std::size_t>(payload);
    return p + payload;
}

} // namespace

void RowStore::Reset(int ncols) {
    ncols_ = ncols;
    used_ = 0;
    row_start_.clear();
}

void RowStore::Reserve(std::size_t more) {
    if (capacity_ - used_ >= more) return;
    const std::size_t grown = std::max({capacity_ * 2, used_ + more, std::size_t{4096}});
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
    if (used_) std::memcpy(bigger.get(), arena_.get(), used_);
    arena_ = std::move(bigger);
    capacity_ = grown;
}

void RowStore::Put(const ValueView& v) {
    // Worst case: tag, a 10-byte varint and the bytes.
    Reserve(11 + (v.kind == ValueKind::Text || v.kind == ValueKind::Blob ? v.n : 8));
    std::uint8_t* p = arena_.get() + used_;
    switch (v.kind) {
    case ValueKind::Null:
        *p++ = static_cast<std::uint8_t>(ValueKind::Null);
        break;
    case ValueKind::Integer:
        p = PutTagged(p, ValueKind::Integer, ZigZag(v.i));
        break;
    case ValueKind::Real:
        *p++ = static_cast<std::uint8_t>(ValueKind::Real);
        std::memcpy(p, &v.d, sizeof v.d);
        p += sizeof v.d;
        break;
    case ValueKind::Text:
    case ValueKind::Blob:
        p = PutTagged(p, v.kind, v.n);
        if (v.n) std::memcpy(p, v.p, v.n);
        p += v.n;
        break;
    }
    used_ = static_cast<std::size_t>(p - arena_.get());
}

std::size_t RowStore::Append(sqlite3_stmt* stmt, int ncols) {
    row_start_.push_back(used_);
    for (int c = 0; c < ncols_; ++c)
        Put(c < ncols ? ViewColumn(stmt, c) : ValueView{});
    return row_start_.size() - 1;
}

std::size_t RowStore::Append(const ValueView* values, int ncols) {
    row_start_.push_back(used_);
    for (int c = 0; c < ncols_; ++c)
        Put(c < ncols ? values[c] : ValueView{});
    return row_start_.size() - 1;
}

std::size_t RowStore::MemoryBytes() const {
    return capacity_ + row_start_.capacity() * sizeof(std::size_t);
}

ValueView RowStore::View(std::size_t row, int col) const {
    ValueView v;
    if (row >= row_start_.size() || col < 0 || col >= ncols_) return v;
    const std::uint8_t* p = arena_.get() + row_start_[row];
    for (int c = 0; c <= col; ++c)
        p = Decode(p, v);
    return v;
}

bool RowStore::ViewRow(std::size_t row, ValueView* out) const {
    if (row >= row_start_.size()) return false;
    const std::uint8_t* p = arena_.get() + row_start_[row];
    for (int c = 0; c < ncols_; ++c)
        p = Decode(p, out[c]);
    return true;
}

} // namespace asaengine::types
