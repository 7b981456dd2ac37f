// The row store: rows a scrollable cursor passed come back exactly as SQLite gave them, from a
// memory that stays close to the size of the data.
#include <cstdlib>
#include <filesystem>
#include <random>

#include "engine/types/RowStore.h"
#include "tests/engine/types_TestSupport.h"

namespace typestest {
namespace {

bool SameValue(const ValueView& a, const ValueView& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case ValueKind::Null:
        return true;
    case ValueKind::Integer:
        return a.i == b.i;
    case ValueKind::Real:
        return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
    default:
        return a.n == b.n && (a.n == 0 || std::memcmp(a.p, b.p, a.n) == 0);
    }
}

TEST(TypesRowStore, MixedRowsFromSqliteReadBackExactly) {
    MemoryDb db;
    db.Exec("CREATE TABLE t(i bigint, r double, s long varchar, b long binary, n integer)");
    db.Exec("INSERT INTO t VALUES (0, 0.0, '', x'', NULL)");
    db.Exec("INSERT INTO t VALUES (-9223372036854775808, -1.5e300, 'short', x'00FF00', 15)");
    db.Exec("INSERT INTO t VALUES (9223372036854775807, 1e-310, '" + std::string(300, 'L') +
            "', zeroblob(70000), -16)");
    db.Exec("INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL)");
    db.Exec("INSERT INTO t VALUES (30, 2.5, 'abcdefghijklmnopqrstuvwxyz01234', x'" + std::string(62, 'A') +
            "', 31)");

    RowStore store(5);
    sqlite3_stmt* s = db.Prepare("SELECT * FROM t");
    while (sqlite3_step(s) == SQLITE_ROW)
        store.Append(s, 5);
    ASSERT_EQ(store.Rows(), 5u);

    // Read the table again and compare value by value, through both views.
    sqlite3_reset(s);
    ValueView row[5];
    for (std::size_t r = 0; sqlite3_step(s) == SQLITE_ROW; ++r) {
        ASSERT_TRUE(store.ViewRow(r, row));
        for (int c = 0; c < 5; ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + " col " + std::to_string(c));
            const ValueView direct = ViewColumn(s, c);
            EXPECT_TRUE(SameValue(store.View(r, c), direct));
            EXPECT_TRUE(SameValue(row[c], direct));
        }
    }
    sqlite3_finalize(s);

    // Empty text, empty blob and NULL stay three different things.
    EXPECT_EQ(store.View(0, 2).kind, ValueKind::Text);
    EXPECT_EQ(store.View(0, 3).kind, ValueKind::Blob);
    EXPECT_EQ(store.View(0, 4).kind, ValueKind::Null);
    EXPECT_EQ(store.View(2, 3).n, 70000u);
    // Out of range asks answer NULL / false, never read past the store.
    EXPECT_EQ(store.View(5, 0).kind, ValueKind::Null);
    EXPECT_EQ(store.View(0, 5).kind, ValueKind::Null);
    EXPECT_EQ(store.View(0, -1).kind, ValueKind::Null);
    EXPECT_FALSE(store.ViewRow(5, row));
}

TEST(TypesRowStore, ManyRandomRowsSurviveGrowthAndStayCompact) {
    std::mt19937_64 rng(12345);
    constexpr int kCols = 4;
    constexpr std::size_t kRows = 20000;
    struct Row {
        ValueKind kind[kCols];
        std::int64_t i[kCols];
        double d[kCols];
        std::string bytes[kCols];
    };
    std::vector<Row> rows(kRows);
    RowStore store(kCols);
    std::size_t payload = 0;
    for (Row& row : rows) {
        ValueView v[kCols];
        for (int c = 0; c < kCols; ++c) {
            row.kind[c] = static_cast<ValueKind>(rng() % 5);
            v[c].kind = row.kind[c];
            switch (row.kind[c]) {
            case ValueKind::Integer:
                row.i[c] = static_cast<std::int64_t>(rng()) >> (rng() % 64);
                v[c].i = row.i[c];
                payload += 8;
                break;
            case ValueKind::Real:
                row.d[c] = static_cast<double>(rng()) / 7.0;
                v[c].d = row.d[c];
                payload += 8;
                break;
            case ValueKind::Text:
            case ValueKind::Blob:
                row.bytes[c].assign(rng() % 40, static_cast<char>(rng() % 256));
                v[c].p = row.bytes[c].data();
                v[c].n = row.bytes[c].size();
                payload += row.bytes[c].size();
                break;
            case ValueKind::Null:
                break;
            }
        }
        store.Append(v, kCols);
    }
    ASSERT_EQ(store.Rows(), kRows);
    for (std::size_t r = 0; r < kRows; r += 7) {
        for (int c = 0; c < kCols; ++c) {
            const ValueView got = store.View(r, c);
            ASSERT_EQ(got.kind, rows[r].kind[c]) << r << "/" << c;
            switch (got.kind) {
            case ValueKind::Integer:
                ASSERT_EQ(got.i, rows[r].i[c]);
                break;
            case ValueKind::Real:
                ASSERT_EQ(got.d, rows[r].d[c]);
                break;
            case ValueKind::Text:
            case ValueKind::Blob:
                ASSERT_EQ(std::string(got.p, got.n), rows[r].bytes[c]);
                break;
            case ValueKind::Null:
                break;
            }
        }
    }
    // Each value costs its bytes plus a tag (and at most a short varint); each row an offset.
    // Doubling growth may leave up to half of the arena unused.
    const std::size_t tight = payload + kRows * kCols * 2 + kRows * sizeof(std::size_t);
    EXPECT_LE(store.MemoryBytes(), 2 * tight + 8192);
}

TEST(TypesRowStore, SmallValuesTakeOneByte) {
    RowStore store(3);
    ValueView v[3];
    v[0].kind = ValueKind::Integer;
    v[0].i = -15; // zig-zag 29: fits the tag
    v[1].kind = ValueKind::Text;
    v[1].p = "ab";
    v[1].n = 2;
    v[2].kind = ValueKind::Null;
    for (int k = 0; k < 1000; ++k)
        store.Append(v, 3);
    // 1 + 3 + 1 bytes per row in the arena, plus the offset index.
    EXPECT_LE(store.MemoryBytes(), 8192 + 1000 * 5 * 2 + 1024 * sizeof(std::size_t));
    EXPECT_EQ(store.View(999, 0).i, -15);
    EXPECT_EQ(std::string(store.View(999, 1).p, store.View(999, 1).n), "ab");
}

TEST(TypesRowStore, ResetForgetsRowsAndTakesANewShape) {
    RowStore store(2);
    ValueView v[2];
    v[0].kind = ValueKind::Integer;
    v[0].i = 1;
    store.Append(v, 2);
    store.Reset(1);
    EXPECT_EQ(store.Rows(), 0u);
    EXPECT_EQ(store.Columns(), 1);
    v[0].i = 99;
    store.Append(v, 1);
    EXPECT_EQ(store.View(0, 0).i, 99);
    EXPECT_EQ(store.View(0, 1).kind, ValueKind::Null);
}

// Past its memory limit the store writes full chunks to a temporary file that no directory
// shows (it is unlinked at once) and keeps only a few chunks in memory; every row still reads
// back exactly, in any order, and the file is gone with the rows.
TEST(TypesRowStore, RowsPastTheMemoryLimitGoToAnUnlinkedFileAndReadBackExactly) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("rowstore-spill-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    auto open_fds = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto fds = open_fds();
    {
        constexpr std::size_t kLimit = std::size_t{2} << 20;
        constexpr std::size_t kRows = 60000; // about 9 MiB of rows
        RowStore store(3, kLimit);
        auto text = [](std::size_t r) { return std::string(100 + r % 97, static_cast<char>('a' + r % 26)) + std::to_string(r); };
        std::size_t peak = 0;
        for (std::size_t r = 0; r < kRows; ++r) {
            const std::string t = text(r);
            ValueView v[3];
            v[0].kind = ValueKind::Integer;
            v[0].i = static_cast<std::int64_t>(r) * 1000003;
            v[1].kind = ValueKind::Text;
            v[1].p = t.data();
            v[1].n = t.size();
            v[2].kind = r % 5 ? ValueKind::Real : ValueKind::Null;
            v[2].d = static_cast<double>(r) / 3;
            ASSERT_EQ(store.Append(v, 3), r);
            peak = std::max(peak, store.MemoryBytes());
        }
        EXPECT_GT(store.SpilledBytes(), std::size_t{6} << 20);
        // The limit, the chunk being filled and the row positions (8 bytes a row).
        EXPECT_LE(peak, kLimit + RowStore::kChunkBytes + kRows * 8 + 4096);
        EXPECT_TRUE(fs::is_empty(dir)) << "the file is unlinked as soon as it is made";
        auto check = [&](std::size_t r) {
            ValueView got[3];
            ASSERT_TRUE(store.ViewRow(r, got)) << r;
            EXPECT_EQ(got[0].i, static_cast<std::int64_t>(r) * 1000003) << r;
            ASSERT_EQ(got[1].kind, ValueKind::Text);
            EXPECT_EQ(std::string(got[1].p, got[1].n), text(r)) << r;
            if (r % 5) EXPECT_EQ(got[2].d, static_cast<double>(r) / 3) << r;
            else EXPECT_EQ(got[2].kind, ValueKind::Null) << r;
        };
        for (std::size_t r = kRows; r-- > 0;) check(r); // last to first
        std::mt19937_64 rng(7);
        std::size_t most = 0;
        for (int k = 0; k < 2000; ++k) {
            check(rng() % kRows);
            most = std::max(most, store.MemoryBytes());
        }
        // Reading back holds a few chunks more, never the rows themselves.
        EXPECT_LE(most, kLimit + 5 * RowStore::kChunkBytes + kRows * 8 + 4096);
        store.Reset(1);
        EXPECT_EQ(open_fds(), fds) << "the file is closed with the rows";
        EXPECT_EQ(store.SpilledBytes(), 0u);
    }
    if (before) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(dir);
}

TEST(TypesRowStore, StoredRowsConvertLikeLiveColumns) {
    // A row served from the store reaches the client exactly as the live statement would.
    MemoryDb db;
    db.Exec("CREATE TABLE t(a numeric(10,2), d date, s varchar(10))");
    db.Exec("INSERT INTO t VALUES (12.5, '2024-03-01', 'abc')");
    sqlite3_stmt* s = db.Prepare("SELECT a, d, s FROM t");
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    RowStore store(3);
    store.Append(s, 3);
    for (int c = 0; c < 3; ++c) {
        const DeclaredType type = ParseDeclaredType(sqlite3_column_decltype(s, c));
        GuardedVar live(DT_STRING, 32, 32), stored(DT_STRING, 32, 32);
        EXPECT_EQ(StoreValue(ViewColumn(s, c), type, live.var), 0);
        EXPECT_EQ(StoreValue(store.View(0, c), type, stored.var), 0);
        EXPECT_EQ(live.Bytes(32), stored.Bytes(32));
    }
    sqlite3_finalize(s);
}

} // namespace
} // namespace typestest
