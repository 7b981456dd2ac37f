// The row store's encoding (see RowStore.h): a tag byte per value, varints for lengths and
// integers that do not fit the tag, raw bytes for reals, text and blobs.
#include "engine/types/RowStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace asaengine::types {

namespace {

// The tag's low three bits hold the ValueKind and its upper five a payload of 0 to 31, where 31 is
// reserved to say that a varint follows.
constexpr unsigned kPayloadShift = 3;
constexpr unsigned kKindMask = 0x07;
constexpr std::uint64_t kSmallMax = 30; // payloads 0..30 live in the tag
constexpr std::uint8_t kVarintFollows = 31;

// Folds the sign into bit 0 so that small negatives stay short too: 0, -1, 1, -2 become 0, 1, 2,
// 3. Integers from -15 to 15 thus fit in the tag alone.
std::uint64_t ZigZag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t UnZigZag(std::uint64_t u) {
    return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

// Seven bits per byte, lowest group first, the high bit set on each byte but the last: 300 becomes
// 0xAC 0x02.
std::uint8_t* PutVarint(std::uint8_t* p, std::uint64_t u) {
    while (u >= 0x80) {
        *p++ = static_cast<std::uint8_t>(u | 0x80);
        u >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(u);
    return p;
}

// Stops at the first byte with a clear high bit, so p must stand at the start of a varint that
// PutVarint wrote.
const std::uint8_t* GetVarint(const std::uint8_t* p, std::uint64_t& u) {
    u = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t b = *p++;
        u |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return p;
    }
}

// A text of 5 bytes gets the tag 3 | 5 << 3 = 0x2B; one of 31 bytes gets 0xFB and then the varint
// 0x1F.
std::uint8_t* PutTagged(std::uint8_t* p, ValueKind kind, std::uint64_t payload) {
    const auto k = static_cast<std::uint8_t>(kind);
    if (payload <= kSmallMax) {
        *p++ = static_cast<std::uint8_t>(k | payload << kPayloadShift);
        return p;
    }
    *p++ = static_cast<std::uint8_t>(k | kVarintFollows << kPayloadShift);
    return PutVarint(p, payload);
}

// Returns the address just past the value, which is how callers walk a row from column to column.
// Text and blob views point into the encoded bytes without a copy, so they last only as long as
// the chunk's buffer.
const std::uint8_t* Decode(const std::uint8_t* p, ValueView& v) {
    const std::uint8_t tag = *p++;
    v = ValueView{};
    v.kind = static_cast<ValueKind>(tag & kKindMask);
    if (v.kind == ValueKind::Real) {
        // The eight bytes follow the tag at any alignment, hence memcpy rather than a cast
        // pointer.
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

std::size_t VarintBytes(std::uint64_t u) {
    std::size_t n = 1;
    while (u >= 0x80) {
        u >>= 7;
        ++n;
    }
    return n;
}

std::size_t TaggedBytes(std::uint64_t payload) { return payload <= kSmallMax ? 1 : 1 + VarintBytes(payload); }

// Must agree byte for byte with what Put writes: Append reserves this many bytes and advances the
// chunk by the same sum.
std::size_t EncodedBytes(const ValueView& v) {
    switch (v.kind) {
    case ValueKind::Null:
        return 1;
    case ValueKind::Integer:
        return TaggedBytes(ZigZag(v.i));
    case ValueKind::Real:
        return 1 + sizeof v.d;
    case ValueKind::Text:
    case ValueKind::Blob:
        return TaggedBytes(v.n) + v.n;
    }
    return 1;
}

std::uint8_t* Put(std::uint8_t* p, const ValueView& v) {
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
        // An empty value may come with a null pointer; its tag still keeps the kind, so an empty
        // text reads back as text and not as NULL.
        if (v.n) std::memcpy(p, v.p, v.n);
        p += v.n;
        break;
    }
    return p;
}

// Chunks read back from the file that stay in memory at once.
constexpr std::size_t kCachedChunks = 4;
constexpr std::size_t kFirstChunk = 4096;

} // namespace

RowStore::RowStore(int ncols, std::size_t memory_limit) : ncols_(ncols), memory_limit_(memory_limit) {}

RowStore::~RowStore() { CloseFile(); }

void RowStore::CloseFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    file_used_ = 0;
}

// Chunks, row positions and the spill index refer to one another and have to be cleared together.
// The memory limit stays, and views handed out earlier become invalid.
void RowStore::Reset(int ncols) {
    ncols_ = ncols;
    chunks_.clear();
    row_pos_.clear();
    resident_ = 0;
    spilled_upto_ = 0;
    CloseFile();
}

void RowStore::Spill() {
    // Every chunk so far is full (a new one is about to start): write them out, oldest first.
    for (; spilled_upto_ < chunks_.size(); ++spilled_upto_) {
        Chunk& ch = chunks_[spilled_upto_];
        if (!ch.data) continue;
        if (fd_ < 0) {
            const char* dir = std::getenv("TMPDIR");
            std::string path = std::string(dir && *dir ? dir : "/tmp") + "/orvan-rows-XXXXXX";
            // Replaces the X's in path in place, so the unlink below removes the real name; the
            // file then lives until its descriptor is closed.
            fd_ = ::mkostemp(path.data(), O_CLOEXEC); // mode 0600
            if (fd_ < 0) return; // no file: the rows stay in memory
            ::unlink(path.c_str());
        }
        std::size_t done = 0;
        while (done < ch.used) {
            const ssize_t w = ::pwrite(fd_, ch.data.get() + done, ch.used - done,
                                       static_cast<off_t>(file_used_ + done));
            if (w < 0 && errno == EINTR) continue;
            // Neither spilled_upto_ nor file_used_ has moved for this chunk, so the next Spill
            // tries it again at the same offset.
            if (w <= 0) return; // a full disk: this chunk and the later ones stay in memory
            done += static_cast<std::size_t>(w);
        }
        ch.file_offset = static_cast<std::int64_t>(file_used_);
        file_used_ += ch.used;
        ch.data.reset();
        resident_ -= ch.capacity;
    }
}

// Finds contiguous space in the last chunk or starts a new one, so a row never spans two chunks.
// The caller advances `used` itself.
std::uint8_t* RowStore::Room(std::size_t bytes) {
    if (!chunks_.empty()) {
        Chunk& back = chunks_.back();
        // A chunk already written to the file takes no more rows, even when read back: its cached
        // copy is dropped without being written again.
        if (back.data && back.file_offset < 0 && back.capacity - back.used >= bytes) return back.data.get() + back.used;
    }
    const std::size_t grown = chunks_.empty() ? kFirstChunk : std::min(kChunkBytes, chunks_.back().capacity * 2);
    // A row larger than the next growth step gets a chunk of its own size: after a 4096-byte
    // chunk, a row of 10000 bytes gets 10000.
    const std::size_t capacity = std::max(bytes, grown);
    // The limit is checked only when a chunk is added and is not a hard cap; the new chunk is
    // allocated even if spilling freed nothing.
    if (resident_ + capacity > memory_limit_) Spill();
    Chunk ch;
    ch.data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    ch.capacity = capacity;
    resident_ += capacity;
    chunks_.push_back(std::move(ch));
    return chunks_.back().data.get();
}

// Columns missing from `values` are stored as NULL, one byte each, and surplus ones are ignored,
// so every row decodes to ncols_ values.
std::size_t RowStore::Append(const ValueView* values, int ncols) {
    std::size_t bytes = 0;
    for (int c = 0; c < ncols_; ++c) bytes += c < ncols ? EncodedBytes(values[c]) : 1;
    std::uint8_t* p = Room(bytes);
    Chunk& ch = chunks_.back();
    // Chunk index in the upper 32 bits, offset in the lower: chunk 2, offset 100 is 0x200000064.
    // It is taken before `used` advances.
    row_pos_.push_back(static_cast<std::uint64_t>(chunks_.size() - 1) << 32 | ch.used);
    const ValueView null{};
    for (int c = 0; c < ncols_; ++c) p = Put(p, c < ncols ? values[c] : null);
    ch.used += bytes;
    return row_pos_.size() - 1;
}

std::size_t RowStore::Append(sqlite3_stmt* stmt, int ncols) {
    scratch_.resize(static_cast<std::size_t>(std::max(ncols_, 0)));
    for (int c = 0; c < ncols_; ++c) scratch_[static_cast<std::size_t>(c)] = c < ncols ? ViewColumn(stmt, c) : ValueView{};
    return Append(scratch_.data(), ncols_);
}

std::size_t RowStore::MemoryBytes() const {
    return resident_ + row_pos_.size() * sizeof(std::uint64_t) + chunks_.capacity() * sizeof(Chunk);
}

// Null for a row out of range or a failed read. The pointer may die at a later lookup, which can
// evict its chunk.
const std::uint8_t* RowStore::RowBytes(std::size_t row) const {
    if (row >= row_pos_.size()) return nullptr;
    const std::uint64_t pos = row_pos_[row];
    Chunk& ch = chunks_[static_cast<std::size_t>(pos >> 32)];
    const std::size_t offset = static_cast<std::size_t>(pos & 0xffffffffu);
    ch.last_use = ++clock_;
    if (ch.data) return ch.data.get() + offset;
    // Read back from the file, into the cache: the chunk read back longest ago leaves it.
    std::size_t cached = 0;
    Chunk* oldest = nullptr;
    for (Chunk& c : chunks_)
        if (c.data && c.file_offset >= 0) {
            ++cached;
            // last_use moves on every lookup, so the victim is the least recently used chunk.
            // Chunks that never went to the file are not candidates, as theirs is the only copy.
            if (!oldest || c.last_use < oldest->last_use) oldest = &c;
        }
    if (cached >= kCachedChunks && oldest) {
        oldest->data.reset();
        resident_ -= oldest->capacity;
    }
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(ch.used);
    std::size_t done = 0;
    while (done < ch.used) {
        const ssize_t r = ::pread(fd_, data.get() + done, ch.used - done, static_cast<off_t>(ch.file_offset) + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return nullptr;
        done += static_cast<std::size_t>(r);
    }
    ch.data = std::move(data);
    // The new buffer holds just the used bytes; capacity must match it, since eviction subtracts
    // capacity from resident_.
    ch.capacity = ch.used;
    resident_ += ch.capacity;
    return ch.data.get() + offset;
}

// Values have no index within a row, so all columns before `col` are decoded first. A bad position
// or failed read looks like a NULL value here; ViewRow reports it as false.
ValueView RowStore::View(std::size_t row, int col) const {
    ValueView v;
    if (col < 0 || col >= ncols_) return v;
    const std::uint8_t* p = RowBytes(row);
    if (!p) return ValueView{};
    for (int c = 0; c <= col; ++c)
        p = Decode(p, v);
    return v;
}

// Decodes the row in one pass; `out` needs room for ncols_ views and is untouched on false.
bool RowStore::ViewRow(std::size_t row, ValueView* out) const {
    const std::uint8_t* p = RowBytes(row);
    if (!p) return false;
    for (int c = 0; c < ncols_; ++c)
        p = Decode(p, out[c]);
    return true;
}

} // namespace asaengine::types
