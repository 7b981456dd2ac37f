// dbxorvan, metadata: the catalog queries of each request kind, run through a command of the
// connection with the name bound as a host variable, and the cursor that renames, numbers, filters and
// translates their rows.
#include "dbx/DbxMetaData.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbx/DbxCommand.h"

namespace orvan {

namespace {

// The catalog's names are CHAR(128) on a SQL Anywhere server; the bundled engine's views describe them as
// long text, and its positions as numbers of no declared type. The casts make them strings of that width
// and integers on both, so that the cursor reads them with the getters their host types name.

constexpr const char* TablesSQL =
    "select null, null, cast(user_name as varchar(128)), cast(user_name+'.'+table_name as varchar(257)), "
    "(if table_type='BASE' then 1 else (if table_type='VIEW' then 2 else 1 endif) endif) as tab_type "
    "from sys.systable, sys.sysuserperms where creator=user_id and (table_type=? or table_type=?) %s "
    "order by 3,4";

// The two leading nulls hold the places of the row number and the catalog name, so that a query
// column has the same number as the host column; the other queries do the same. The constants 1,
// 0, 0 fill PROC_TYPE, IN_PARAMS and OUT_PARAMS. The query has no marker, so a procedure name is
// matched later, by the cursor's filter.
constexpr const char* ProceduresSQL = "select null, null, cast(user_name as varchar(128)), "
                                      "cast(user_name+'.'+proc_name as varchar(257)), 1, 0, 0 "
                                      "from sys.sysprocedure, sys.sysuserperms "
                                      "where creator=user_id order by 3,4";

// The marker takes the bare table name, without an owner. Column 8 delivers the raw domain number,
// which the cursor translates and also reads to decide on the precision, so it must stay in that
// place. Domains 10 and 12 share one host type and are told apart by the subtypes 22 and 23. The
// width is selected twice because length and precision are separate host columns.
constexpr const char* ColumnsSQL =
    "select null, null, cast(user_name as varchar(128)), cast(table_name as varchar(128)), "
    "cast(column_name as varchar(128)), cast(column_id as integer), 8, sc.domain_id as data_type, "
    "cast(sd.domain_name as varchar(128)) as type_name, "
    "(if sc.domain_id=10 then 22 else (if sc.domain_id=12 then 23 else 0 endif) endif) as sub_type, "
    "sc.width as data_length, sc.width as data_prec, sc.scale as data_scale, "
    "(if sc.nulls='Y' then 1 else 0 endif) as data_nullable "
    "from sys.systable st, sys.syscolumn sc, sysdomain sd, sys.sysuserperms sp "
    "where st.table_id=sc.table_id and sc.domain_id=sd.domain_id and st.creator=user_id and st.table_name=? "
    "order by 6";

// The nested conditions turn the two mode flags and parm_type into one number: in only gives 1,
// out only 2, both 3, and out with parm_type 4 gives 4; other combinations give 0. The domain
// number stands at column 8 as in the column query, but subtype and type name follow in the
// opposite order, which the cursor's table of parameter columns mirrors.
constexpr const char* ProcedureParamsSQL =
    "select null, null, cast(user_name as varchar(128)), cast(proc_name as varchar(128)), "
    "cast(parm_name as varchar(128)), parm_id, "
    "(if (parm_mode_in='Y' and parm_mode_out='N' and parm_type=0) then 1 else "
    "(if (parm_mode_in='N' and parm_mode_out='Y' and parm_type=0) then 2 else "
    "(if (parm_mode_in='Y' and parm_mode_out='Y' and parm_type=0) then 3 else "
    "(if (parm_mode_in='N' and parm_mode_out='Y' and parm_type=4) then 4 else 0 endif) endif) endif) endif) "
    "as parm_type, pp.domain_id as data_type, "
    "(if pp.domain_id=10 then 22 else (if pp.domain_id=12 then 23 else 0 endif) endif) as sub_type, "
    "cast(sd.domain_name as varchar(128)) as type_name, pp.width as data_length, pp.width as data_prec, "
    "pp.scale as data_scale, "
    "1 as data_nullable "
    "from sys.sysprocedure sp, sys.sysprocparm pp, sysdomain sd, sys.sysuserperms up "
    "where sp.proc_id=pp.proc_id and pp.domain_id=sd.domain_id and sp.creator=user_id and proc_name=? "
    "order by 6";

// Delivers one row for each column of an index; sorting by index name and then sequence keeps the
// columns of an index in their order. The names unique and order are quoted because they are
// reserved words. Both 'Y' and 'U' count as index type 2. The nulls at places 8 and 11 keep the
// numbering in step with the host columns that have no source.
constexpr const char* IndexesSQL =
    "select null, null, cast(user_name as varchar(128)), cast(table_name as varchar(128)), "
    "cast(index_name as varchar(128)), cast(column_name as varchar(128)), cast(sequence as integer), null, "
    "(if \"unique\"='N' then 1 else (if \"unique\"='Y' then 2 else (if \"unique\"='U' then 2 else 0 endif) "
    "endif) endif) as index_type, (if \"order\"='D' then 'd' else 'a' endif) as sort_order, null "
    "from sys.systable st, sys.sysindex si, sys.sysixcol sx, sys.syscolumn sc, sys.sysuserperms sp "
    "where st.table_id=si.table_id and si.table_id=sx.table_id and si.index_id=sx.index_id "
    "and sc.table_id=sx.table_id and sx.column_id=sc.column_id and si.creator=user_id and st.table_name=? "
    "order by 5,7";

// Where a metadata column's value comes from.
enum TSource : std::uint8_t { srQuery, srRowNumber, srEmptyName, srDomainType, srPrecision, srNone };

// The placeholder of the catalog name.
constexpr const char EmptyName[] = "<NULL>";

// SQL Anywhere domain numbers 0 .. 29 to host types.
constexpr std::uint16_t DomainTypes[30] = {0, 5, 6, 7, 7, 7,  2,  1,  1,  1, 3, 9, 3, 11, 10,
                                           0, 0, 0, 0, 5, 18, 13, 12, 19, 4, 0, 0, 7, 15, 0};

// The range test guards the table access: domain 14 gives 10, while -1 or 30 gives 0, the same
// answer as the table's empty places.
std::int32_t TranslateDomain(std::int32_t Domain) {
    return Domain >= 0 && Domain <= 29 ? DomainTypes[Domain] : 0;
}

} // namespace

// Describes one host column of a metadata result. Source decides how getString and getLong answer:
// by passing the call to the command's cursor, by computing the value, or by refusing. The entry's
// place in its list is the column number.
struct TSQLMetaDataCursorORVAN::TColumnInfo {
    const char* Name;
    std::uint16_t Type;
    bool FixedLength; // 4 bytes instead of the query's length
    TSource Source;
};

// --- metadata object -------------------------------------------------------------------------------------

TSQLMetaDataORVAN::TSQLMetaDataORVAN(TSQLConnectionORVAN* Connection) : FConnection(Connection) {
    // Registers with the connection so that it can clear FConnection when it goes first; the
    // methods that need the connection test that pointer.
    Connection->AddMetaData(this);
}

TSQLMetaDataORVAN::~TSQLMetaDataORVAN() {
    // After a detach there is no connection left to unregister from.
    if (FConnection) FConnection->RemoveMetaData(this);
}

// The name options are accepted so that a host setting them can go on, but nothing is stored and
// the catalog queries do not depend on them.
SQLResult TSQLMetaDataORVAN::SetOption(TSQLMetaDataOption Option, std::intptr_t) {
    switch (Option) {
    case eMetaCatalogName:
    case eMetaSchemaName:
    case eMetaDatabaseName:
    case eMetaPackageName:
        return DBXERR_NONE;
    default:
        return DBXERR_NOTSUPPORTED;
    }
}

SQLResult TSQLMetaDataORVAN::GetOption(TSQLMetaDataOption Option, void* Value, std::int16_t MaxLength,
                                       std::int16_t* Length) {
    // Writes a one-byte answer and its length; either pointer may be null when the host wants only
    // the other part.
    auto Byte = [&](std::uint8_t B, std::int16_t L) {
        if (Value) *static_cast<std::uint8_t*>(Value) = B;
        if (Length) *Length = L;
        return DBXERR_NONE;
    };
    switch (Option) {
    case eMetaCatalogName:
    case eMetaSchemaName:
    case eMetaDatabaseName:
    case eMetaDatabaseVersion:
        // These texts are answered as empty: just a terminator byte, with length 0.
        return Byte(0, 0);
    case eMetaTransactionIsoLevel:
        // The isolation level is kept by the connection, so the question goes there and cannot be
        // answered once the connection is gone.
        if (!FConnection) return DBXERR_NODATA;
        return FConnection->GetOption(eConnTxnIsoLevel, Value, MaxLength, Length);
    case eMetaSupportsTransaction:
    case eMetaProcSupportsCursor:
    case eMetaProcSupportsCursors:
        return Byte(1, 1);
    case eMetaObjectQuoteChar:
        // A host asking for a single character gets a zero byte with length 1; for another
        // MaxLength both outputs stay untouched.
        if (MaxLength == 1) return Byte(0, 1);
        return DBXERR_NONE;
    case eMetaSupportsTransactions:
        return Byte(0, 1);
    default:
        return DBXERR_NOTSUPPORTED;
    }
}

SQLResult TSQLMetaDataORVAN::getObjectList(TSQLObjectType, ISQLCursor** Cursor) {
    // The output is cleared even though the request is refused, so that a host does not release a
    // stray pointer.
    if (Cursor) *Cursor = nullptr;
    return DBXERR_NOTSUPPORTED;
}

SQLResult TSQLMetaDataORVAN::getTables(const char* TableName, std::uint32_t TableType, ISQLCursor** Cursor) {
    // A zero type means plain tables. The name travels as the filter, not as a bound value, and is
    // compared with the owner-qualified name: "DBA.customer" finds the table, "customer" alone
    // does not. A null name becomes an empty filter, which lets every row through.
    return Run(mkTables, TableType ? TableType : eSQLTable, "", TableName ? TableName : "", Cursor);
}

SQLResult TSQLMetaDataORVAN::getProcedures(const char* ProcedureName, std::uint32_t ProcedureType,
                                           ISQLCursor** Cursor) {
    // As with tables, the name is compared with the owner-qualified name in the fourth column.
    return Run(mkProcedures, ProcedureType ? ProcedureType : 1, "", ProcedureName ? ProcedureName : "",
               Cursor);
}

SQLResult TSQLMetaDataORVAN::getColumns(const char* TableName, const char* ColumnName,
                                        std::uint32_t ColumnType, ISQLCursor** Cursor) {
    // The two names take different ways: the table name is bound into the query and limits the
    // rows on the server, while the column name is left to the cursor, which drops the rows that
    // do not match.
    return Run(mkColumns, ColumnType, TableName ? TableName : "", ColumnName ? ColumnName : "", Cursor);
}

SQLResult TSQLMetaDataORVAN::getProcedureParams(const char* ProcedureName, const char* ParamName,
                                                ISQLCursor** Cursor) {
    // The procedure name is bound into the query and the parameter name filters the rows, as in
    // getColumns.
    return Run(mkProcedureParams, 1, ProcedureName ? ProcedureName : "", ParamName ? ParamName : "", Cursor);
}

SQLResult TSQLMetaDataORVAN::getIndices(const char* TableName, std::uint32_t IndexType, ISQLCursor** Cursor) {
    // No filter is passed, so the result holds every index row of the table.
    return Run(mkIndexes, IndexType, TableName ? TableName : "", "", Cursor);
}

SQLResult TSQLMetaDataORVAN::getErrorMessage(char* Buffer) {
    FErrors.CopyAndClear(Buffer);
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataORVAN::getErrorMessageLen(std::int16_t* Length) {
    FErrors.GetLength(Length);
    return DBXERR_NONE;
}

namespace {

// The message a command holds, read through its interface.
String CommandMessage(ISQLCommand& Command) {
    // The length is asked first because reading the message empties the command's list. A message
    // of 20 bytes gets a buffer of 21 for the terminator and is cut back to 20 afterwards.
    std::int16_t Len = 0;
    Command.getErrorMessageLen(&Len);
    String Text(static_cast<std::size_t>(std::max<std::int16_t>(Len, 0)) + 1, '\0');
    Command.getErrorMessage(Text.data());
    Text.resize(std::strlen(Text.c_str()));
    return Text;
}

// The interface takes an untyped, writable pointer, hence the cast. It points into Value's own
// storage, so Value has to outlive the execution; Run keeps its values until after that call.
SQLResult BindString(ISQLCommand& Command, std::uint16_t Number, const String& Value) {
    return Command.setParameter(Number, 0, paramIN, fldZSTRING, 0, 0, 0,
                                static_cast<std::uint32_t>(Value.size()), const_cast<char*>(Value.c_str()),
                                0);
}

} // namespace

// All five catalog requests end here. A fresh command is prepared, its markers are bound, it is
// executed, and its rows are wrapped in a metadata cursor. StatementName takes part in the query
// itself, whereas Filter is only handed to that cursor. Cursor is cleared first, so it stays null
// on every failure.
SQLResult TSQLMetaDataORVAN::Run(TDbxMetaKind Kind, std::uint32_t Flags, const String& StatementName,
                                 const String& Filter, ISQLCursor** Cursor) {
    if (Cursor) *Cursor = nullptr;
    FKind = Kind;
    FFlags = Flags;
    // The connection detached this object when it was destroyed; the command must come from it, so
    // nothing can be run.
    if (!FConnection) return DBXERR_NODATA;
    TDbxRef<ISQLCommand> Command;
    // The reference holder owns the command, so the early returns below need no release of their
    // own.
    SQLResult Result = FConnection->getSQLCommand(Command.Put());
    if (Result != DBXERR_NONE) return Result;
    // Names go to the server as host variables, never as text of the statement: a name holds whatever
    // characters it holds, quotes included, and changes nothing else of the query.
    String Text;
    std::vector<String> Values;
    switch (Kind) {
    case mkTables:
        // Unless system tables are asked for, the placeholder becomes a condition on the creator.
        // Only fixed text is inserted here, never a name from the host.
        Text =
            StringReplace(TablesSQL, "%s", (Flags & eSQLSystemTable) ? "" : "and creator=1", TReplaceFlags());
        // The query has two markers, so two values are bound even when only one kind is wanted:
        // with just the view flag they are an empty text and "VIEW".
        Values = {(Flags & eSQLTable) ? "BASE" : "", (Flags & eSQLView) ? "VIEW" : ""};
        break;
    case mkProcedures:
        // Without markers Values stays empty, and the binding loop below has nothing to do.
        Text = ProceduresSQL;
        break;
    default: {
        // The three remaining kinds have one marker each, for the table or procedure name.
        Text = Kind == mkColumns ? ColumnsSQL : Kind == mkProcedureParams ? ProcedureParamsSQL : IndexesSQL;
        // The owner prefix is dropped: the part after the first full stop names the object.
        const std::size_t Dot = StatementName.find('.');
        // "DBA.customer" binds "customer", a name without a full stop is bound as it is, and
        // "a.b.c" binds "b.c", since only the first part is cut off.
        Values = {Dot == String::npos ? StatementName : StatementName.substr(Dot + 1)};
        break;
    }
    }
    // The marker count comes from the list itself: 2 for tables, 0 for procedures and 1 for the
    // others. A query that gains a marker must therefore gain a value too.
    Result = Command->prepare(Text.c_str(), static_cast<std::uint16_t>(Values.size()));
    // Markers are numbered from one. The loop stops at the first failure, so Result still holds
    // that code when it is tested below.
    for (std::size_t i = 0; Result == DBXERR_NONE && i < Values.size(); ++i)
        Result = BindString(*Command, static_cast<std::uint16_t>(i + 1), Values[i]);
    TDbxRef<ISQLCursor> Rows;
    if (Result == DBXERR_NONE) Result = Command->execute(Rows.Put());
    // A successful execution without a cursor leaves no message on the command, so the text is
    // supplied here.
    if (Result == DBXERR_NONE && !Rows) {
        Result = DBXERR_SQLERROR;
        FErrors.Assign("The catalog query returned no result set");
        return Result;
    }
    if (Result != DBXERR_NONE) {
        // The message must be copied now: the command goes away on return, and the host asks this
        // object for the text.
        FErrors.Assign(CommandMessage(*Command));
        return Result;
    }
    // The cursor takes over both references, so the rows stay readable after this metadata object
    // has been released. Command and Rows are empty from here on.
    auto* C = new TSQLMetaDataCursorORVAN(std::move(Command), std::move(Rows), Kind, Flags, Filter);
    // This reference is the one the host receives. When the host gave no place for the cursor, the
    // same reference is dropped again at once.
    C->AddRef();
    if (Cursor)
        *Cursor = C;
    else
        C->Release();
    return DBXERR_NONE;
}

// --- metadata cursor ------------------------------------------------------------------------------------

const TSQLMetaDataCursorORVAN::TColumnInfo* TSQLMetaDataCursorORVAN::Info(std::uint16_t Column) const {
    // Each list must match its query place by place, because the getters pass the host's column
    // number unchanged to the command's cursor. Adding or moving a column means changing the query
    // and its list together.
    static const TColumnInfo Tables[] = {{"RECNO", fldINT32, true, srRowNumber},
                                         {"CATALOG_NAME", fldZSTRING, false, srEmptyName},
                                         {"SCHEMA_NAME", fldZSTRING, false, srQuery},
                                         {"TABLE_NAME", fldZSTRING, false, srQuery},
                                         {"TABLE_TYPE", fldINT32, true, srQuery}};
    // The last three columns are constants in the query, yet they are read like other query
    // columns.
    static const TColumnInfo Procedures[] = {
        {"RECNO", fldINT32, true, srRowNumber},      {"CATALOG_NAME", fldZSTRING, false, srEmptyName},
        {"SCHEMA_NAME", fldZSTRING, false, srQuery}, {"PROC_NAME", fldZSTRING, false, srQuery},
        {"PROC_TYPE", fldINT32, true, srQuery},      {"IN_PARAMS", fldINT32, false, srQuery},
        {"OUT_PARAMS", fldINT32, false, srQuery}};
    // COLUMN_DATATYPE has to remain the eighth entry: getLong reads the domain number from column
    // 8 when it works out the precision.
    static const TColumnInfo Columns[] = {
        {"RECNO", fldINT32, true, srRowNumber},          {"CATALOG_NAME", fldZSTRING, false, srEmptyName},
        {"SCHEMA_NAME", fldZSTRING, false, srQuery},     {"TABLE_NAME", fldZSTRING, false, srQuery},
        {"COLUMN_NAME", fldZSTRING, false, srQuery},     {"COLUMN_POSITION", fldINT32, false, srQuery},
        {"COLUMN_TYPE", fldINT32, false, srQuery},       {"COLUMN_DATATYPE", fldINT32, false, srDomainType},
        {"COLUMN_TYPENAME", fldZSTRING, false, srQuery}, {"COLUMN_SUBTYPE", fldINT32, false, srQuery},
        {"COLUMN_LENGTH", fldINT32, false, srQuery},     {"COLUMN_PRECISION", fldINT32, false, srPrecision},
        {"COLUMN_SCALE", fldINT32, false, srQuery},      {"COLUMN_NULLABLE", fldINT32, false, srQuery}};
    // PARAM_DATATYPE is the eighth entry for the same reason. Here the subtype comes before the
    // type name, following the parameter query.
    static const TColumnInfo Params[] = {
        {"RECNO", fldINT32, true, srRowNumber},      {"CATALOG_NAME", fldZSTRING, false, srEmptyName},
        {"SCHEMA_NAME", fldZSTRING, false, srQuery}, {"PROCEDURE_NAME", fldZSTRING, false, srQuery},
        {"PARAM_NAME", fldZSTRING, false, srQuery},  {"PARAM_POSITION", fldINT32, false, srQuery},
        {"PARAM_TYPE", fldINT32, false, srQuery},    {"PARAM_DATATYPE", fldINT32, false, srDomainType},
        {"PARAM_SUBTYPE", fldINT32, false, srQuery}, {"PARAM_TYPENAME", fldZSTRING, false, srQuery},
        {"PARAM_LENGTH", fldINT32, false, srQuery},  {"PARAM_PRECISION", fldINT32, false, srPrecision},
        {"PARAM_SCALE", fldINT32, false, srQuery},   {"PARAM_NULLABLE", fldINT32, false, srQuery}};
    // PKEY_NAME and FILTER have no source: they can be described, but getString refuses to read
    // them.
    static const TColumnInfo Indexes[] = {
        {"RECNO", fldINT32, true, srRowNumber},        {"CATALOG_NAME", fldZSTRING, false, srEmptyName},
        {"SCHEMA_NAME", fldZSTRING, false, srQuery},   {"TABLE_NAME", fldZSTRING, false, srQuery},
        {"INDEX_NAME", fldZSTRING, false, srQuery},    {"COLUMN_NAME", fldZSTRING, false, srQuery},
        {"COLUMN_POSITION", fldINT32, false, srQuery}, {"PKEY_NAME", fldZSTRING, false, srNone},
        {"INDEX_TYPE", fldINT32, false, srQuery},      {"SORT_ORDER", fldZSTRING, false, srQuery},
        {"FILTER", fldZSTRING, false, srNone}};
    const TColumnInfo* List = nullptr;
    std::size_t Count = 0;
    switch (FKind) {
    case mkTables:
        List = Tables, Count = std::size(Tables);
        break;
    case mkProcedures:
        List = Procedures, Count = std::size(Procedures);
        break;
    case mkColumns:
        List = Columns, Count = std::size(Columns);
        break;
    case mkProcedureParams:
        List = Params, Count = std::size(Params);
        break;
    case mkIndexes:
        List = Indexes, Count = std::size(Indexes);
        break;
    }
    // The answer is null for column 0, for a number past the end and for an unknown kind, whose
    // count stays 0. The other methods take null as out of range, and getColumnCount uses it to
    // find the end.
    return Column >= 1 && Column <= Count ? &List[Column - 1] : nullptr;
}

// The command is kept next to its cursor because the rows lie in the command; if the command were
// released, the cursor would be detached and refuse to read.
TSQLMetaDataCursorORVAN::TSQLMetaDataCursorORVAN(TDbxRef<ISQLCommand> Command, TDbxRef<ISQLCursor> Cursor,
                                                 TDbxMetaKind Kind, std::uint32_t Flags, const String& Filter)
    : FCommand(std::move(Command)), FCursor(std::move(Cursor)), FKind(Kind), FFlags(Flags), FFilter(Filter) {}

SQLResult TSQLMetaDataCursorORVAN::SetOption(TSQLCursorOption, std::intptr_t) {
    return DBXERR_NOTSUPPORTED;
}

SQLResult TSQLMetaDataCursorORVAN::GetOption(TSQLCursorOption, void*, std::int16_t, std::int16_t*) {
    return DBXERR_NOTSUPPORTED;
}

SQLResult TSQLMetaDataCursorORVAN::getErrorMessage(char* Buffer) {
    FErrors.CopyAndClear(Buffer);
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::getErrorMessageLen(std::int16_t* Length) {
    FErrors.GetLength(Length);
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::getColumnCount(std::uint16_t* Columns) {
    std::uint16_t N = 0;
    // Counts by asking for one column after another until Info has none: 5 for tables, 14 for
    // columns.
    while (Info(static_cast<std::uint16_t>(N + 1)))
        ++N;
    if (Columns) *Columns = N;
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::getColumnNameLength(std::uint16_t Column, std::uint16_t* Length) {
    const TColumnInfo* I = Info(Column);
    if (!I) return DBXERR_OUTOFRANGE;
    if (Length) *Length = static_cast<std::uint16_t>(std::strlen(I->Name));
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::getColumnName(std::uint16_t Column, char* Name) {
    const TColumnInfo* I = Info(Column);
    if (!I) return DBXERR_OUTOFRANGE;
    if (Name) std::memcpy(Name, I->Name, std::strlen(I->Name) + 1);
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::getColumnType(std::uint16_t Column, std::uint16_t* Type,
                                                 std::uint16_t* SubType) {
    const TColumnInfo* I = Info(Column);
    if (!I) return DBXERR_OUTOFRANGE;
    if (Type) *Type = I->Type;
    if (SubType) *SubType = 0;
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::getColumnLength(std::uint16_t Column, std::uint32_t* Length) {
    const TColumnInfo* I = Info(Column);
    if (!I) return DBXERR_OUTOFRANGE;
    // Besides being 32-bit numbers, these columns may have only a null placeholder in the query,
    // as RECNO does, and the length of that says nothing about the value delivered.
    if (I->FixedLength) {
        if (Length) *Length = 4;
        return DBXERR_NONE;
    }
    std::uint32_t L = 0;
    // The other lengths come from the running query. For the catalog name that is again a null
    // placeholder, so its length is raised to at least the 7 bytes of the placeholder text and its
    // terminator.
    const SQLResult R = FCursor ? FCursor->getColumnLength(Column, &L) : DBXERR_OUTOFRANGE;
    if (R != DBXERR_NONE) return R;
    // The catalog name reads as its placeholder text: a buffer sized from the length must hold it.
    if (I->Source == srEmptyName) L = std::max<std::uint32_t>(L, sizeof EmptyName);
    if (Length) *Length = L;
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::getColumnPrecision(std::uint16_t Column, std::int16_t* Precision) {
    const TColumnInfo* I = Info(Column);
    if (!I) return DBXERR_OUTOFRANGE;
    // A fixed-size number has no precision to report, and without a command cursor there is
    // nothing to ask; both answer 0.
    if (I->FixedLength || !FCursor) {
        if (Precision) *Precision = 0;
        return DBXERR_NONE;
    }
    return FCursor->getColumnPrecision(Column, Precision);
}

SQLResult TSQLMetaDataCursorORVAN::getColumnScale(std::uint16_t, std::int16_t* Scale) {
    if (Scale) *Scale = 0;
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::isNullable(std::uint16_t, LongBool* Flag) {
    if (Flag) *Flag = 0;
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::isAutoIncrement(std::uint16_t, LongBool* Flag) {
    if (Flag) *Flag = 0;
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::isReadOnly(std::uint16_t, LongBool* Flag) {
    // All bits set is the host's true: catalog rows cannot be written through this cursor.
    if (Flag) *Flag = -1;
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::isSearchable(std::uint16_t, LongBool* Flag) {
    if (Flag) *Flag = 0;
    return DBXERR_NONE;
}

SQLResult TSQLMetaDataCursorORVAN::isBlobSizeExact(std::uint16_t, LongBool*) {
    return DBXERR_NOTSUPPORTED;
}

// Moves the command's cursor and, on failure, brings its message over, because the host asks this
// cursor for errors and not the one beneath it. The end of the rows is a normal answer and leaves
// the error list alone.
SQLResult TSQLMetaDataCursorORVAN::AdvanceCommandCursor() {
    const SQLResult R = FCursor->next();
    if (R != DBXERR_NONE && R != DBXERR_EOF) {
        // The command cursor's message lies in its command's list.
        std::int16_t Len = 0;
        FCursor->getErrorMessageLen(&Len);
        String Text(static_cast<std::size_t>(std::max<std::int16_t>(Len, 0)) + 1, '\0');
        FCursor->getErrorMessage(Text.data());
        Text.resize(std::strlen(Text.c_str()));
        FErrors.Assign(Text);
    }
    return R;
}

SQLResult TSQLMetaDataCursorORVAN::next() {
    if (!FCursor) return DBXERR_EOF;
    SQLResult R = AdvanceCommandCursor();
    if (R == DBXERR_NONE && !FFilter.empty()) {
        // Tables and procedures are matched by the owner-qualified name in column 4, columns and
        // parameters by their own name in column 5. Index requests come with an empty filter and
        // do not get here.
        const std::uint16_t NameColumn = (FKind == mkTables || FKind == mkProcedures) ? 4 : 5;
        std::uint32_t Len = 0;
        // The width belongs to the column and not to the row, so one buffer serves for all rows;
        // its extra byte guarantees a terminator after a value of full width.
        FCursor->getColumnLength(NameColumn, &Len);
        String Buffer(static_cast<std::size_t>(Len) + 1, '\0');
        while (R == DBXERR_NONE) {
            LongBool Blank = 0;
            // A null value writes nothing into the buffer, so without clearing it the name of the
            // previous row would still be there.
            std::fill(Buffer.begin(), Buffer.end(), '\0');
            const SQLResult G = FCursor->getString(NameColumn, Buffer.data(), &Blank);
            // Matching is exact and distinguishes upper and lower case. A row whose name is null
            // or cannot be read counts as no match, and the search goes on until a match, the end
            // or an error.
            if (G == DBXERR_NONE && !Blank && FFilter == Buffer.c_str()) break;
            R = AdvanceCommandCursor();
        }
    }
    if (R != DBXERR_NONE && R != DBXERR_EOF) return R;
    // Only a row that passed the filter reaches this point, apart from the end of the rows. RECNO
    // therefore runs without gaps: if the third and seventh query rows match, they get consecutive
    // numbers.
    ++FRowCounter;
    return R;
}

SQLResult TSQLMetaDataCursorORVAN::getString(std::uint16_t Column, char* Value, LongBool* IsBlank) {
    const TColumnInfo* I = Info(Column);
    if (!I) return DBXERR_OUTOFRANGE;
    switch (I->Source) {
    case srQuery:
        // The type check is left to the command's cursor, which refuses a column that is not a
        // string.
        return FCursor ? FCursor->getString(Column, Value, IsBlank) : DBXERR_EOF;
    case srEmptyName:
        // The query holds only a null in this place, so the text is supplied here and never
        // reported as blank. Value needs 7 bytes, which getColumnLength allows for.
        if (Value) std::memcpy(Value, EmptyName, sizeof EmptyName);
        if (IsBlank) *IsBlank = 0;
        return DBXERR_NONE;
    default:
        return DBXERR_NOTSUPPORTED;
    }
}

SQLResult TSQLMetaDataCursorORVAN::getShort(std::uint16_t Column, void* Value, LongBool* IsBlank) {
    const TColumnInfo* I = Info(Column);
    if (!I) return DBXERR_OUTOFRANGE;
    // Computed columns are strings or 32-bit numbers, so only values straight from the query can
    // be asked for as 16-bit ones.
    if (I->Source != srQuery) return DBXERR_NOTSUPPORTED;
    return FCursor ? FCursor->getShort(Column, Value, IsBlank) : DBXERR_EOF;
}

SQLResult TSQLMetaDataCursorORVAN::getLong(std::uint16_t Column, void* Value, LongBool* IsBlank) {
    const TColumnInfo* I = Info(Column);
    if (!I) return DBXERR_OUTOFRANGE;
    switch (I->Source) {
    case srQuery:
        return FCursor ? FCursor->getLong(Column, Value, IsBlank) : DBXERR_EOF;
    case srRowNumber:
        // The number belongs to the row last delivered by next and is the cursor's own; the query
        // is not asked.
        if (Value) std::memcpy(Value, &FRowCounter, 4);
        if (IsBlank) *IsBlank = 0;
        return DBXERR_NONE;
    // The query delivers the server's domain number and the host gets its own type number: domain
    // 14 arrives as 10. For a null domain IsBlank is set by the inner call, and Domain keeps its
    // 0, which translates to 0.
    case srDomainType: {
        if (!FCursor) return DBXERR_EOF;
        std::int32_t Domain = 0;
        const SQLResult R = FCursor->getLong(Column, &Domain, IsBlank);
        if (R != DBXERR_NONE) return R;
        const std::int32_t Type = TranslateDomain(Domain);
        if (Value) std::memcpy(Value, &Type, 4);
        return DBXERR_NONE;
    }
    // The width counts as precision only for string and byte columns; other types answer 0. A
    // string column of width 40 gives 40, an integer column 0.
    case srPrecision: {
        if (!FCursor) return DBXERR_EOF;
        std::int32_t Domain = 0;
        // Both kinds with a precision column, table columns and parameters, have their domain
        // number at column 8. The blank flag given to the host is the one of this read.
        SQLResult R = FCursor->getLong(8, &Domain, IsBlank);
        if (R != DBXERR_NONE) return R;
        const std::int32_t Type = TranslateDomain(Domain);
        std::int32_t Precision = 0;
        if (Type == fldZSTRING || Type == fldBYTES) {
            // The blank flag has already been answered from the domain number, so that of the
            // width is dropped; a null width leaves the precision at 0.
            LongBool Ignored = 0;
            R = FCursor->getLong(Column, &Precision, &Ignored);
            if (R != DBXERR_NONE) return R;
        }
        if (Value) std::memcpy(Value, &Precision, 4);
        return DBXERR_NONE;
    }
    default:
        return DBXERR_NOTSUPPORTED;
    }
}

// Metadata columns are declared only as strings or 32-bit integers, so the getters from here on
// have no column they could serve.
SQLResult TSQLMetaDataCursorORVAN::getDouble(std::uint16_t Column, void*, LongBool*) {
    return Unsupported(Column);
}
SQLResult TSQLMetaDataCursorORVAN::getBcd(std::uint16_t Column, void*, LongBool*) {
    return Unsupported(Column);
}
SQLResult TSQLMetaDataCursorORVAN::getTimeStamp(std::uint16_t Column, void*, LongBool*) {
    return Unsupported(Column);
}
SQLResult TSQLMetaDataCursorORVAN::getTime(std::uint16_t Column, void*, LongBool*) {
    return Unsupported(Column);
}
SQLResult TSQLMetaDataCursorORVAN::getDate(std::uint16_t Column, void*, LongBool*) {
    return Unsupported(Column);
}
SQLResult TSQLMetaDataCursorORVAN::getBytes(std::uint16_t Column, void*, LongBool*) {
    return Unsupported(Column);
}
// No metadata column is a blob, so neither a size nor content can be delivered.
SQLResult TSQLMetaDataCursorORVAN::getBlobSize(std::uint16_t Column, std::uint32_t*, LongBool*) {
    return Unsupported(Column);
}
SQLResult TSQLMetaDataCursorORVAN::getBlob(std::uint16_t Column, void*, LongBool*, std::uint32_t) {
    return Unsupported(Column);
}

} // namespace orvan
