// TParams and TParam: named, typed values with a direction, as queries and providers exchange them.
// ParseSQL finds the ":name" parameters of an SQL text (outside quotes and comments).
#pragma once

#include <memory>
#include <vector>

#include "platform/db/DBCommon.h"
#include "platform/rtl/Variant.h"

namespace orvan {

class TParams;
class TField;

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
using TParamTypes = TSet<TParamType>;

class ORVAN_API TParam : public TPersistent {
public:
    // Made with a list (new TParam(&List)), the parameter belongs to that list and goes with it.
    explicit TParam(TParams* AParams = nullptr, TParamType AParamType = ptUnknown);
    ~TParam() override;

    const String& Name() const { return FName; }
    void SetName(const String& Value) { FName = Value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value);
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType Value) { FParamType = Value; }
    // A value was given (by a setter, Clear or AssignValues).
    bool Bound() const { return FBound; }
    void SetBound(bool Value) { FBound = Value; }
    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }
    int NumericScale() const { return FNumericScale; }
    void SetNumericScale(int Value) { FNumericScale = Value; }
    bool IsNull() const { return FValue.IsNull() || FValue.IsEmpty(); }
    void Clear();

    // Reads convert the value; setters store it, take the matching data type and bind the parameter.
    Variant Value() const { return FValue; }
    void SetValue(const Variant& Value);
    String AsString() const { return IsNull() ? String() : FValue.AsString(); }
    void SetAsString(const String& Value);
    std::int32_t AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
    void SetAsInteger(std::int32_t Value);
    std::int64_t AsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
    void SetAsLargeInt(std::int64_t Value);
    double AsFloat() const { return IsNull() ? 0 : FValue.AsDouble(); }
    void SetAsFloat(double Value);
    Currency AsCurrency() const { return IsNull() ? Currency() : FValue.AsCurrency(); }
    void SetAsCurrency(Currency Value);
    bool AsBoolean() const { return !IsNull() && FValue.AsBoolean(); }
    void SetAsBoolean(bool Value);
    TDateTime AsDateTime() const { return IsNull() ? 0 : FValue.AsDateTime(); }
    void SetAsDateTime(TDateTime Value);
    void SetAsDate(TDateTime Value);
    void SetAsTime(TDateTime Value);
    TBytes AsBytes() const { return IsNull() ? TBytes() : FValue.AsBytes(); }
    void SetAsBytes(const TBytes& Value);
    void SetAsMemo(const String& Value);
    void SetAsBlob(const TBytes& Value);

    // Name, type, direction and value of another parameter (Source a TParam) or of a field.
    void Assign(const TPersistent* Source) override;
    void AssignField(const TField* Field);
    void AssignFieldValue(const TField* Field, const Variant& Value);
    TParams* Collection() const { return FParams; }
    int Index() const;

private:
    friend class TParams;
    TParams* FParams;
    String FName;
    TFieldType FDataType = ftUnknown;
    TParamType FParamType;
    bool FBound = false;
    int FSize = 0;
    int FPrecision = 0;
    int FNumericScale = 0;
    Variant FValue;
};

// Owns its parameters.
class ORVAN_API TParams : public TPersistent {
public:
    explicit TParams(TPersistent* AOwner = nullptr) : FOwner(AOwner) {}
    ~TParams() override;
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TParam* Items(int Index) const; // "List index out of bounds (%d)" outside 0..Count-1
    TParam* operator[](int Index) const { return Items(Index); }
    TParam* AddParameter();
    TParam* CreateParam(TFieldType DataType, const String& Name, TParamType ParamType);
    void AddParam(std::unique_ptr<TParam> Param);
    void RemoveParam(TParam* Param);
    void Clear();
    // Case-insensitive; ParamByName raises "Parameter '%s' not found".
    TParam* FindParam(const String& Name) const;
    TParam* ParamByName(const String& Name) const;
    // The parameters named in a ';'-separated list.
    void GetParamList(std::vector<TParam*>& List, const String& ParamNames) const;
    // Values of the parameters named by Name (one or ';'-separated), as FieldValues reads fields.
    Variant ParamValues(const String& ParamNames) const;
    void SetParamValues(const String& ParamNames, const Variant& Value);
    // Copies the values (and types) of Value's parameters into the parameters of the same name.
    void AssignValues(const TParams& Value);
    // Replaces this list by copies of Source's parameters.
    void Assign(const TPersistent* Source) override;
    bool IsEqual(const TParams& Value) const;
    // Scans SQL for ":name" (also ":\"quoted name\""); with DoCreate, replaces the list by one
    // parameter per occurrence. Answers the text with each parameter replaced by '?'. "::" stands
    // for one colon; quoted strings, quoted identifiers and comments are left alone.
    String ParseSQL(const String& SQL, bool DoCreate);

protected:
    TPersistent* GetOwner() const override { return FOwner; }

private:
    friend class TParam;
    TPersistent* FOwner;
    std::vector<std::unique_ptr<TParam>> FItems;
};

} // namespace orvan
