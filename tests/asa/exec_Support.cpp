// Shared fixtures of the executable-side, field-data and blob-stream tests (see exec_Support.h).
#include "tests/asa/exec_Support.h"

#include <cstring>

namespace exectest {

// Puts counting wrappers in front of six library entry points and supplies the sessions, queries
// and patterned values that the tests share. When a statement loads its library, the real pointers
// are kept in one shared record and the statement's own pointers are turned to the wrappers. Each
// wrapper notes the call in the shared counters and passes it on. Both records live for the whole
// process, so the counters have to be reset before each test.
TChangeCalls& ChangeCalls() {
    static TChangeCalls C;
    return C;
}

namespace {

struct TRealChanges {
    Tdbpp_get_data GetData = nullptr;
    Tdbpp_update Update = nullptr;
    Tdbpp_put_into PutInto = nullptr;
    Tdbpp_delete Delete = nullptr;
    Tdbpp_explain Explain = nullptr;
    Tdbpp_resume Resume = nullptr;
};
TRealChanges& Real() {
    static TRealChanges R;
    return R;
}

void FwdGetData(Tsqlca* ca, char* cursor, std::uint16_t column, std::int32_t offset, Tsqlda* da,
                std::uint16_t x) {
    ++ChangeCalls().GetData;
    ChangeCalls().GetDataOffsets.push_back(offset);
    Real().GetData(ca, cursor, column, offset, da, x);
    // A DT_BINARY variable begins with a two-byte length word, copied here once the engine has
    // filled it. The mask takes the flag bits off the type first. Other types are noted as 0.
    std::uint16_t Len = 0;
    if (da && da->sqld > 0 && da->sqlvar[0].sqldata && (da->sqlvar[0].sqltype & DT_TYPES) == DT_BINARY)
        std::memcpy(&Len, da->sqlvar[0].sqldata, 2);
    // A negative sqlcode is an error and is noted as -1. Warnings are positive and keep the
    // length.
    ChangeCalls().GetDataLengths.push_back(ca->sqlcode >= 0 ? Len : -1);
}
void FwdUpdate(Tsqlca* ca, char* cursor, Tsqlda* values) {
    ++ChangeCalls().Update;
    Real().Update(ca, cursor, values);
}
void FwdPutInto(Tsqlca* ca, char* cursor, Tsqlda* values, Tsqlda* row) {
    ++ChangeCalls().PutInto;
    ChangeCalls().PutIntoWithData.clear();
    // Bounded by sqld and sqln, because sqld may name more variables than the sqln that were
    // allocated.
    for (int i = 0; values && i < values->sqld && i < values->sqln; ++i)
        ChangeCalls().PutIntoWithData.push_back(values->sqlvar[i].sqldata != nullptr);
    Real().PutInto(ca, cursor, values, row);
}
void FwdDelete(Tsqlca* ca, char* cursor, char* a, char* b) {
    ++ChangeCalls().Delete;
    Real().Delete(ca, cursor, a, b);
}
void FwdExplain(Tsqlca* ca, char* cursor, std::uint16_t x, Tsqlda* da) {
    ++ChangeCalls().Explain;
    Real().Explain(ca, cursor, x, da);
}
void FwdResume(Tsqlca* ca, char* cursor) {
    ++ChangeCalls().Resume;
    Real().Resume(ca, cursor);
}

} // namespace

void TChangeCountingSQL::InternalLoadLibraryProcs() {
    TCountingSQL::InternalLoadLibraryProcs();
    if (sql_lib_version < 7) return; // the older call form takes the module record second
    TRealChanges& R = Real();
    // The base load has to come first. Each pointer is saved before it is replaced; in the other
    // order the wrapper would call itself.
    R.GetData = dbpp_get_data, dbpp_get_data = &FwdGetData;
    R.Update = dbpp_update, dbpp_update = &FwdUpdate;
    R.PutInto = dbpp_put_into, dbpp_put_into = &FwdPutInto;
    R.Delete = dbpp_delete, dbpp_delete = &FwdDelete;
    R.Explain = dbpp_explain, dbpp_explain = &FwdExplain;
    R.Resume = dbpp_resume, dbpp_resume = &FwdResume;
}

std::unique_ptr<TChangeCountingSQL> TExecTest::NewChangeSQL(TAsaSession* On) {
    auto SQL = std::make_unique<TChangeCountingSQL>(nullptr);
    SQL->SetSession(On ? On : Session.get());
    return SQL;
}

std::unique_ptr<TAsaSession> TExecTest::SecondSession() {
    auto Second = asatest::NewDbaSession(File, stServer);
    Second->Open();
    EXPECT_TRUE(Second->Connected()) << Second->LastError();
    return Second;
}

Variant TExecTest::QueryValue(TAsaSession& On, const String& SQL) {
    TAsaSQL Query(nullptr);
    Query.SetSession(&On);
    // False means either an error or an empty result. Opened tells them apart: the check fails
    // only on an error, and an empty result quietly gives Null.
    if (!Query.OpenRead(SQL, {})) {
        EXPECT_TRUE(Query.Opened()) << SQL << ": " << Query.LastError();
        return Null();
    }
    return Query.GetFieldValue(0);
}

TBytes PatternBytes(std::size_t Size) {
    TBytes Bytes(Size);
    // i * 7 alone would repeat every 256 bytes. The added i / 251 breaks that: byte 0 is 0, while
    // byte 256 is (1792 + 1) % 256 = 1.
    for (std::size_t i = 0; i < Size; ++i)
        Bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) % 256);
    return Bytes;
}

String PatternText(std::size_t Size) {
    String Text(Size, 'a');
    // Each block of 26 letters starts one letter later than the block before: index 0 gives 'a',
    // index 26 gives (130 + 1) % 26 = 1, which is 'b'.
    for (std::size_t i = 0; i < Size; ++i)
        Text[i] = static_cast<char>('a' + (i * 5 + i / 26) % 26);
    return Text;
}

String Repeat(const String& Text, std::size_t Count) {
    String Out;
    Out.reserve(Text.size() * Count);
    for (std::size_t i = 0; i < Count; ++i)
        Out += Text;
    return Out;
}

} // namespace exectest
