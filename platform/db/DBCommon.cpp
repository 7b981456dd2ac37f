// The database error routines and the names of the field types.
#include "platform/db/DBCommon.h"

namespace orvan {

// Declared noreturn, so every path has to throw; callers go on without a return value or further
// checks.
void DatabaseError(const String& Message, const TComponent* Component) {
    if (Component && !Component->Name().empty())
        throw EDatabaseError(Component->Name() + ": " + Message);
    throw EDatabaseError(Message);
}

// Message is expanded before the component's name is added, so a percent sign in that name is
// never taken for a placeholder.
void DatabaseErrorFmt(const String& Message, std::initializer_list<TVarRec> Args, const TComponent* Component) {
    DatabaseError(Format(Message, Args), Component);
}

String FieldTypeName(TFieldType Type) {
    // Indexed by the enum's ordinal, from ftUnknown at 0 to ftWideMemo at 39, so a new type needs
    // its name at the same position.
    static const char* const Names[] = {
        "Unknown",   "String",     "SmallInt",  "Integer",    "Word",          "Boolean",    "Float",
        "Currency",  "BCD",        "Date",      "Time",       "DateTime",      "Bytes",      "VarBytes",
        "AutoInc",   "Blob",       "Memo",      "Graphic",    "FmtMemo",       "ParadoxOle", "dBaseOle",
        "TypedBinary", "Cursor",   "FixedChar", "WideString", "LargeInt",      "ADT",        "Array",
        "Reference", "DataSet",    "OraBlob",   "OraClob",    "Variant",       "Interface",  "IDispatch",
        "Guid",      "TimeStamp",  "FMTBcd",    "FixedWideChar", "WideMemo"};
    auto Index = static_cast<std::size_t>(Type);
    return Index < sizeof(Names) / sizeof(Names[0]) ? Names[Index] : "Unknown";
}

// In the client dataset these types keep a 4-byte handle in the record, so adding one here also
// changes how its values are saved and loaded.
bool IsBlobType(TFieldType Type) {
    switch (Type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo:
        return true;
    default:
        return false;
    }
}

} // namespace orvan
