// OrvanAsaDS: the SQL Anywhere datasets. TAsaCustomDataset/TAsaDataset put a query over TAsaSQL behind
// data-aware controls, TAsaCustomStoredProc/TAsaStoredProc a stored procedure; both convert between the
// statement's host-variable forms and the framework's field buffers and ask the catalog for keys and
// procedure parameters.
#pragma once

#include <cstdint>
#include <memory>

#include "asa/OrvanAsa.h"
#include "dataset/OrvanBasDS.h"
#include "platform/rtl/Export.h"

namespace orvan {

// One column between the statement's row (the SQL Anywhere host-variable form of the column, Size
// bytes) and the framework's field buffer. The framework's date and time buffers are 4 bytes (a day
// number counted from 1 January of year 1 as day 1, milliseconds of the day), date-time buffers an
// 8-byte double of milliseconds, Boolean buffers 16 bits; nothing is written past either side. Fixed
// types are plain copies: no Variant, no allocation.
class ORVAN_API TAsaFieldFormats {
public:
    static void RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf);
    // A date or date-time outside years 1 to 9999 raises EConvertError and leaves the row as it was.
    static void FieldToRecBuf(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf);
    // Days since 1 January of year 1 (that day is 1) of the structure's calendar date; the day of
    // TDateTime 0 for a structure without a valid date, as GetAsaTimeStamp reads it.
    static std::int32_t DayNumber(const Tsqldatetime& Value);
    // Milliseconds since midnight of the structure's time of day; 0 for an invalid time.
    static std::int32_t TimeOfDay(const Tsqldatetime& Value);
};

// A dataset over SQL text on a SQL Anywhere session.
//
// Owns its TAsaSQL (made with WantExceptions false: the dataset raises what the statement reports) and
// what TOrvanDataset owns. With ReadOnly false it is editable only over one table of the database that
// the catalog finds for the text (checked once per text at the first open): a join, a computed column
// or a name the catalog cannot tie to one table opens read-only and the framework refuses its edits.
// A table without a primary key is edited too, its rows identified by every field. Used from one
// thread at a time.
class ORVAN_API TAsaCustomDataset : public TOrvanCustomDataset {
public:
    explicit TAsaCustomDataset(TComponent* AOwner = nullptr);
    ~TAsaCustomDataset() override;

    TAsaSQL& AsaSQL() { return static_cast<TAsaSQL&>(*OrvanSQL()); }
    TAsaCursorType CursorType() { return GetCursorType(); }
    TAsaCursorType GetCursorType();
    // The dataset must be closed to take another cursor type.
    void SetCursorType(TAsaCursorType Value);

    // True only when the session counts rows exactly (its WantRowCounts).
    bool IsSequenced() const override;

    // Runs ASQL with AParams on a dataset of its own on this session, the session held meanwhile;
    // with ResultSet, that dataset is opened and handed over (the caller frees it). Without one, the
    // statement runs without a result. Answers the rows it affected; failures raise after what was
    // made is freed and the hold is as it was.
    int PSExecuteStatement(const String& ASQL, TParams* AParams,
                           std::unique_ptr<TDataSet>* ResultSet = nullptr) override;

protected:
    std::unique_ptr<TOrvanSQL> CreateOrvanSQL() override;
    void RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) override;
    void FieldToRecBuf(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) override;
    String QueryUniqueFields() override;
    void GetCursor(bool GenHandle) override;
    bool GetCanModify() const override;

private:
    // Finds the table the open cursor changes; FKeyTableId is its catalog number, 0 when the query is
    // no editable table.
    void CheckKeyTable();

    // The text and session the key check was made for; FKeyChecked is false until the first open.
    bool FKeyChecked = false;
    String FKeyCheckedText;
    TOrvanSession* FKeyCheckedSession = nullptr;
    std::int64_t FKeyTableId = 0;
};

// The published query dataset of forms and data modules.
class ORVAN_API TAsaDataset : public TAsaCustomDataset {
public:
    explicit TAsaDataset(TComponent* AOwner = nullptr) : TAsaCustomDataset(AOwner) {}
    ~TAsaDataset() override;
};

// A dataset over a stored procedure of a SQL Anywhere database: its parameters come from the catalog,
// its call is generated, and a procedure whose output arguments precede a RESULT clause is opened on a
// resumable cursor, described at open. Owns what TOrvanCustomStoredProc owns; one thread at a time.
class ORVAN_API TAsaCustomStoredProc : public TOrvanCustomStoredProc {
public:
    explicit TAsaCustomStoredProc(TComponent* AOwner = nullptr);
    ~TAsaCustomStoredProc() override;

    using TOrvanDataset::SQL;
    TAsaSQL& AsaSQL() { return static_cast<TAsaSQL&>(*OrvanSQL()); }
    bool IsSequenced() const override;
    // The procedure's definition declares an output before its RESULT clause: its result is described
    // only when it is opened. False when the catalog does not answer.
    bool SPNeedsLateDescribe();

protected:
    std::unique_ptr<TOrvanSQL> CreateOrvanSQL() override;
    void RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) override;
    void FieldToRecBuf(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) override;
    // The procedure name is the first value, the owner (when given) the second: neither is SQL text.
    String QuerySPParamList(const String& OwnerName) override;
    // "[result = ]call name(list)", the owner and the name written as quoted identifiers unless they
    // are plain names.
    void BuildSPCallStatement(const String& ResultParam, const String& ParamList) override;
    // Opening a result first makes the statement resumable when SPNeedsLateDescribe says so.
    void GetCursor(bool GenHandle) override;
};

// The published stored-procedure dataset of forms and data modules (its results stay read-only).
class ORVAN_API TAsaStoredProc : public TAsaCustomStoredProc {
public:
    explicit TAsaStoredProc(TComponent* AOwner = nullptr) : TAsaCustomStoredProc(AOwner) {}
    ~TAsaStoredProc() override;
};

// The name as the call statement writes it: as it is when it is a plain identifier (a letter, '_',
// '@', '#' or '$', then those or digits), else in double quotes with inner quotes doubled.
ORVAN_API String AsaQuoteIdentifier(const String& Name);

} // namespace orvan
