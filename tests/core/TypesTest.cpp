// Tests of the core vocabulary: packed slots of definition lists, lookups, variable buffers, the
// exception and its class references, the message table and the module routines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/OrvanSQL.h"
#include "core/OrvanTypes.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Variant.h"

using namespace orvan;

namespace {

// A definition's type and size are laid out by a statement: its driver-side helpers set them.
struct TLayout : TOrvanSQL {
    using TOrvanSQL::SetFieldDefSize;
    using TOrvanSQL::SetFieldDefTypes;
};

// Gives the new definition its size and type through static helpers, so no statement object is
// needed. The size is set before the caller can add another definition, which lets the next slot
// start behind this one.
TOrvanFieldDef* AddSized(TOrvanFieldDefs& Defs, const String& Name, int Size, TOrvanFieldTypes T = ntString) {
    TOrvanFieldDef* D = Defs.AddFieldDef(Name);
    TLayout::SetFieldDefSize(*D, Size);
    TLayout::SetFieldDefTypes(*D, T, 0);
    return D;
}

TEST(FieldDefs, SlotsArePackedInListOrder) {
    TOrvanFieldDefs Defs;
    TOrvanFieldDef* A = AddSized(Defs, "A", 4);
    EXPECT_EQ(A->FieldNo(), 0);
    EXPECT_EQ(A->Offset(), 0);
    // A size of 9 shows that slots get no alignment padding: C starts at 4 + 9 = 13, and the list
    // ends at 13 + 2 = 15.
    AddSized(Defs, "B", 9);
    TOrvanFieldDef* C = AddSized(Defs, "C", 2);
    EXPECT_EQ(C->FieldNo(), 2);
    EXPECT_EQ(C->Offset(), 13);
    EXPECT_EQ(Defs.Size(), 15);
    EXPECT_EQ(C->Owner(), &Defs);
    EXPECT_EQ(C->DataType(), ntString);
}

// A definition's type and slot describe a statement's buffers: outside code reads them (and may
// rename the column) but cannot change them.
template <class T>
concept SetsLayout = requires(T& D) { D.SetSize(1); } || requires(T& D) { D.SetOffset(1); } ||
                     requires(T& D) { D.SetFieldNo(1); } || requires(T& D) { D.SetDataType(ntString); } ||
                     requires(T& D) { D.SetExtDataType(1); } || requires(T& D) { D.SetNulls(true); } ||
                     requires(T& D) { D.SetDisplayLen(1); } || requires(T& D) { D.SetPrecision(1); } ||
                     requires(T& D) { D.SetDecimals(1); } || requires(T& D) { D.SetKeyIndicator(kiRegularField); };
// Both calls must compile for this to hold, whereas one accessible setter is enough for
// SetsLayout. Because T is a template parameter, a missing or inaccessible member makes the
// concept false instead of stopping the build.
template <class T>
concept Renames = requires(T& D) {
    D.SetName(String());
    D.SetAnsiName(AnsiString());
};
// Covers only the setters the concept names. A setter that is added or renamed has to be entered
// there too, or this assertion keeps holding without checking it.
static_assert(!SetsLayout<TOrvanFieldDef>);
static_assert(Renames<TOrvanFieldDef>);

TEST(FieldDefs, NewDefinitionStartsEmpty) {
    TOrvanFieldDefs Defs;
    TOrvanFieldDef* D = Defs.AddFieldDef("X");
    EXPECT_EQ(D->DataType(), ntUnknown);
    EXPECT_EQ(D->Size(), 0);
    EXPECT_FALSE(D->Nulls());
    EXPECT_EQ(D->KeyIndicator(), kiRegularField);
    // The list already has one definition, but without a size it takes no room.
    EXPECT_EQ(Defs.Size(), 0);
}

TEST(FieldDefs, ResizingLaterDoesNotMoveTheFollowingSlots) {
    TOrvanFieldDefs Defs;
    TOrvanFieldDef* A = AddSized(Defs, "A", 4);
    TOrvanFieldDef* B = AddSized(Defs, "B", 8);
    // The total follows the new size, 100 + 8 = 108, but B keeps the offset it got when A was 4
    // bytes long. A would now reach into B's slot, so a definition needs its final size before the
    // next one takes its place.
    TLayout::SetFieldDefSize(*A, 100);
    EXPECT_EQ(B->Offset(), 4);
    EXPECT_EQ(Defs.Size(), 108);
}

TEST(FieldDefs, LookupsIgnoreCaseAndTheFirstMatchWins) {
    TOrvanFieldDefs Defs;
    AddSized(Defs, "NAME", 4);
    AddSized(Defs, "A", 4);
    AddSized(Defs, "a", 4);
    AddSized(Defs, "Ärger", 4);
    EXPECT_EQ(Defs.IndexOf("name"), 0);
    // "A" and "a" are the same name to the lookup, so the definition at index 2 can be reached
    // only by its index.
    EXPECT_EQ(Defs.IndexOf("a"), 1);
    // Case folding has to cover letters outside ASCII too.
    EXPECT_EQ(Defs.IndexOf("äRGER"), 3);
    EXPECT_EQ(Defs.IndexOf("missing"), -1);
    EXPECT_EQ(Defs.FieldByName("A"), Defs.Items(1));
    EXPECT_EQ(Defs.FieldByName("missing"), nullptr);
}

TEST(FieldDefs, ItemsOutOfRangeAnswerNone) {
    TOrvanFieldDefs Defs;
    EXPECT_EQ(Defs.Items(0), nullptr);
    AddSized(Defs, "A", 1);
    EXPECT_EQ(Defs.Items(-1), nullptr);
    // Count() is the first index past the end. Like -1 it gives a null pointer and raises nothing,
    // so callers of Items have to test the result.
    EXPECT_EQ(Defs.Items(Defs.Count()), nullptr);
    EXPECT_NE(Defs[0], nullptr);
}

TEST(FieldDefs, AnyBlobMeansExactlyTheThreeBlobKinds) {
    TOrvanFieldDefs Defs;
    // All of these kinds share one list, so a single one wrongly taken for a blob would turn the
    // answer true. ntBinary is among them and does not count.
    for (TOrvanFieldTypes T : {ntUnknown, ntString, ntInteger, ntInt64, ntFloat, ntCurrency, ntDate, ntTime,
                               ntDateTime, ntBoolean, ntBinary, ntWideString})
        AddSized(Defs, "F", 1, T);
    EXPECT_FALSE(Defs.AnyBlob());
    // Each kind gets a list of its own, so that one can't hide a miss of another. The blob comes
    // second, which a check of the first definition alone would not find.
    for (TOrvanFieldTypes T : {ntMemo, ntBlob, ntWideMemo}) {
        TOrvanFieldDefs One;
        AddSized(One, "B", 1, ntBinary);
        AddSized(One, "M", 1, T);
        EXPECT_TRUE(One.AnyBlob()) << int(T);
    }
}

TEST(FieldDefs, ClearAndDestroyingADefinitionKeepTheListConsistent) {
    TOrvanFieldDefs Defs;
    AddSized(Defs, "A", 4);
    AddSized(Defs, "B", 4);
    AddSized(Defs, "C", 4);
    // A definition destroyed by itself leaves its owner's list.
    std::unique_ptr<TOrvanFieldDef>(Defs.Items(1)).reset();
    // Has to be an ASSERT: with a wrong count Items(1) could be null, and the next line
    // dereferences it. C has moved up from index 2 to 1, and the total drops from 12 to 8.
    ASSERT_EQ(Defs.Count(), 2);
    EXPECT_EQ(Defs.Items(1)->Name(), "C");
    EXPECT_EQ(Defs.Size(), 8);
    Defs.Clear();
    EXPECT_EQ(Defs.Count(), 0);
    EXPECT_EQ(Defs.Size(), 0);
    // The list is usable again; numbering starts afresh.
    EXPECT_EQ(AddSized(Defs, "D", 2)->FieldNo(), 0);
}

TEST(FieldDefs, DefinitionWithoutOwnerStandsAlone) {
    TOrvanFieldDef D(nullptr, "Solo");
    EXPECT_EQ(D.Owner(), nullptr);
    EXPECT_EQ(D.Name(), "Solo");
    EXPECT_EQ(D.AnsiName(), "Solo");
}

TEST(FieldDefs, AnsiNameFollowsTheNameInTheSystemCodePage) {
    // The code page outlives this test, so it is put back at the end. The checks in between are
    // EXPECTs because a failed ASSERT would return before the restore.
    const unsigned Saved = GetACP();
    SetACP(CP_LATIN1);
    TOrvanFieldDefs Defs;
    TOrvanFieldDef* D = Defs.AddFieldDef("Größe");
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the e would become part of \xdf.
    EXPECT_EQ(D->AnsiName(), "Gr\xf6\xdf"
                             "e");
    D->SetName("Maß");
    EXPECT_EQ(D->AnsiName(), "Ma\xdf");
    // Works in one direction only: SetName also renews the ANSI name, while SetAnsiName leaves the
    // name as it was.
    D->SetAnsiName("blobparam1"); // the driver names blob variables this way
    EXPECT_EQ(D->AnsiName(), "blobparam1");
    EXPECT_EQ(D->Name(), "Maß");
    SetACP(Saved);
}

TEST(VariableDefs, SetBufSizeGivesAFreshZeroFilledBuffer) {
    TOrvanVariableDefs V;
    V.SetBufSize(16);
    ASSERT_NE(V.Buffer(), nullptr);
    EXPECT_EQ(V.BufSize(), 16);
    // Non-zero filler, so that old bytes would show if the smaller buffer reused the same memory
    // without clearing it.
    std::memset(V.Buffer(), 0xAB, 16);
    V.SetBufSize(8); // old contents are not kept
    ASSERT_NE(V.Buffer(), nullptr);
    for (int I = 0; I < 8; ++I)
        EXPECT_EQ(V.Buffer()[I], 0) << I;
    std::memset(V.Buffer(), 0xCD, 8);
    // Zeroes the bytes in place, unlike Clear, which also drops the buffer, the definitions and
    // the binding.
    V.ClearBuffer();
    for (int I = 0; I < 8; ++I)
        EXPECT_EQ(V.Buffer()[I], 0) << I;
}

TEST(VariableDefs, ZeroOrNegativeSizeLeavesNoBuffer) {
    TOrvanVariableDefs V;
    // Starts with a real buffer so that size 0 has something to drop. The negative size further
    // down must be stored as 0, not as -7.
    V.SetBufSize(4);
    V.SetBufSize(0);
    EXPECT_EQ(V.Buffer(), nullptr);
    EXPECT_EQ(V.BufSize(), 0);
    V.SetBufSize(-7);
    EXPECT_EQ(V.Buffer(), nullptr);
    EXPECT_EQ(V.BufSize(), 0);
    V.ClearBuffer(); // no buffer: nothing to do, nothing touched
}

TEST(VariableDefs, ClearResetsDefinitionsBufferAndBinding) {
    TOrvanVariableDefs V;
    V.SetIsBound(true);
    V.Clear(); // also without a buffer
    EXPECT_FALSE(V.IsBound());
    EXPECT_EQ(V.BufSize(), 0);

    // Variables may share a name. Their sizes add up to 4 + 8 = 12, which becomes the buffer size
    // below.
    AddSized(V, "?", 4, ntInteger);
    AddSized(V, "?", 8, ntFloat);
    V.SetBufSize(V.Size());
    V.SetIsBound(true);
    V.Clear();
    EXPECT_EQ(V.Count(), 0);
    EXPECT_EQ(V.Buffer(), nullptr);
    EXPECT_EQ(V.BufSize(), 0);
    EXPECT_FALSE(V.IsBound());
}

// --- exceptions ------------------------------------------------------------------------------------

class ETestDriverException : public EOrvanException {
public:
    using EOrvanException::EOrvanException;
};

TEST(OrvanException, CarriesTheMessageUnchangedAndTheCode) {
    try {
        throw EOrvanException("Error -141: Table 'x' not found", 5, 99);
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Error -141: Table 'x' not found");
        // Caught through the base class, the object is still an EOrvanException. The check comes
        // first because the reference cast on the next line would throw std::bad_cast for any
        // other type.
        ASSERT_NE(dynamic_cast<const EOrvanException*>(&E), nullptr);
        EXPECT_EQ(dynamic_cast<const EOrvanException&>(E).ErrorCode(), 5);
    }
}

TEST(OrvanException, ClassReferenceRaisesTheNamedClass) {
    EXPECT_THROW(EOrvanExceptionClass::Of<ETestDriverException>().Raise("m", -100), ETestDriverException);
    try {
        // A default class reference raises EOrvanException itself. The handler for the descendant
        // stands before the base handler, which would otherwise catch both and hide a wrong class.
        EOrvanExceptionClass().Raise("plain", 7);
        FAIL() << "Raise returned";
    } catch (const ETestDriverException&) {
        FAIL() << "the default reference raised a descendant";
    } catch (const EOrvanException& E) {
        EXPECT_EQ(E.Message(), "plain");
        EXPECT_EQ(E.ErrorCode(), 7);
    }
}

// --- message table -------------------------------------------------------------------------------------

TEST(ResourceStrings, ExactTextsUnderTheirIdentifiers) {
    const std::pair<const char*, const char*> Expected[] = {
        {"_ORVAN_ERR_LIB_PATH_NOT_FOUND", "Could not find database library path"},
        {"_ORVAN_ERR_LIB_LOAD_FAILED", "Could not load the Database Interface library"},
        {"_ORVAN_ERR_LIB_INIT_FAILED", "Unable to initialize database interface"},
        {"_ORVAN_ERR_LIB_WRONG", "Function not supported by this version of the Database Interface library"},
        {"_ORVAN_ERR_SESS_NIL", "The session property is not linked to a session"},
        {"_ORVAN_ERR_SESS_TRANS_ACTIVE", "A user transaction is already in progress"},
        {"_ORVAN_ERR_SESS_CONNECTED", "Cannot perform this operation while connected to a database"},
        {"_ORVAN_ERR_SESS_INVALID_HANDLE", "Invalid database handle"},
        {"_ORVAN_ERR_STMT_NOT_PREPARED", "The statement is not prepared"},
        {"_ORVAN_ERR_CURS_NOT_QUERY", "The statement doesn't return a result-set"},
        {"_ORVAN_ERR_CURS_IS_QUERY", "The statement returns a result-set"},
        {"_ORVAN_ERR_CURS_BI_NOT_SUPP", "Bidirectional cursors not supported"},
        {"_ORVAN_ERR_CURS_NOT_PREPARED", "The cursor is not prepared"},
        {"_ORVAN_ERR_CURS_NOT_OPENED", "The cursor is not opened"},
        {"_ORVAN_ERR_CURS_READ_ONLY", "The cursor is read-only"},
        {"_ORVAN_ERR_CURS_MISSING_ROWID", "Cursor is missing rowid"},
        {"_ORVAN_ERR_FIELD_NOT_FOUND", "Field \"%s\" not found"},
        {"_ORVAN_ERR_PARAM_NOT_FOUND", "Host variable \"%s\" not found"},
        {"_ORVAN_ERR_BLOB_REQUIRED", "Field \"%s\" is not a blob"},
        {"_ORVAN_ERR_BLOB_STREAM_INVALID", "Not a valid stream parameter"},
        {"_ORVAN_ERR_BLOB_PICTURE_INVALID", "Not a valid picture parameter"},
        {"_ORVAN_TXT_TRUE", "True"},
        {"_ORVAN_TXT_FALSE", "False"},
    };
    // With equal counts and every identifier below found, the table can hold no further entry. A
    // new message therefore has to be added to this list as well.
    ASSERT_EQ(OrvanBaseResourceStrings().size(), std::size(Expected));
    for (const auto& [Ident, Text] : Expected) {
        const char* Got = OrvanLoadResString(Ident);
        ASSERT_NE(Got, nullptr) << Ident;
        EXPECT_STREQ(Got, Text) << Ident;
    }
    EXPECT_EQ(OrvanLoadResString("_ORVAN_ERR_NO_SUCH"), nullptr);
}

TEST(ResourceStrings, DesignatorFillsThePlaceholder) {
    EXPECT_EQ(Format(_ORVAN_ERR_FIELD_NOT_FOUND, {"CUST_ID"}), "Field \"CUST_ID\" not found");
    EXPECT_EQ(Format(_ORVAN_ERR_PARAM_NOT_FOUND, {String("3")}), "Host variable \"3\" not found");
}

// --- module routines -------------------------------------------------------------------------------------

void ExpectLibWrong(const std::function<void()>& Call) {
    try {
        Call();
        // FAIL returns from this helper only, so the calling test goes on. Exceptions of other
        // types are not caught here and reach gtest.
        FAIL() << "returned normally";
    } catch (const EOrvanException& E) {
        EXPECT_EQ(E.Message(), _ORVAN_ERR_LIB_WRONG);
        EXPECT_EQ(E.ErrorCode(), 0);
    }
}

TEST(DummyProc, RaisesTheMissingFunctionErrorWithCodeZero) {
    ExpectLibWrong([] { OrvanDummyProc(); });
    using TEntry = short (*)(void*, const char*, int);
    // Gives a function pointer with the entry's own signature, so it can stand in for a missing
    // library function. Calling it raises the error whatever the arguments are; the NoExcept form
    // below returns 0 instead.
    TEntry Missing = OrvanDummyProcFor<TEntry>();
    ExpectLibWrong([&] { (void)Missing(nullptr, "x", 1); });
    EXPECT_EQ(OrvanDummyProcNoExcept(), 0);
}

TEST(EmptyParam, IsNull) {
    EXPECT_TRUE(OrvanEmptyParam.IsNull());
}

TEST(ApplicationHandleException, HandsTheExceptionToTheInstalledHandler) {
    String Seen;
    TObject* SeenSender = nullptr;
    TObject Sender;
    // The handler holds references to locals of this test, so it has to be removed before they go
    // out of scope.
    Application->SetOnException([&](TObject* S, const Exception& E) {
        SeenSender = S;
        Seen = E.Message();
    });
    try {
        throw EOrvanException("connect failed", -100, 0);
    } catch (...) {
        // Only the sender is passed. The routine takes the exception from the one being handled,
        // so it has to be called inside a catch block.
        OrvanApplicationHandleException(&Sender);
    }
    Application->SetOnException(nullptr);
    EXPECT_EQ(Seen, "connect failed");
    EXPECT_EQ(SeenSender, &Sender);

    // Without a handler the exception is swallowed.
    try {
        throw EOrvanException("ignored", 0, 0);
    } catch (...) {
        EXPECT_NO_THROW(OrvanApplicationHandleException(&Sender));
    }
}

} // namespace
