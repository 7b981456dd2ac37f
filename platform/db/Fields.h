// TField and its classes per data type. A field reads and writes its value through its dataset's
// GetFieldData/SetFieldData in the field buffer format of its type:
//   string      Size 8-bit characters and a terminating zero     wide string  (Size + 1) UTF-16 units
//   smallint, word, Boolean  16 bits    integer, auto-increment  32 bits     largeint  64 bits
//   float, currency  a double           BCD  a Currency (64 bits scaled by 10000)
//   date  32-bit day number (1 January of year 1 is day 1)      time  32-bit milliseconds of the day
//   date-time  a double of milliseconds (TimeStampToMSecs)     time stamp  TSQLTimeStamp
//   bytes  Size bytes    var bytes  a 16-bit length and Size bytes    blobs  no data: a blob stream
// Fields are components: persistent fields are made before the dataset opens and belong to their
// owner; dynamic (default) fields are made by the dataset when it opens and freed when it closes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/db/DBCommon.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Variant.h"

namespace orvan {

class TDataSet;

// The time stamp buffer of ftTimeStamp fields.
struct ORVAN_API TSQLTimeStamp {
    std::int16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint32_t Fractions = 0; // milliseconds
};
ORVAN_API TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value);
ORVAN_API TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value);

class ORVAN_API TField : public TComponent {
public:
    explicit TField(TComponent* AOwner);
    ~TField() override;

    TDataSet* DataSet() const { return FDataSet; }
    // Adds the field to the dataset's field list (removing it from the previous one); refused on an
    // open dataset.
    void SetDataSet(TDataSet* Value);
    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& Value);
    int FieldNo() const { return FFieldNo; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    void SetSize(int Value);
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind Value);
    bool Calculated() const { return FFieldKind == fkCalculated; }
    bool Lookup() const { return FFieldKind == fkLookup; }
    // Position in the dataset's field list.
    int Index() const;
    // Offset of a calculated or lookup field's slot in the calculated-field area: one has-a-value byte,
    // then DataSize bytes.
    int Offset() const { return FOffset; }
    // Bytes of the field's buffer; 0 for blobs.
    virtual int DataSize() const { return 0; }

    bool Required() const { return FRequired; }
    void SetRequired(bool Value) { FRequired = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    String DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    String DisplayLabel() const { return DisplayName(); }
    void SetDisplayLabel(const String& Value);
    int DisplayWidth() const;
    void SetDisplayWidth(int Value);
    const String& Origin() const { return FOrigin; }
    void SetOrigin(const String& Value) { FOrigin = Value; }
    TProviderFlags ProviderFlags() const { return FProviderFlags; }
    void SetProviderFlags(TProviderFlags Value) { FProviderFlags = Value; }
    bool CanModify() const;
    virtual bool IsBlob() const { return false; }

    // Lookup definition: KeyFields of this dataset matched against LookupKeyFields of
    // LookupDataSet; the value is LookupResultField of the matching record.
    const String& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const String& Value) { FKeyFields = Value; }
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* Value);
    const String& LookupKeyFields() const { return FLookupKeyFields; }
    void SetLookupKeyFields(const String& Value) { FLookupKeyFields = Value; }
    const String& LookupResultField() const { return FLookupResultField; }
    void SetLookupResultField(const String& Value) { FLookupResultField = Value; }

    // Raw buffer access; false when the field is null. Buffer may be null to ask only for null-ness.
    bool GetData(void* Buffer) const;
    void SetData(const void* Buffer);
    bool IsNull() const;
    void Clear() { SetData(nullptr); }
    // Runs OnValidate on a value about to be stored (Buffer null for null); reads of the field
    // inside the handler see that value.
    void Validate(const void* Buffer);
    // Brings a data-aware control to this field (deFocusControl).
    void FocusControl();

    String AsString() const { return GetAsString(); }
    void SetAsString(const String& Value) { SetAsStringValue(Value); }
    std::int32_t AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(std::int32_t Value) { SetAsIntegerValue(Value); }
    std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(std::int64_t Value) { SetAsLargeIntValue(Value); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double Value) { SetAsFloatValue(Value); }
    Currency AsCurrency() const { return GetAsCurrency(); }
    void SetAsCurrency(Currency Value) { SetAsCurrencyValue(Value); }
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(TDateTime Value) { SetAsDateTimeValue(Value); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool Value) { SetAsBooleanValue(Value); }
    TBytes AsBytes() const { return GetAsBytes(); }
    void SetAsBytes(const TBytes& Value) { SetAsBytesValue(Value); }
    Variant AsVariant() const { return GetAsVariant(); }
    void SetAsVariant(const Variant& Value);
    Variant Value() const { return GetAsVariant(); }
    void SetValue(const Variant& Value) { SetAsVariant(Value); }
    // Values of the record in the old-value (before the edit), current-value and new-value states.
    Variant OldValue() const;
    Variant CurValue() const;
    Variant NewValue() const;
    void SetNewValue(const Variant& Value);

    // Text for display (DisplayText) and for editing (Text), through OnGetText when assigned.
    String DisplayText() const;
    String Text() const;
    void SetText(const String& Value);

    TFieldNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TFieldNotifyEvent Value) { FOnChange = std::move(Value); }
    TFieldNotifyEvent OnValidate() const { return FOnValidate; }
    void SetOnValidate(TFieldNotifyEvent Value) { FOnValidate = std::move(Value); }
    TFieldGetTextEvent OnGetText() const { return FOnGetText; }
    void SetOnGetText(TFieldGetTextEvent Value) { FOnGetText = std::move(Value); }
    TFieldSetTextEvent OnSetText() const { return FOnSetText; }
    void SetOnSetText(TFieldSetTextEvent Value) { FOnSetText = std::move(Value); }

    // Called by the dataset after a data change of this field (fires OnChange).
    virtual void Change();
    // The value of a lookup field: its lookup through LookupDataSet, stored in the calculation buffer.
    void CalcLookupValue();
    // Copies the value of another field (Source a TField), as assigning Value would.
    void Assign(const TPersistent* Source) override;

protected:
    friend class TDataSet;
    friend class TFields;
    friend class TFieldDef;

    void SetDataType(TFieldType Value) { FDataType = Value; }
    [[noreturn]] void AccessError(const char* TypeName) const;
    // Refuses a write when the dataset is not editing or the field is read-only.
    void CheckWritable() const;
    virtual int DefaultDisplayWidth() const { return 10; }
    // Default text: AsString; DisplayText true asks for the display form.
    virtual String GetText(bool DisplayText) const;
    virtual void CheckSize(int Value) const;

    virtual String GetAsString() const;
    virtual std::int32_t GetAsInteger() const;
    virtual std::int64_t GetAsLargeInt() const;
    virtual double GetAsFloat() const;
    virtual Currency GetAsCurrency() const;
    virtual TDateTime GetAsDateTime() const;
    virtual bool GetAsBoolean() const;
    virtual TBytes GetAsBytes() const;
    virtual Variant GetAsVariant() const;
    virtual void SetAsStringValue(const String& Value);
    virtual void SetAsIntegerValue(std::int32_t Value);
    virtual void SetAsLargeIntValue(std::int64_t Value);
    virtual void SetAsFloatValue(double Value);
    virtual void SetAsCurrencyValue(Currency Value);
    virtual void SetAsDateTimeValue(TDateTime Value);
    virtual void SetAsBooleanValue(bool Value);
    virtual void SetAsBytesValue(const TBytes& Value);
    // A non-null Variant value; the base converts through the type's string or number form.
    virtual void SetVarValue(const Variant& Value);
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TDataSet* FDataSet = nullptr;
    String FFieldName;
    int FFieldNo = 0;
    int FOffset = 0;
    TFieldType FDataType = ftUnknown;
    int FSize = 0;
    TFieldKind FFieldKind = fkData;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    String FDisplayLabel;
    int FDisplayWidth = 0;
    String FOrigin;
    TProviderFlags FProviderFlags{pfInUpdate, pfInWhere};
    String FKeyFields;
    TDataSet* FLookupDataSet = nullptr;
    String FLookupKeyFields;
    String FLookupResultField;
    // While OnValidate runs: the value being validated (FValidating) and its buffer, null for null.
    bool FValidating = false;
    const void* FValueBuffer = nullptr;
    TFieldNotifyEvent FOnChange;
    TFieldNotifyEvent FOnValidate;
    TFieldGetTextEvent FOnGetText;
    TFieldSetTextEvent FOnSetText;
};

class ORVAN_API TStringField : public TField {
public:
    explicit TStringField(TComponent* AOwner);
    int DataSize() const override { return FSize + 1; }
    bool FixedChar() const { return FDataType == ftFixedChar; }
    void SetFixedChar(bool Value) { SetDataType(Value ? ftFixedChar : ftString); }

protected:
    int DefaultDisplayWidth() const override { return FSize; }
    void CheckSize(int Value) const override;
    String GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override;
    Currency GetAsCurrency() const override;
    TDateTime GetAsDateTime() const override;
    bool GetAsBoolean() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& Value) override;
    void SetAsIntegerValue(std::int32_t Value) override { SetAsStringValue(IntToStr(Value)); }
    void SetAsLargeIntValue(std::int64_t Value) override { SetAsStringValue(IntToStr(Value)); }
    void SetAsFloatValue(double Value) override { SetAsStringValue(FloatToStr(Value)); }
    void SetAsCurrencyValue(Currency Value) override { SetAsStringValue(CurrToStr(Value)); }
    void SetAsDateTimeValue(TDateTime Value) override { SetAsStringValue(DateTimeToStr(Value)); }
    void SetAsBooleanValue(bool Value) override { SetAsStringValue(Value ? "True" : "False"); }
    void SetVarValue(const Variant& Value) override { SetAsStringValue(Value.AsString()); }
};

// Size counts UTF-16 units; values are held as UTF-8 String outside the buffer.
class ORVAN_API TWideStringField : public TStringField {
public:
    explicit TWideStringField(TComponent* AOwner);
    int DataSize() const override { return (FSize + 1) * 2; }
    UnicodeString AsWideString() const;
    void SetAsWideString(const UnicodeString& Value);

protected:
    String GetAsString() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& Value) override;
};

class ORVAN_API TNumericField : public TField {
public:
    using TField::TField;
    const String& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const String& Value) { FDisplayFormat = Value; }

protected:
    String FDisplayFormat;
};

// ftInteger, 32 bits; MinValue/MaxValue (both 0: none) bound what may be stored.
class ORVAN_API TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* AOwner);
    int DataSize() const override { return 4; }
    std::int64_t MinValue() const { return FMinValue; }
    void SetMinValue(std::int64_t Value) { FMinValue = Value; }
    std::int64_t MaxValue() const { return FMaxValue; }
    void SetMaxValue(std::int64_t Value) { FMaxValue = Value; }

protected:
    virtual std::int64_t MinRange() const { return INT32_MIN; }
    virtual std::int64_t MaxRange() const { return INT32_MAX; }
    virtual std::int64_t ReadRaw(bool& HasValue) const;
    virtual void WriteRaw(std::int64_t Value);
    void CheckRange(std::int64_t Value) const;
    String GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override;
    Currency GetAsCurrency() const override { return Currency::FromInt(GetAsLargeInt()); }
    bool GetAsBoolean() const override { return GetAsLargeInt() != 0; }
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& Value) override;
    void SetAsIntegerValue(std::int32_t Value) override { SetAsLargeIntValue(Value); }
    void SetAsLargeIntValue(std::int64_t Value) override;
    void SetAsFloatValue(double Value) override;
    void SetAsCurrencyValue(Currency Value) override { SetAsFloatValue(Value.ToDouble()); }
    void SetAsBooleanValue(bool Value) override { SetAsLargeIntValue(Value ? 1 : 0); }
    void SetVarValue(const Variant& Value) override;
    std::int64_t FMinValue = 0;
    std::int64_t FMaxValue = 0;
};

class ORVAN_API TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* AOwner);
    int DataSize() const override { return 2; }

protected:
    std::int64_t MinRange() const override { return INT16_MIN; }
    std::int64_t MaxRange() const override { return INT16_MAX; }
    std::int64_t ReadRaw(bool& HasValue) const override;
    void WriteRaw(std::int64_t Value) override;
};

class ORVAN_API TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* AOwner);
    int DataSize() const override { return 2; }

protected:
    std::int64_t MinRange() const override { return 0; }
    std::int64_t MaxRange() const override { return UINT16_MAX; }
    std::int64_t ReadRaw(bool& HasValue) const override;
    void WriteRaw(std::int64_t Value) override;
};

class ORVAN_API TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* AOwner);
};

class ORVAN_API TLargeintField : public TIntegerField {
public:
    explicit TLargeintField(TComponent* AOwner);
    int DataSize() const override { return 8; }

protected:
    int DefaultDisplayWidth() const override { return 15; }
    std::int64_t MinRange() const override { return INT64_MIN; }
    std::int64_t MaxRange() const override { return INT64_MAX; }
    std::int64_t ReadRaw(bool& HasValue) const override;
    void WriteRaw(std::int64_t Value) override;
    std::int32_t GetAsInteger() const override;
};

// ftFloat; MinValue/MaxValue (both 0: none) bound what may be stored. Currency fields are float
// fields that show a currency value.
class ORVAN_API TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* AOwner);
    int DataSize() const override { return 8; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value < 2 ? 2 : Value > 15 ? 15 : Value; }
    bool IsCurrency() const { return FCurrency; }
    void SetCurrency(bool Value) { FCurrency = Value; }
    double MinValue() const { return FMinValue; }
    void SetMinValue(double Value) { FMinValue = Value; }
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double Value) { FMaxValue = Value; }

protected:
    int DefaultDisplayWidth() const override { return 10; }
    String GetText(bool DisplayText) const override;
    String GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override;
    Currency GetAsCurrency() const override { return Currency::FromDouble(GetAsFloat()); }
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& Value) override;
    void SetAsIntegerValue(std::int32_t Value) override { SetAsFloatValue(Value); }
    void SetAsLargeIntValue(std::int64_t Value) override { SetAsFloatValue(static_cast<double>(Value)); }
    void SetAsFloatValue(double Value) override;
    void SetAsCurrencyValue(Currency Value) override { SetAsFloatValue(Value.ToDouble()); }
    void SetVarValue(const Variant& Value) override { SetAsFloatValue(Value.AsDouble()); }
    int FPrecision = 15;
    bool FCurrency = false;
    double FMinValue = 0;
    double FMaxValue = 0;
};

class ORVAN_API TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* AOwner);
};

// ftBCD: Size is the number of decimals (at most 4), Precision the number of digits.
class ORVAN_API TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent* AOwner);
    int DataSize() const override { return 8; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }

protected:
    void CheckSize(int Value) const override;
    String GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override { return GetAsCurrency().ToDouble(); }
    Currency GetAsCurrency() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& Value) override;
    void SetAsIntegerValue(std::int32_t Value) override { SetAsCurrencyValue(Currency::FromInt(Value)); }
    void SetAsLargeIntValue(std::int64_t Value) override;
    void SetAsFloatValue(double Value) override { SetAsCurrencyValue(Currency::FromDouble(Value)); }
    void SetAsCurrencyValue(Currency Value) override;
    void SetVarValue(const Variant& Value) override { SetAsCurrencyValue(Value.AsCurrency()); }
    int FPrecision = 0;
};

// ftBoolean, 16 bits (0 false, anything else true). DisplayValues "True;False" names the texts.
class ORVAN_API TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* AOwner);
    int DataSize() const override { return 2; }
    const String& DisplayValues() const { return FDisplayValues; }
    void SetDisplayValues(const String& Value);

protected:
    int DefaultDisplayWidth() const override;
    String GetAsString() const override;
    bool GetAsBoolean() const override;
    std::int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& Value) override;
    void SetAsBooleanValue(bool Value) override;
    void SetAsIntegerValue(std::int32_t Value) override { SetAsBooleanValue(Value != 0); }
    void SetVarValue(const Variant& Value) override { SetAsBooleanValue(Value.AsBoolean()); }
    String FDisplayValues;
    String FTrueText = "True";
    String FFalseText = "False";
};

// ftDateTime: a double of milliseconds. Date and time fields store their part only.
class ORVAN_API TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* AOwner);
    int DataSize() const override { return 8; }
    const String& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const String& Value) { FDisplayFormat = Value; }

protected:
    int DefaultDisplayWidth() const override { return 18; }
    String GetText(bool DisplayText) const override;
    String GetAsString() const override { return GetText(false); }
    TDateTime GetAsDateTime() const override;
    double GetAsFloat() const override { return GetAsDateTime(); }
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& Value) override;
    void SetAsDateTimeValue(TDateTime Value) override;
    void SetAsFloatValue(double Value) override { SetAsDateTimeValue(Value); }
    void SetVarValue(const Variant& Value) override;
    String FDisplayFormat;
};

class ORVAN_API TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* AOwner);
    int DataSize() const override { return 4; }

protected:
    int DefaultDisplayWidth() const override { return 10; }
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
};

class ORVAN_API TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* AOwner);
    int DataSize() const override { return 4; }

protected:
    int DefaultDisplayWidth() const override { return 10; }
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
};

class ORVAN_API TSQLTimeStampField : public TDateTimeField {
public:
    explicit TSQLTimeStampField(TComponent* AOwner);
    int DataSize() const override { return static_cast<int>(sizeof(TSQLTimeStamp)); }
    TSQLTimeStamp AsSQLTimeStamp() const;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);

protected:
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
};

// ftBytes: Size bytes; the value reads as a byte array.
class ORVAN_API TBytesField : public TField {
public:
    explicit TBytesField(TComponent* AOwner);
    int DataSize() const override { return FSize; }

protected:
    void CheckSize(int Value) const override;
    String GetAsString() const override;
    TBytes GetAsBytes() const override;
    Variant GetAsVariant() const override;
    void SetAsBytesValue(const TBytes& Value) override;
    void SetAsStringValue(const String& Value) override;
    void SetVarValue(const Variant& Value) override { SetAsBytesValue(Value.AsBytes()); }
};

// ftVarBytes: a 16-bit length, then up to Size bytes.
class ORVAN_API TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent* AOwner);
    int DataSize() const override { return FSize + 2; }

protected:
    TBytes GetAsBytes() const override;
    void SetAsBytesValue(const TBytes& Value) override;
};

// Blob fields keep no data in the record buffer: their value goes through the dataset's
// CreateBlobStream. Memo fields read as text, wide memos as UTF-16 text kept as String here.
class ORVAN_API TBlobField : public TField {
public:
    explicit TBlobField(TComponent* AOwner);
    bool IsBlob() const override { return true; }
    std::int64_t BlobSize() const;
    // The value was written through a blob stream during the current edit (cleared on every change of
    // the dataset's state).
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    // Text of the value passes through the dataset's character translation (memo fields).
    bool Transliterate() const { return FTransliterate; }
    void SetTransliterate(bool Value) { FTransliterate = Value; }
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;

protected:
    std::unique_ptr<TStream> OpenBlob(TBlobStreamMode Mode) const;
    String GetAsString() const override;
    TBytes GetAsBytes() const override;
    Variant GetAsVariant() const override;
    String GetText(bool DisplayText) const override;
    void SetAsStringValue(const String& Value) override;
    void SetAsBytesValue(const TBytes& Value) override;
    void SetVarValue(const Variant& Value) override;

protected:
    bool FModified = false;
    bool FTransliterate = false;
};

class ORVAN_API TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* AOwner);

protected:
    String GetText(bool DisplayText) const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override { SetAsStringValue(Value.AsString()); }
};

// The stream holds UTF-16 units.
class ORVAN_API TWideMemoField : public TMemoField {
public:
    explicit TWideMemoField(TComponent* AOwner);

protected:
    String GetAsString() const override;
    void SetAsStringValue(const String& Value) override;
};

class ORVAN_API TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* AOwner);
};

// A new field object of the class for DataType (nullptr for a type without one).
ORVAN_API TField* CreateFieldOfType(TFieldType DataType, TComponent* Owner);

// The dataset's list of field objects, in field order. It does not own them.
class ORVAN_API TFields {
public:
    explicit TFields(TDataSet* ADataSet) : FDataSet(ADataSet) {}
    int Count() const { return static_cast<int>(FList.size()); }
    // EDatabaseError "Field index out of range" outside 0..Count-1.
    TField* Fields(int Index) const;
    TField* operator[](int Index) const { return Fields(Index); }
    // Case-insensitive; FindField answers nullptr, FieldByName raises "Field '%s' not found".
    TField* FindField(const String& FieldName) const;
    TField* FieldByName(const String& FieldName) const;
    TField* FieldByNumber(int FieldNo) const;
    int IndexOf(const TField* Field) const;
    void Add(TField* Field);
    void Remove(TField* Field);
    void Clear() { FList.clear(); }
    TDataSet* DataSet() const { return FDataSet; }

private:
    TDataSet* FDataSet;
    std::vector<TField*> FList;
};

} // namespace orvan
