// OrvanBasDS, parameters: a dataset's named parameters (TOrvanParam in a TOrvanParams list), their
// typed values, the block "Data" they are stored in with their owner, the scanner that finds them in
// SQL text and the value list that opens or executes the statement.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/OrvanTypes.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"

namespace orvan {

class TField;
class TFiler;
class TParams;
class TStream;
class TOrvanParams;

// Direction of a parameter. Input/output comes before output.
enum TOrvanParamType : std::uint8_t { nptUnknown, nptInput, nptInputOutput, nptOutput, nptResult };

// Parameter types: ntUnknown .. ntBlob of TOrvanFieldTypes; the wide types are not parameter types.
using TOrvanParamDataType = TOrvanFieldTypes;
// The blob kinds a parameter loaded from a stream or file may take: ntMemo or ntBlob.
using TOrvanParamBlobType = TOrvanFieldTypes;

// One parameter: name, alias, type, direction and value. Null is carried by IsNull, not by the value:
// a cleared parameter holds the number 0. Owned by its list when it has one (it adds itself when made
// with a list and removes itself when destroyed); used from one thread at a time.
class ORVAN_API TOrvanParam : public TPersistent {
public:
    explicit TOrvanParam(TOrvanParams* AParamList = nullptr, const String& AParamName = String());
    ~TOrvanParam() override;
    TOrvanParam(const TOrvanParam&) = delete;
    TOrvanParam& operator=(const TOrvanParam&) = delete;

    void Assign(const TPersistent* Source) override;
    void AssignField(const TField* Field);
    void AssignFieldValue(const TField* Field, const Variant& Value);
    void Clear();
    // Takes the whole of a stream or file as the value, typed BlobType.
    void LoadFromFile(const String& FileName, TOrvanParamBlobType BlobType);
    void LoadFromStream(TStream& Stream, TOrvanParamBlobType BlobType);
    void SetBlobData(const void* Buffer, int Size);
    // The payload of the stored block for the current type (GetDataSize bytes).
    int GetDataSize() const;
    void GetData(void* Buffer) const;
    void SetData(const void* Buffer);
    // SetData for a payload of known length (the only safe form for binary and blob payloads).
    void SetData(const void* Buffer, int Size);
    bool IsEqual(const TOrvanParam* Param) const;

    const String& Name() const { return FName; }
    void SetName(const String& Value) { FName = Value; }
    const String& Alias() const { return FAlias; }
    void SetAlias(const String& Value) { FAlias = Value; }
    TOrvanParamDataType DataType() const { return FDataType; }
    void SetDataType(TOrvanParamDataType Value);
    TOrvanParamType ParamType() const { return FParamType; }
    void SetParamType(TOrvanParamType Value) { FParamType = Value; }
    bool IsNull() const { return FNull; }
    bool Bound() const { return FBound; }
    void SetBound(bool Value) { FBound = Value; }
    TOrvanParams* ParamList() const { return FParamList; }

    String AsString() const { return GetAsString(); }
    void SetAsString(const String& Value);
    String AsBinary() const { return GetAsString(); }
    void SetAsBinary(const String& Value);
    TBytes AsBlob() const { return GetAsBytes(); }
    void SetAsBlob(const TBytes& Value);
    bool AsBoolean() const;
    void SetAsBoolean(bool Value);
    double AsCurrency() const { return AsFloat(); }
    void SetAsCurrency(double Value);
    TDateTime AsDate() const { return GetAsDateTime(); }
    void SetAsDate(TDateTime Value);
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(TDateTime Value);
    double AsFloat() const;
    void SetAsFloat(double Value);
    std::int32_t AsInteger() const;
    void SetAsInteger(std::int32_t Value);
    std::int32_t AsSmallInt() const { return AsInteger(); }
    void SetAsSmallInt(std::int32_t Value) { SetAsInteger(Value); }
    std::int32_t AsWord() const { return AsInteger(); }
    void SetAsWord(std::int32_t Value) { SetAsInteger(Value); }
    String AsMemo() const;
    void SetAsMemo(const String& Value);
    TDateTime AsTime() const { return GetAsDateTime(); }
    void SetAsTime(TDateTime Value);
    String Text() const { return GetAsString(); }
    void SetText(const String& Value);
    Variant Value() const { return GetAsVariant(); }
    void SetValue(const Variant& Value) { SetAsVariant(Value); }
    void SetAsVariant(const Variant& Value);
    // The value as it is held, without the byte-array form of binary and blob values.
    const Variant& RawValue() const { return FValue; }

protected:
    void AssignTo(TPersistent* Dest) const override;
    void AssignParam(const TOrvanParam* Param);
    void InitValue();
    String GetAsString() const;
    TDateTime GetAsDateTime() const;
    Variant GetAsVariant() const;
    Variant GetAsByteArray() const;
    TBytes GetAsBytes() const;

private:
    friend class TOrvanParams;
    [[noreturn]] void UndefinedType() const;
    // The value's bytes for binary and blob payloads: a byte array as it is, text in the 8-bit code page.
    std::string ValueBytes() const;

    TOrvanParams* FParamList = nullptr;
    String FName;
    String FAlias;
    TOrvanParamDataType FDataType = ntUnknown;
    Variant FValue;
    bool FNull = false;
    bool FBound = false;
    TOrvanParamType FParamType = nptUnknown;
};

// The parameters of a dataset, in order. Owns them; Owner is the component whose name path the list
// reports (the dataset). Stored with its owner as the binary property "Data".
class ORVAN_API TOrvanParams : public TPersistent {
public:
    explicit TOrvanParams(TComponent* AOwner = nullptr);
    ~TOrvanParams() override;
    TOrvanParams(const TOrvanParams&) = delete;
    TOrvanParams& operator=(const TOrvanParams&) = delete;

    void Assign(const TPersistent* Source) override;
    // Takes each own parameter's value from the first parameter of Value with exactly its name.
    void AssignValues(const TOrvanParams& Value);
    void AddParam(TOrvanParam* Value);
    void RemoveParam(TOrvanParam* Value);
    // Makes a parameter in this list (the list owns it).
    TOrvanParam* CreateParam(const String& Name = String());
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // The item at Index, or for a named item the first parameter of that name (without regard to case),
    // so repeated names share one value.
    TOrvanParam* GetParam(int Index) const;
    TOrvanParam* Items(int Index) const { return GetParam(Index); }
    TOrvanParam* FindParam(const String& Value) const;
    TOrvanParam* ParamByName(const String& Value) const;
    TOrvanParam* ParamByAlias(const String& Value) const;
    bool IsEqual(const TOrvanParams& Value) const;
    // The values that open or execute a statement: Null without input parameters, else an array of
    // variants, one per input name (repeated names once).
    Variant GetParamValues() const;

    void DefineProperties(TFiler& Filer) override;
    void ReadBinaryData(TStream& Stream);
    void WriteBinaryData(TStream& Stream) const;
    static constexpr std::int32_t GetVersion() { return 0x7FFFFF01; }
    // Largest payload kept in the stored block: longer values are cut to it.
    static constexpr int MaxStoredPayload = 2048;

protected:
    void AssignTo(TPersistent* Dest) const override;
    TPersistent* GetOwner() const override { return FOwner; }

private:
    friend class TOrvanParam;
    TComponent* FOwner = nullptr;
    // Owned; a parameter removes itself when destroyed.
    std::vector<TOrvanParam*> FItems;
};

// Scans SQL text for parameter names (:name, :"name with blanks", ::cast skipped, nothing inside
// literals) and appends one new parameter per occurrence to List, alias = name. No list: nothing made.
ORVAN_API void OrvanCreateParams(TOrvanParams* List, const String& Text);
// The names the scanner finds in Text, in order, one per occurrence.
ORVAN_API std::vector<String> OrvanScanParamNames(const String& Text);

} // namespace orvan
