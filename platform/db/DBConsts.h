// The dataset framework's message texts. Errors are raised with DatabaseError/DatabaseErrorFmt, which
// prefix the component's name ("Table1: ...") when the failing component has one.
#pragma once

namespace orvan {

// A text with placeholders belongs to DatabaseErrorFmt, whose arguments must match them in number,
// order and kind. The compiler does not compare the two, so a changed text means checking every
// place that raises it.
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SDataSetUnidirectional = "Operation not allowed on a unidirectional dataset";
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
// Takes three strings: the field's name, the expected type and the actual one. FieldTypeName turns
// a TFieldType into such a string.
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
// Unlike the type mismatch above, the last two arguments are integers. Code, 20 and 10 give: Size
// mismatch for field 'Code', expecting: 20 actual: 10.
inline constexpr const char* SFieldSizeMismatch = "Size mismatch for field '%s', expecting: %d actual: %d";
// The field comes first and the requested type second, as text.
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldValueError = "Invalid value for field '%s'";
// The rejected value comes before the field's name here, followed by the lower and the upper
// limit. All four are strings, so numbers have to be turned into text first: 300, Age, 0 and 150
// give a message that 300 is not valid for 'Age' and that the range is 0 to 150.
inline constexpr const char* SFieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// In this text and the three after it the rejected input comes first and the field's name second.
// Both are strings, so swapped arguments would go unnoticed and give a misleading message.
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SInvalidDateTimeValue = "'%s' is not a valid date and time value for field '%s'";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SInvalidFieldSize = "Invalid field size";
inline constexpr const char* SNoDataSet = "Field '%s' has no dataset";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SLookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* SFieldNotBlob = "Field '%s' is not a blob field";
inline constexpr const char* SBlobNotSupported = "Field '%s' cannot be read as a blob by this dataset";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SBookmarkNotFound = "Bookmark not found";
inline constexpr const char* SNotIndexField = "Field '%s' is not indexed and cannot be modified";
inline constexpr const char* SDataSourceChange = "DataSource cannot be changed";
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char* SInvalidFieldKind = "Invalid FieldKind";
inline constexpr const char* SInvalidCalcType = "Field '%s' cannot be a calculated or lookup field";
inline constexpr const char* SDataSetBusy = "Cannot search the dataset while it is reading a record";
inline constexpr const char* SProviderSQLNotSupported = "SQL not supported";
inline constexpr const char* SProviderExecuteNotSupported = "Execute not supported";
inline constexpr const char* SFieldDefsChanged = "Field definitions cannot be changed on an open dataset";
// Filter expressions.
inline constexpr const char* SExprTermination = "Filter expression incorrectly terminated";
inline constexpr const char* SExprNameError = "Unterminated field name";
inline constexpr const char* SExprStringError = "Unterminated string constant";
// The character is passed as a string, since the placeholder is %s, and the text supplies the
// quotes around it.
inline constexpr const char* SExprInvalidChar = "Invalid filter expression character: '%s'";
// What was found is inserted without quotes, here and in the next text, so a caller that wants the
// token quoted must pass it with its quotes.
inline constexpr const char* SExprNoRParen = "')' expected but %s found";
inline constexpr const char* SExprExpected = "Expression expected but %s found";
inline constexpr const char* SExprBadField = "Field '%s' cannot be used in a filter expression";
inline constexpr const char* SExprTypeMis = "Type mismatch in expression";
inline constexpr const char* SExprEmpty = "Empty expression";

} // namespace orvan
