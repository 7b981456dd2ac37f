// Dataset blob streams on the bundled engine: a long value written through the dataset's blob stream
// in chunks is posted and read back in chunks byte for byte, with and without the per-record cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "platform/db/Fields.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/support/AsaTestDataset.h"
#include "DsBackend.h"

using namespace orvan;

namespace {

// Xorshift with a fixed, nonzero seed: each call gives the same bytes for the same size, and the
// state can never fall to zero and stay there. Each byte is the low eight bits of one 32-bit
// state, so zeros and values above 127 turn up too.
std::string Pattern(std::size_t Size) {
    std::string S(Size, '\0');
    std::uint32_t X = 2463534242u;
    for (char& C : S) {
        X ^= X << 13;
        X ^= X >> 17;
        X ^= X << 5;
        C = static_cast<char>(X);
    }
    return S;
}

// Through each client-library generation, with and without the cache.
class DatasetEngineBlob : public ::testing::TestWithParam<std::tuple<dstest::TBackend, bool>> {};

TEST_P(DatasetEngineBlob, TwentyMegabytesTravelThroughTheBlobStreamInChunks) {
    const auto& [Backend, CacheBlobs] = GetParam();
    asatest::TTempDir Dir;
    const String File = Dir.File(asatest::UniqueName("dsblob") + ".db");
    ASSERT_EQ(asatest::CreateDatabase(File), 0);
    auto Session = asatest::NewDbaSession(File, stServer, Backend.Library);
    Session->Open();
    ASSERT_TRUE(Session->Connected()) << Session->LastError();
    ASSERT_GE(asatest::ExecImm(*Session, "create table pics (id int primary key, data long binary)"), 0);
    // The value starts as null, so all the bytes found later came through the blob stream.
    ASSERT_GE(asatest::ExecImm(*Session, "insert into pics (id, data) values (1, null)"), 0);
    ASSERT_GE(asatest::ExecImm(*Session, "commit"), 0);

    // 20u << 20 is 20,971,520 bytes, exactly 20 chunks of 1,048,576. The write loop passes a full
    // chunk each time without clamping, so the size must stay a multiple of Chunk or the last
    // write would read past the end of Value.
    const std::string Value = Pattern(20u << 20);
    const std::int64_t Chunk = 1 << 20;
    {
        test::TAsaTestDataset DS;
        DS.SetSession(Session.get());
        DS.SetReadOnly(false);
        DS.SetCacheBlobs(CacheBlobs);
        DS.SetText("select id, data from pics");
        DS.Open();
        DS.Edit();
        {
            // The inner block destroys the write stream before Post, so no stream on the field is
            // open when the record is posted.
            auto W = DS.CreateBlobStream(DS.FieldByName("DATA"), bmWrite);
            for (std::int64_t At = 0; At < static_cast<std::int64_t>(Value.size()); At += Chunk)
                ASSERT_EQ(W->Write(Value.data() + At, Chunk), Chunk);
        }
        DS.Post();
        ASSERT_GE(asatest::ExecImm(*Session, "commit"), 0);
    }
    // Asks the server for the length, so a short write shows up here apart from any fault in
    // reading back.
    EXPECT_EQ(dstest::EngineValue(*Session, "select length(data) from pics where id = 1").AsInt64(),
              static_cast<long long>(Value.size()));

    // A new dataset, whose record buffer holds nothing left over from the writing.
    test::TAsaTestDataset DS;
    DS.SetSession(Session.get());
    DS.SetCacheBlobs(CacheBlobs);
    DS.SetText("select id, data from pics");
    DS.Open();
    // Both passes read the same record without moving, which lets the second one find what the
    // first left in the buffer.
    for (int Pass = 0; Pass < 2; ++Pass) {
        SCOPED_TRACE(Pass);
        auto R = DS.CreateBlobStream(DS.FieldByName("DATA"), bmRead);
        // Must be asked before the first read, because reading the whole value changes the answer
        // when blobs are cached.
        const bool CachedAtStart = static_cast<TOrvanDatasetBlobStream*>(R.get())->Cached();
        EXPECT_EQ(R->Size(), static_cast<std::int64_t>(Value.size()));
        std::string Back(Value.size(), '\0');
        std::int64_t Got = 0;
        for (;;) {
            // Reads of 1,048,569 bytes do not line up with the chunks written. If each is filled,
            // 20 reads give 20,971,380 bytes, the next gives the last 140, and one asking for 0
            // bytes ends the loop.
            const std::int64_t N = R->Read(Back.data() + Got, std::min<std::int64_t>(Chunk - 7, Back.size() - Got));
            if (N <= 0) break;
            Got += N;
        }
        EXPECT_EQ(Got, static_cast<std::int64_t>(Value.size()));
        // Compared inside EXPECT_TRUE so that a failure does not print two 20 MB strings.
        EXPECT_TRUE(Back == Value) << "bytes differ";
        EXPECT_EQ(CachedAtStart, CacheBlobs && Pass == 1)
            << "the second read comes from the record buffer exactly when blobs are cached";
        EXPECT_EQ(static_cast<TOrvanDatasetBlobStream*>(R.get())->Cached(), CacheBlobs)
            << "a value read whole stays with the record only when blobs are cached";
    }
}

INSTANTIATE_TEST_SUITE_P(Cache, DatasetEngineBlob,
                         ::testing::Combine(::testing::ValuesIn(dstest::EngineBackends()), ::testing::Bool()),
                         [](const auto& I) {
                             return std::string(std::get<0>(I.param).Name) +
                                    (std::get<1>(I.param) ? "_cached" : "_not_cached");
                         });

} // namespace
