// dbxorvan, commands: parameters, preparing (with procedure calls built from the catalog), executing,
// the result sets of a procedure, the column items the cursors read, and the row count.
#include "dbx/DbxCommand.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbx/DbxMetaData.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace orvan {

// --- items ---------------------------------------------------------------------------------------------

TSQLDataItemORVAN::TSQLDataItemORVAN(TSQLItemsORVAN* Owner) : FOwner(Owner) {}

TSQLDataItemORVAN::~TSQLDataItemORVAN() {
    // An item deleted on its own takes itself out of the list, so the list keeps no pointer to a
    // dead item. A null owner means the list has already let go of it, as Clear arranges.
    if (FOwner) FOwner->Remove(this);
}

void TSQLItemsORVAN::Remove(TSQLDataItemORVAN* Item) {
    FItems.erase(std::remove(FItems.begin(), FItems.end(), Item), FItems.end());
}

void TSQLItemsORVAN::Clear() {
    while (!FItems.empty()) {
        TSQLDataItemORVAN* Last = FItems.back();
        FItems.pop_back();
        // The item is out of the list and its owner link is cut before the delete; otherwise its
        // destructor would call Remove on the list that is being emptied.
        Last->FOwner = nullptr;
        delete Last;
    }
}

void TSQLParamORVAN::StoreString(const String& V) {
    FieldType = ntString;
    FValue = Variant(V);
}
void TSQLParamORVAN::StoreInteger(std::int32_t V) {
    FieldType = ntInteger;
    FValue = Variant(V);
}
void TSQLParamORVAN::StoreInt64(std::int64_t V) {
    FieldType = ntInt64;
    FValue = Variant(V);
}
void TSQLParamORVAN::StoreFloat(double V) {
    FieldType = ntFloat;
    FValue = Variant(V);
}
void TSQLParamORVAN::StoreCurrency(double V) {
    FieldType = ntCurrency;
    FValue = Variant(V);
}
void TSQLParamORVAN::StoreDate(TDateTime V) {
    FieldType = ntDate;
    // A date keeps whole days: 45000.75 is stored as 45000.
    FValue = Variant::FromDateTime(std::trunc(V));
}
void TSQLParamORVAN::StoreTime(TDateTime V) {
    FieldType = ntTime;
    // The time is the size of the fraction without its sign, because date-times below zero count
    // the time away from zero: both 1.25 and -1.25 give 0.25, which is 06:00.
    FValue = Variant::FromDateTime(std::fabs(V - std::trunc(V)));
}
void TSQLParamORVAN::StoreDateTime(TDateTime V) {
    FieldType = ntDateTime;
    FValue = Variant::FromDateTime(V);
}
void TSQLParamORVAN::StoreBoolean(bool V) {
    FieldType = ntBoolean;
    FValue = Variant(V);
}
void TSQLParamORVAN::StoreMemo(const String& V) {
    FieldType = ntMemo;
    FValue = Variant(V);
}
void TSQLParamORVAN::StoreBlob(const String& Bytes) {
    FieldType = ntBlob;
    // Bytes are held as a string here, zero bytes included; CollectValues turns them into a byte
    // array when the statement runs.
    FValue = Variant(Bytes);
}
void TSQLParamORVAN::StoreNull() {
    // The type goes back to unknown with the value, so a place that held a blob before is not
    // treated as one by CollectValues.
    FieldType = ntUnknown;
    FValue = Variant::Null();
}

// --- command -------------------------------------------------------------------------------------------

namespace {

// Trailing blanks, then the run of semicolons that ends the text; blanks in front of that run stay.
String CleanSQL(const String& SQL) {
    String S = SQL;
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r' || S.back() == '\n'))
        S.pop_back();
    // Blanks are not stripped a second time: "select 1 ;; " first loses its last blank, then both
    // semicolons, and ends as "select 1 " with one blank left.
    while (!S.empty() && S.back() == ';')
        S.pop_back();
    return S;
}

std::uint16_t MapColumnType(TOrvanFieldTypes T, std::uint16_t& SubType, bool& Mapped) {
    SubType = 0;
    Mapped = true;
    switch (T) {
    case ntString:
        return fldZSTRING;
    case ntInteger:
    case ntInt64:
        return fldINT32;
    case ntFloat:
    case ntCurrency:
        return fldFLOAT;
    case ntDate:
        return fldDATE;
    case ntTime:
        return fldTIME;
    case ntDateTime:
        return fldDATETIME;
    case ntBoolean:
        return fldBOOL;
    case ntBinary:
        return fldBYTES;
    case ntMemo:
        SubType = fldstMEMO;
        return fldBLOB;
    case ntBlob:
        SubType = fldstBINARY;
        return fldBLOB;
    default:
        // An unknown type is reported through Mapped instead of an exception, so BuildColumns can
        // go on describing the remaining columns and still return an error code.
        Mapped = false;
        return fldUNKNOWN;
    }
}

template <class T> T ReadAs(const void* P) {
    T V{};
    // The host's buffer is untyped and may not be aligned for T, so the bytes are copied rather
    // than read through a cast pointer. The buffer must hold at least sizeof T bytes.
    std::memcpy(&V, P, sizeof V);
    return V;
}

template <class T> void WriteAs(void* P, T V) {
    std::memcpy(P, &V, sizeof V);
}

} // namespace

TSQLCommandORVAN::TSQLCommandORVAN(TSQLConnectionORVAN* Connection)
    : FConnection(Connection), FSQL(std::make_unique<TAsaSQL>(nullptr)) {
    FSQL->SetCursorType(actDefault);
    FSQL->SetSession(&Connection->Session());
    // With exceptions switched off, a failing statement call answers false, and CheckResult
    // decides whether that becomes an exception.
    FSQL->SetWantExceptions(false);
    Connection->AddCommand(this);
}

// The order matters: cursors are told first because they read this command's columns, the columns
// go before the statement whose row buffer they point into, and the command leaves the
// connection's list last. Errors while freeing the statement are swallowed, as a destructor must
// not throw.
TSQLCommandORVAN::~TSQLCommandORVAN() {
    for (TSQLCursorORVAN* C : FCursors)
        C->CommandGone();
    FCursors.clear();
    FColumns.Clear();
    FParams.Clear();
    try {
        FSQL.reset();
    } catch (...) {
    }
    if (FConnection) FConnection->RemoveCommand(this);
}

// Detaches the command from a connection that is going away while the host may still hold the
// command. The statement object stays but loses its session, and the null FConnection keeps the
// destructor from calling RemoveCommand on a dead connection.
void TSQLCommandORVAN::ConnectionGone() {
    InvalidateCursors();
    FColumns.Clear();
    try {
        FSQL->SetSession(nullptr);
    } catch (...) {
    }
    FConnection = nullptr;
}

void TSQLCommandORVAN::RemoveCursor(TSQLCursorORVAN* Cursor) {
    FCursors.erase(std::remove(FCursors.begin(), FCursors.end(), Cursor), FCursors.end());
}

// Runs a step and turns its exceptions into a result code, because the host expects codes and not
// C++ exceptions. The text is kept in FErrors until getErrorMessage fetches it; a code that the
// step returns itself adds no text.
template <class F> SQLResult TSQLCommandORVAN::Guarded(F&& Step) {
    try {
        return Step();
    } catch (const Exception& E) {
        FErrors.Add(E.Message());
        return DBXERR_SQLERROR;
    } catch (const std::exception& E) {
        FErrors.Add(E.what());
        return DBXERR_SQLERROR;
    }
}

void TSQLCommandORVAN::CheckResult(bool Success) {
    // A false answer counts as a failure just when the error code is negative; with zero or a
    // positive code the caller carries on.
    if (!Success && FSQL->GetLastErrorCode() < 0)
        throw EAsaException(FSQL->GetLastError(), FSQL->GetLastErrorCode());
}

SQLResult TSQLCommandORVAN::SetOption(TSQLCommandOption Option, std::intptr_t Value) {
    switch (Option) {
    case eCommBlobSize:
        FBlobSize = static_cast<std::int32_t>(Value);
        return DBXERR_NONE;
    case eCommStoredProc:
        // The low byte alone carries the flag: a Value of 0x100 counts as false. The flag makes
        // the next prepare take its text as a procedure name.
        FStoredProc = (Value & 0xFF) != 0;
        return DBXERR_NONE;
    case eCommPackageName:
        // Accepted without effect, so a host that sets it as a matter of course does not see an
        // error.
        return DBXERR_NONE;
    default:
        return DBXERR_NOTSUPPORTED;
    }
}

SQLResult TSQLCommandORVAN::GetOption(TSQLCommandOption Option, void* Value, std::int16_t, std::int16_t*) {
    if (Option != eCommBlobSize || !Value) return DBXERR_NOTSUPPORTED;
    WriteAs<std::int32_t>(Value, FBlobSize);
    return DBXERR_NONE;
}

// Stores the host's value for place Number, counted from 1. It must come after prepare, which
// discards the old items and makes new ones. The value is copied into the item, and CollectValues
// gathers it at execute.
SQLResult TSQLCommandORVAN::setParameter(std::uint16_t Number, std::uint16_t, TSTMTParamType ParamType,
                                         std::uint16_t DataType, std::uint16_t SubType, std::int32_t,
                                         std::int32_t, std::uint32_t Length, void* Buffer,
                                         std::int32_t NullIndicator) {
    if (ParamType == paramUNKNOWN) return DBXERR_NONE;
    auto* Item = dynamic_cast<TSQLParamORVAN*>(FParams.Items(static_cast<int>(Number) - 1));
    if (!Item) return DBXERR_OUTOFRANGE;
    // The host names the direction: a statement with an output place runs without a cursor and hands
    // its outputs back, and a place that only returns a value takes none.
    if (ParamType == paramOUT || ParamType == paramINOUT || ParamType == paramRET) FHasOutputParams = true;
    Item->OutputOnly = ParamType == paramOUT || ParamType == paramRET;
    Item->Direction = ParamType;
    // A null is settled before the buffer is looked at, so the host may pass a null Buffer with
    // it.
    if (NullIndicator != 0) {
        Item->StoreNull();
        return DBXERR_NONE;
    }
    return Guarded([&]() -> SQLResult {
        // Every form but a null reads the host's buffer.
        if (!Buffer) throw Exception(Format("Parameter %d has no value buffer", {static_cast<int>(Number)}));
        const auto* B = static_cast<const std::uint8_t*>(Buffer);
        switch (DataType) {
        case fldZSTRING:
            Item->StoreString(reinterpret_cast<const char*>(B));
            return DBXERR_NONE;
        case fldDATE:
            Item->StoreDate(static_cast<double>(ReadAs<std::int32_t>(B)) - DateDelta);
            return DBXERR_NONE;
        case fldBLOB:
            if (SubType == fldstMEMO) {
                Item->StoreMemo(reinterpret_cast<const char*>(B));
                return DBXERR_NONE;
            }
            if (SubType == fldstBINARY) {
                // Binary data is taken by Length, so zero bytes inside it are kept; the string and
                // memo forms instead end at their first zero byte, which the host must supply.
                Item->StoreBlob(String(reinterpret_cast<const char*>(B), Length));
                return DBXERR_NONE;
            }
            return DBXERR_UNMAPPEDTYPE;
        case fldBOOL:
            Item->StoreBoolean(B[0] != 0);
            return DBXERR_NONE;
        case fldINT16:
            Item->StoreInteger(ReadAs<std::int16_t>(B));
            return DBXERR_NONE;
        case fldINT32:
            Item->StoreInteger(ReadAs<std::int32_t>(B));
            return DBXERR_NONE;
        case fldFLOAT:
            Item->StoreFloat(ReadAs<double>(B));
            return DBXERR_NONE;
        case fldBYTES:
        case fldVARBYTES:
            Item->StoreBlob(String(reinterpret_cast<const char*>(B), Length));
            return DBXERR_NONE;
        case fldTIME: {
            const std::int32_t Ms = ReadAs<std::int32_t>(B);
            // The range is one day, 0 up to but not including 86,400,000 ms. Checking first also
            // keeps the casts to 16 bits below within 23:59:59.
            if (Ms < 0 || Ms >= MSecsPerDay) throw EConvertError(Format("%d is not a valid time", {Ms}));
            const int Secs = Ms / 1000;
            // Whole seconds are kept and milliseconds dropped: 45,296,789 ms gives 45,296 s, which
            // is 12:34:56.
            Item->StoreTime(EncodeTime(static_cast<std::uint16_t>(Secs / 3600),
                                       static_cast<std::uint16_t>(Secs / 60 % 60),
                                       static_cast<std::uint16_t>(Secs % 60), 0));
            return DBXERR_NONE;
        }
        case fldTIMESTAMP: {
            // Milliseconds from the start of 1 January of year 1; the platform's time stamp counts that
            // day as day 1.
            const double Ms = std::round(ReadAs<double>(B)) + MSecsPerDay;
            Item->StoreDateTime(TimeStampToDateTime(MSecsToTimeStamp(Ms)));
            return DBXERR_NONE;
        }
        case fldINT64:
            // The 64-bit value goes as such: a floating-point number would lose digits beyond 2^53.
            Item->StoreInt64(ReadAs<std::int64_t>(B));
            return DBXERR_NONE;
        case fldDATETIME: {
            const auto TS = ReadAs<TSQLTimeStamp>(B);
            const TDateTime D = EncodeDate(static_cast<std::uint16_t>(TS.Year), TS.Month, TS.Day);
            const TDateTime T =
                EncodeTime(TS.Hour, TS.Minute, TS.Second, static_cast<std::uint16_t>(TS.Fractions & 0xFFFF));
            // Before 30 December 1899 the day number is negative and the time counts away from
            // zero. 29 December 1899 06:00 is -1 and 0.25, so -1.25; adding would give -0.75,
            // which reads as 18:00 on the next day.
            Item->StoreDateTime(D >= 0 ? D + T : D - T);
            return DBXERR_NONE;
        }
        default:
            return DBXERR_UNMAPPEDTYPE;
        }
    });
}

// Fetches an output after the statement has run, stores it in the item under the type the server
// delivered, then writes it to the host's buffer in the layout of that type. The stored value
// replaces the earlier one, so an input/output place sends it again at the next execute unless
// setParameter is called first.
SQLResult TSQLCommandORVAN::getParameter(std::uint16_t Number, std::uint16_t, void* Value,
                                         std::int32_t Length, std::int32_t* IsBlank) {
    auto* Item = dynamic_cast<TSQLParamORVAN*>(FParams.Items(static_cast<int>(Number) - 1));
    if (!Item) return DBXERR_OUTOFRANGE;
    return Guarded([&]() -> SQLResult {
        // A parameter of the host's own statement has no name ("?"): its output is the one at its place
        // among the places the host marked as outputs, in statement order as the server lists them.
        Variant Designator(Item->Name);
        if (Item->Name == "?" && Item->Direction != paramUNKNOWN && Item->Direction != paramIN) {
            // Place counts from 0 and skips inputs: with the places out, in, in/out, parameter 3
            // has one output before it and so gets Place 1.
            int Place = 0;
            for (int i = 0; i < static_cast<int>(Number) - 1; ++i) {
                const auto* Before = static_cast<const TSQLParamORVAN*>(FParams.Items(i));
                if (Before->Direction == paramOUT || Before->Direction == paramINOUT ||
                    Before->Direction == paramRET)
                    ++Place;
            }
            Designator = Variant(Place);
        }
        const Variant V = FSQL->GetOutVar(Designator);
        switch (V.VarType()) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
            Item->StoreInteger(V.AsInteger());
            break;
        case varSingle:
        case varDouble:
        case varLongWord:
            // An unsigned 32-bit value may exceed the signed 32-bit range, for example
            // 3,000,000,000; a double holds each such value exactly.
            Item->StoreFloat(V.AsDouble());
            break;
        case varCurrency:
            Item->StoreCurrency(V.AsDouble());
            break;
        case varDate:
            Item->StoreDateTime(V.AsDateTime());
            break;
        case varOleStr:
        case varString:
        case varUString:
        case varUTF8String:
            Item->StoreString(V.AsString());
            break;
        case varBoolean:
            Item->StoreBoolean(V.AsBoolean());
            break;
        case varInt64:
            Item->StoreInt64(V.AsInt64());
            break;
        default:
            if (V.IsArray()) {
                const TBytes Bytes = V.AsBytes();
                Item->StoreBlob(String(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
            } else {
                // A value that is neither a listed type nor an array, such as null or empty, is
                // reported as blank.
                Item->StoreNull();
            }
            break;
        }
        // For a null the host's buffer is left untouched, so the host has to look at IsBlank
        // before it reads Value.
        if (Item->ValueIsNull()) {
            if (IsBlank) *IsBlank = 1;
            return DBXERR_NONE;
        }
        if (IsBlank) *IsBlank = 0;
        if (!Value) return DBXERR_NONE;
        const Variant& P = Item->Value();
        // A host that says how large its buffer is gets nothing written past it: a value that does
        // not fit is refused rather than cut.
        std::size_t Needed = 0;
        // These sizes must match what the second switch writes. Text counts its closing zero, so
        // "abc" needs 4 bytes, while binary data has none and needs its bare length.
        switch (Item->FieldType) {
        case ntString:
        case ntMemo:
            Needed = P.AsString().size() + 1;
            break;
        case ntBinary:
        case ntBlob:
            Needed = P.AsString().size();
            break;
        case ntInt64:
        case ntFloat:
        case ntCurrency:
            Needed = 8;
            break;
        case ntDateTime:
            Needed = sizeof(TSQLTimeStamp);
            break;
        case ntBoolean:
            Needed = 1;
            break;
        default:
            Needed = 4;
            break;
        }
        // A Length of 0 or less states no size, so no comparison is made and the host must provide
        // enough room itself.
        if (Length > 0 && Needed > static_cast<std::size_t>(Length))
            throw Exception(Format("The value of parameter %d needs %d bytes, the buffer holds %d",
                                   {static_cast<int>(Number), static_cast<int>(Needed), Length}));
        switch (Item->FieldType) {
        case ntString:
        case ntMemo: {
            const String S = P.AsString();
            std::memcpy(Value, S.c_str(), S.size() + 1);
            break;
        }
        case ntInteger:
            WriteAs<std::int32_t>(Value, P.AsInteger());
            break;
        case ntInt64:
            WriteAs<std::int64_t>(Value, P.AsInt64());
            break;
        case ntFloat:
        case ntCurrency:
            WriteAs<double>(Value, P.AsDouble());
            break;
        case ntDate:
            WriteAs<std::int32_t>(Value, static_cast<std::int32_t>(std::trunc(P.AsDateTime())) + DateDelta);
            break;
        case ntTime: {
            std::uint16_t H, M, S, Ms;
            DecodeTime(P.AsDateTime(), H, M, S, Ms);
            WriteAs<std::int32_t>(Value, H * 3600000 + M * 60000 + S * 1000);
            break;
        }
        case ntDateTime: {
            std::uint16_t Y, Mo, D, H, Mi, S, Ms;
            DecodeDateTime(P.AsDateTime(), Y, Mo, D, H, Mi, S, Ms);
            WriteAs(Value, TSQLTimeStamp{static_cast<std::int16_t>(Y), Mo, D, H, Mi, S, Ms});
            break;
        }
        case ntBoolean:
            *static_cast<std::uint8_t*>(Value) = P.AsBoolean() ? 1 : 0;
            break;
        case ntBinary:
        case ntBlob: {
            const String S = P.AsString();
            std::memcpy(Value, S.data(), S.size());
            break;
        }
        default:
            break;
        }
        return DBXERR_NONE;
    });
}

// Builds the call text from the procedure's parameter rows in the catalog. Row i describes item i
// of the list made by prepare; the item takes over the name, by which getParameter later asks for
// its output, and the direction. On a catalog error Result holds the code and the returned text is
// empty.
String TSQLCommandORVAN::BuildProcedureCall(const String& Name, SQLResult& Result) {
    Result = DBXERR_NONE;
    if (!FConnection) throw Exception("The connection of this command has been released");
    TDbxRef<ISQLMetaData> MetaData;
    Result = FConnection->getSQLMetaData(MetaData.Put());
    if (Result != DBXERR_NONE) return String();
    TDbxRef<ISQLCursor> Rows;
    Result = MetaData->getProcedureParams(Name.c_str(), "", Rows.Put());
    if (Result != DBXERR_NONE) {
        // The catalog request's reason is this command's failure.
        std::int16_t Len = 0;
        MetaData->getErrorMessageLen(&Len);
        String Text(static_cast<std::size_t>(Len) + 1, '\0');
        // The buffer has one character more than the reported length for the closing zero; the
        // resize then cuts it at that zero.
        MetaData->getErrorMessage(Text.data());
        Text.resize(std::strlen(Text.c_str()));
        if (!Text.empty()) FErrors.Assign(Text);
        return String();
    }
    bool Return = false;
    String Places;
    std::uint32_t NameLength = 0;
    Rows->getColumnLength(5, &NameLength);
    String NameBuffer(std::max<std::uint32_t>(NameLength, 1) + 1, '\0');
    for (int i = 0; Rows && Rows->next() == DBXERR_NONE; ++i) {
        // Rows beyond the number of parameters announced to prepare have no item and add no place
        // to the call. The loop counter still advances on each skip, so later rows keep their own
        // items.
        auto* Item = dynamic_cast<TSQLParamORVAN*>(FParams.Items(i));
        if (!Item) continue;
        LongBool Blank = 0;
        std::fill(NameBuffer.begin(), NameBuffer.end(), '\0');
        if (Rows->getString(5, NameBuffer.data(), &Blank) != DBXERR_NONE || Blank) continue;
        Item->Name = String(NameBuffer.c_str()).substr(0, 255);
        std::int32_t Type = 0;
        if (Rows->getLong(7, &Type, &Blank) != DBXERR_NONE) continue;
        if (Type == paramRET) {
            // A return value is an output too: the call runs without a cursor and hands it back.
            Return = true;
            FHasOutputParams = true;
            Item->OutputOnly = true;
        } else if (Type != paramUNKNOWN) {
            // A return value stands in front of the call and not in the brackets: the rows return,
            // in, out give "? = call name(?,?)".
            Places += Places.empty() ? "?" : ",?";
            if (Type == paramOUT || Type == paramINOUT) FHasOutputParams = true;
            Item->OutputOnly = Type == paramOUT;
        }
    }
    // The flag is used up by a successful build, so the next prepare takes its text as a statement
    // unless the host sets the option again. After a catalog error it stays set.
    FStoredProc = false;
    return Format(Return ? "? = call %s(%s)" : "call %s(%s)", {Name, Places});
}

SQLResult TSQLCommandORVAN::prepare(const char* SQL, std::uint16_t ParamCount) {
    // Old cursors and columns go first because they refer to the row buffer of the statement about
    // to be replaced.
    InvalidateCursors();
    FColumns.Clear();
    FParams.Clear();
    // The name "?" marks a place without a name of its own; getParameter tests for it to look up
    // the output by place. BuildProcedureCall overwrites it with the catalog name.
    for (int i = 0; i < ParamCount; ++i)
        FParams.Add<TSQLParamORVAN>()->Name.assign(1, '?');
    // Cleared before the call is built, since BuildProcedureCall sets it for outputs, and
    // setParameter may set it afterwards.
    FHasOutputParams = false;
    const String Given = SQL ? SQL : "";
    return Guarded([&]() -> SQLResult {
        String Text = Given;
        if (FStoredProc) {
            SQLResult Result = DBXERR_NONE;
            Text = BuildProcedureCall(Given, Result);
            if (Result != DBXERR_NONE) return Result;
        }
        // The trace gets the masked text, while the statement is prepared from the unmasked one.
        Trace(DbxMaskStatementSecrets(Text));
        Trace("ORVAN - Prepare");
        CheckResult(FSQL->Prepare(CleanSQL(Text)));
        return DBXERR_NONE;
    });
}

// Gathers the input values in place order as one array inside a list: the places in 5, out, in "a"
// give the single array (5, "a"). Without any value the list itself is empty.
TOrvanVarValues TSQLCommandORVAN::CollectValues() const {
    std::vector<Variant> Values;
    for (int i = 0; i < FParams.Count(); ++i) {
        const auto* Item = static_cast<const TSQLParamORVAN*>(FParams.Items(i));
        // An output-only place of a procedure call takes no value: the statement skips it, and a value
        // for it would shift every later value one place.
        if (Item->OutputOnly) continue;
        if (Item->FieldType == ntBinary || Item->FieldType == ntBlob) {
            const String Bytes = Item->Value().IsNull() ? String() : Item->Value().AsString();
            // Null and empty binary values both go out as an empty variant; others become byte
            // arrays, so the statement can tell them from text.
            Values.push_back(Bytes.empty() ? Variant() : Variant::FromBytes(Bytes.data(), Bytes.size()));
        } else {
            Values.push_back(Item->Value());
        }
    }
    if (Values.empty()) return {};
    return {VarArrayOf(Values)};
}

bool TSQLCommandORVAN::RowsExpected() {
    // Known columns mean rows, whatever the outputs. Without columns, a resumable statement is
    // opened too, unless it has outputs: then it is executed so that getParameter can read them.
    // As setParameter can change the flag, the choice is made at execute and not at prepare.
    return FSQL->FieldDefs().Count() > 0 || (FSQL->Resumable() && !FHasOutputParams);
}

// Describes the columns for the cursors. The items point straight into the statement's row and
// null buffers instead of copying values, so they must be rebuilt whenever a result set is opened
// and dropped before the statement is reused.
SQLResult TSQLCommandORVAN::BuildColumns() {
    FColumns.Clear();
    FRowBase = FSQL->CurrRow();
    FNullBase = FSQL->CurrNulls();
    TOrvanFieldDefs& Defs = FSQL->FieldDefs();
    if (Defs.Count() == 0) return DBXERR_NONE;
    SQLResult Result = DBXERR_NONE;
    for (int i = 0; i < Defs.Count(); ++i) {
        const TOrvanFieldDef* Def = Defs.Items(i);
        auto* Col = FColumns.Add<TSQLColumnORVAN>();
        Col->Name = Def->Name();
        Col->FieldType = Def->DataType();
        bool Mapped = true;
        Col->DbxType = MapColumnType(Def->DataType(), Col->SubType, Mapped);
        // One unmapped column does not stop the loop: the others are still filled in, and the
        // caller gets the code at the end.
        if (!Mapped) Result = DBXERR_UNMAPPEDTYPE;
        Col->Length = static_cast<std::uint32_t>(std::max(Def->Size(), 0));
        int Precision = 0;
        // The precision is derived from the stored size and is at least 1: a string of size 21
        // gives 20, and a binary column of size 12 gives 10.
        if (Col->DbxType == fldZSTRING) Precision = std::max(Def->Size() - 1, 1);
        if (Col->DbxType == fldBYTES) Precision = std::max(Def->Size() - 2, 1);
        Col->Precision = static_cast<std::int16_t>(Precision);
        Col->Scale = static_cast<std::int16_t>(Def->Decimals() & 0xFFFF);
        const int Ext = Def->ExtDataType() & DT_TYPES;
        Col->Unsigned = Ext == DT_UNSINT || Ext == DT_UNSBIGINT;
        // Only a slot that lies inside the row (and an indicator inside the null area) is handed out.
        const bool SlotInside = FRowBase && Def->Offset() >= 0 &&
                                static_cast<std::size_t>(Def->Offset()) + Col->Length <=
                                    static_cast<std::size_t>(FSQL->RecordSize());
        Col->Value = SlotInside ? FRowBase + Def->Offset() : nullptr;
        // Column i uses places 2*i and 2*i+1 of the null area, so the third column (i = 2) needs
        // an area of at least 6. Outside it the pointer is null.
        Col->NullIndicator = FNullBase && 2 * (i + 1) <= FSQL->NullsBufSize() ? FNullBase + 2 * i : nullptr;
        if (Col->DbxType == fldBLOB) Col->BlobStream = FSQL->BlobManager().BlobByName(Def->Name());
    }
    return Result;
}

SQLResult TSQLCommandORVAN::OpenCursor(ISQLCursor** Cursor) {
    auto* C = new TSQLCursorORVAN(this);
    // This reference belongs to the host, which must release the cursor. If the host asked for no
    // cursor, it is given back below.
    C->AddRef();
    C->SetRowPending(FSQL->Opened() && FSQL->RowPos() >= 0 && FSQL->FetchedRows() > 0 && !FSQL->Eof());
    // The cursor is handed over before the columns are built, so the host holds one to release
    // even when the result is DBXERR_UNMAPPEDTYPE.
    if (Cursor) *Cursor = C;
    const SQLResult Result = BuildColumns();
    if (!Cursor) C->Release();
    return Result;
}

SQLResult TSQLCommandORVAN::execute(ISQLCursor** Cursor) {
    if (Cursor) *Cursor = nullptr;
    return Guarded([&]() -> SQLResult {
        // Cursors of the previous run are cut off before the statement runs again and its row
        // buffer changes under them.
        InvalidateCursors();
        const TOrvanVarValues Values = CollectValues();
        if (RowsExpected()) {
            Trace("ORVAN - Open");
            // The cursors only read: nothing changes a row through them, so the statement opens a
            // read-only cursor, which fetches its rows in blocks instead of one by one.
            CheckResult(FSQL->OpenPrepared(Values, true));
            return OpenCursor(Cursor);
        }
        Trace("ORVAN - Execute");
        CheckResult(FSQL->ExecutePrepared(Values));
        return DBXERR_NONE;
    });
}

// Prepares the text first, because the column description is needed to tell whether it returns
// rows. If so it is opened without parameter values; if not, the text as given, not the cleaned
// one, is executed directly and Cursor stays null.
SQLResult TSQLCommandORVAN::executeImmediate(const char* SQL, ISQLCursor** Cursor) {
    if (Cursor) *Cursor = nullptr;
    const String Given = SQL ? SQL : "";
    return Guarded([&]() -> SQLResult {
        InvalidateCursors();
        FColumns.Clear();
        Trace(DbxMaskStatementSecrets(Given));
        CheckResult(FSQL->Prepare(CleanSQL(Given)));
        if (RowsExpected()) {
            Trace("ORVAN - Open");
            CheckResult(FSQL->OpenPrepared({}, true));
            return OpenCursor(Cursor);
        }
        Trace("ORVAN - ExecuteImmediate");
        CheckResult(FSQL->ExecuteImmediate(Given));
        return DBXERR_NONE;
    });
}

SQLResult TSQLCommandORVAN::getNextCursor(ISQLCursor** Cursor) {
    if (Cursor) *Cursor = nullptr;
    return Guarded([&]() -> SQLResult {
        InvalidateCursors();
        FColumns.Clear();
        Trace("ORVAN - Resume");
        CheckResult(FSQL->Resume());
        // After resuming, either the procedure has ended or it stands at a result without columns;
        // both are reported as no data, and Cursor stays null.
        if (!FSQL->StillInProc() || FSQL->FieldDefs().Count() == 0) return DBXERR_NODATA;
        Trace("ORVAN - Open");
        return OpenCursor(Cursor);
    });
}

SQLResult TSQLCommandORVAN::getRowsAffected(std::uint32_t* Rows) {
    // A negative count becomes 0; cast directly, -1 would reach the host as 4,294,967,295.
    if (Rows) *Rows = static_cast<std::uint32_t>(std::max(FSQL->RowsProcessed(), 0));
    return DBXERR_NONE;
}

SQLResult TSQLCommandORVAN::close() {
    // The statement stays prepared and can be executed again; it is freed with the command.
    return DBXERR_NONE;
}

SQLResult TSQLCommandORVAN::getErrorMessage(char* Buffer) {
    // Reading the text also clears it, so getErrorMessageLen must be called first, and Buffer
    // needs one character more than that length, as BuildProcedureCall allocates for its own
    // request.
    FErrors.CopyAndClear(Buffer);
    return DBXERR_NONE;
}

SQLResult TSQLCommandORVAN::getErrorMessageLen(std::int16_t* Length) {
    Trace("ORVAN - Error");
    FErrors.GetLength(Length);
    return DBXERR_NONE;
}

} // namespace orvan
