// TStrings, the platform's abstract list of strings with attached objects, name=value pairs and the
// Text/CommaText/DelimitedText forms, and TStringList, its concrete, optionally sorted implementation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TStream;

enum TDuplicates : std::uint8_t { dupIgnore, dupAccept, dupError };

// Index errors raise EListError "List index out of bounds (%d)". The list never owns its objects.
class ORVAN_API TStrings : public TPersistent {
public:
    TStrings() = default;
    ~TStrings() override = default;

    virtual int Count() const = 0;
    virtual String Strings(int Index) const = 0;
    virtual void SetStrings(int Index, const String& S);
    virtual TObject* Objects(int Index) const;
    virtual void SetObjects(int Index, TObject* AObject);
    virtual int Add(const String& S);
    virtual int AddObject(const String& S, TObject* AObject);
    void Append(const String& S) { Add(S); }
    void AddStrings(const TStrings& Strings);
    void AddStrings(std::initializer_list<String> Strings);
    virtual void Insert(int Index, const String& S) = 0;
    void InsertObject(int Index, const String& S, TObject* AObject);
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;
    void Move(int CurIndex, int NewIndex);
    virtual void Exchange(int Index1, int Index2);
    virtual int IndexOf(const String& S) const;
    int IndexOfName(const String& Name) const;
    int IndexOfObject(const TObject* AObject) const;
    bool Equals(const TStrings& Other) const;

    // Copies strings and objects from another TStrings (also Delimiter, QuoteChar, NameValueSeparator,
    // StrictDelimiter); other sources as TPersistent.
    void Assign(const TPersistent* Source) override;
    // Streams the lines as the defined property "Strings" (a list of strings), written when there are
    // lines (or, against an ancestor, when they differ from its lines).
    void DefineProperties(TFiler& Filer) override;

    // Lines joined by sLineBreak, each followed by one; SetText splits at LF, CR LF or CR.
    virtual String Text() const;
    virtual void SetText(const String& Value);
    // Items separated by ','; items containing blanks, the quote, the delimiter or control characters
    // are quoted with '"'. SetCommaText splits at ',' and blanks outside quotes.
    String CommaText() const;
    void SetCommaText(const String& Value);
    // As CommaText with Delimiter and QuoteChar; with StrictDelimiter only the delimiter separates items
    // and blanks are kept.
    String DelimitedText() const;
    void SetDelimitedText(const String& Value);
    char Delimiter() const { return FDelimiter; }
    void SetDelimiter(char Value) { FDelimiter = Value; }
    char QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(char Value) { FQuoteChar = Value; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }
    char NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char Value) { FNameValueSeparator = Value; }

    // "name=value" lines. Names compare as the list compares (case-insensitive unless CaseSensitive).
    String Names(int Index) const;
    String Values(const String& Name) const;
    // Sets the value of the first line with Name; an empty value deletes that line; a missing name adds one.
    void SetValues(const String& Name, const String& Value);
    String ValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, const String& Value);

    // Nested BeginUpdate/EndUpdate: OnChanging/OnChange fire once for the outermost bracket.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // The text in UTF-8, one line per string.
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    void LoadFromFile(const String& FileName);
    void SaveToFile(const String& FileName) const;

    std::vector<String> ToVector() const;

protected:
    // Hooks of descendants; TStringList raises the events here.
    virtual void SetUpdateState(bool Updating) { (void)Updating; }
    virtual int CompareStrings(const String& S1, const String& S2) const;
    void Error(const char* Msg, int Index) const;

private:
    int FUpdateCount = 0;
    char FDelimiter = ',';
    char FQuoteChar = '"';
    char FNameValueSeparator = '=';
    bool FStrictDelimiter = false;
};

// A string list with optional sorting. With Sorted, Add inserts in order (locale-aware comparison,
// case-insensitive unless CaseSensitive) and Duplicates decides about equal strings: dupIgnore keeps
// the existing one and answers its index, dupAccept adds, dupError raises EListError
// "String list does not allow duplicates". Insert, Move and Exchange on a sorted list raise
// EListError "Operation not allowed on sorted list". Events: OnChanging before and OnChange after
// every modification outside an update bracket.
class ORVAN_API TStringList : public TStrings {
public:
    TStringList() = default;
    TStringList(std::initializer_list<String> Items);
    ~TStringList() override = default;

    int Count() const override { return static_cast<int>(FItems.size()); }
    String Strings(int Index) const override;
    void SetStrings(int Index, const String& S) override;
    TObject* Objects(int Index) const override;
    void SetObjects(int Index, TObject* AObject) override;
    int Add(const String& S) override;
    int AddObject(const String& S, TObject* AObject) override;
    void Insert(int Index, const String& S) override;
    void Delete(int Index) override;
    void Clear() override;
    void Exchange(int Index1, int Index2) override;
    int IndexOf(const String& S) const override;
    // Binary search of a sorted list (linear scan otherwise): true and the index when found, else false
    // and the index where S would be inserted.
    virtual bool Find(const String& S, int& Index) const;
    virtual void Sort();

    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
    const TNotifyEvent& OnChanging() const { return FOnChanging; }
    void SetOnChanging(TNotifyEvent Value) { FOnChanging = std::move(Value); }

protected:
    virtual void Changed();
    virtual void Changing();
    void SetUpdateState(bool Updating) override;
    int CompareStrings(const String& S1, const String& S2) const override;
    virtual void InsertItem(int Index, const String& S, TObject* AObject);

private:
    struct TStringItem {
        String FString;
        TObject* FObject = nullptr;
    };
    std::vector<TStringItem> FItems;
    TDuplicates FDuplicates = dupIgnore;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TNotifyEvent FOnChange;
    TNotifyEvent FOnChanging;
};

} // namespace orvan
