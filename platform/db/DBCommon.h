// The dataset framework's shared vocabulary: dataset states, data events, get modes and results,
// bookmark flags, field types and kinds, locate options, the database error and its raising routines.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Set.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TField;
class TDataSet;

enum TDataSetState : std::uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};
using TDataSetStates = TSet<TDataSetState>;
// The states in which a data-aware control edits (TDataLink::Editing) and in which field values
// may be written.
ORVAN_API bool IsEditMode(TDataSetState State);  // dsEdit, dsInsert, dsSetKey
ORVAN_API bool IsWriteMode(TDataSetState State); // edit modes plus dsCalcFields, dsFilter, dsNewValue, dsInternalCalc

enum TDataEvent : std::uint8_t {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TResyncModeItem : std::uint8_t { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeItem>;
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };
enum TUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;
enum TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;

enum TFieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo
};
// "Integer", "String", ... as messages name the types.
ORVAN_API String FieldTypeName(TFieldType Type);
ORVAN_API bool IsBlobType(TFieldType Type);

enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TProviderFlag : std::uint8_t { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = TSet<TProviderFlag>;

enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

// A record buffer belongs to the dataset that allocated it (AllocRecordBuffer); its layout is the
// descendant's. A bookmark is an opaque copy of BookmarkSize bytes, empty when there is none.
using TRecordBuffer = std::uint8_t*;
using TBookmark = TBytes;

class ORVAN_API EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// Raises EDatabaseError with Message, prefixed by "<Component name>: " when Component has a name.
[[noreturn]] ORVAN_API void DatabaseError(const String& Message, const TComponent* Component = nullptr);
[[noreturn]] ORVAN_API void DatabaseErrorFmt(const String& Message, std::initializer_list<TVarRec> Args,
                                             const TComponent* Component = nullptr);

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, const EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, String& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const String& Text)>;

} // namespace orvan
