// TStrings and TStringList. The delimited-text rules (quoting on write, splitting on read) follow the
// platform's exactly, because stored lists written by one must read back identically by the other.
#include "platform/rtl/StringList.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"

namespace orvan {

namespace {
constexpr const char* SListIndexError = "List index out of bounds (%d)";
// These two messages have no placeholder, so callers pass 0 as a mere filler for Index.
constexpr const char* SSortedListError = "Operation not allowed on sorted list";
constexpr const char* SDuplicateString = "String list does not allow duplicates";
} // namespace

void TStrings::Error(const char* Msg, int Index) const {
    // Always throws, so code after a call to Error runs only when the check has passed.
    throw EListError(Format(Msg, {Index}));
}

void TStrings::SetStrings(int Index, const String& S) {
    // The base knows no way to overwrite an item, so it deletes and inserts again. The object is
    // fetched first because Delete would lose it.
    TObject* Obj = Objects(Index);
    Delete(Index);
    InsertObject(Index, S, Obj);
}

TObject* TStrings::Objects(int Index) const {
    (void)Index;
    // The base stores no objects: reads give nullptr and SetObjects ignores its argument. A list
    // that keeps objects overrides both.
    return nullptr;
}

void TStrings::SetObjects(int Index, TObject* AObject) {
    (void)Index;
    (void)AObject;
}

int TStrings::Add(const String& S) {
    // The count before the insert is the index of the appended item.
    const int Result = Count();
    Insert(Result, S);
    return Result;
}

int TStrings::AddObject(const String& S, TObject* AObject) {
    const int Result = Add(S);
    SetObjects(Result, AObject);
    return Result;
}

void TStrings::AddStrings(const TStrings& Strings) {
    // Groups the additions into one change notification. BeginUpdate stands before the try, so if
    // it throws itself, no EndUpdate runs without its match; the handler keeps the count balanced
    // when an addition fails. The other batch methods here follow the same pattern.
    BeginUpdate();
    try {
        for (int I = 0; I < Strings.Count(); ++I)
            AddObject(Strings.Strings(I), Strings.Objects(I));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::AddStrings(std::initializer_list<String> Strings) {
    BeginUpdate();
    try {
        for (const String& S : Strings)
            Add(S);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::InsertObject(int Index, const String& S, TObject* AObject) {
    Insert(Index, S);
    SetObjects(Index, AObject);
}

void TStrings::Move(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    BeginUpdate();
    try {
        const String S = Strings(CurIndex);
        TObject* Obj = Objects(CurIndex);
        // NewIndex counts after the removal, so it is also where the item ends up: moving 0 to 2
        // in a, b, c, d leaves b, c, d and then b, c, a, d.
        Delete(CurIndex);
        InsertObject(NewIndex, S, Obj);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Exchange(int Index1, int Index2) {
    BeginUpdate();
    try {
        // The first item's string and object are held in locals because its slot is overwritten
        // before the second one is filled.
        const String S1 = Strings(Index1);
        TObject* O1 = Objects(Index1);
        SetStrings(Index1, Strings(Index2));
        SetObjects(Index1, Objects(Index2));
        SetStrings(Index2, S1);
        SetObjects(Index2, O1);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TStrings::CompareStrings(const String& S1, const String& S2) const {
    // Ignores case. The searches below go through this method, so a descendant that overrides it
    // changes how they match.
    return AnsiCompareText(S1, S2);
}

int TStrings::IndexOf(const String& S) const {
    for (int I = 0; I < Count(); ++I)
        if (CompareStrings(Strings(I), S) == 0) return I;
    return -1;
}

int TStrings::IndexOfName(const String& Name) const {
    for (int I = 0; I < Count(); ++I) {
        const String S = Strings(I);
        const std::size_t P = S.find(FNameValueSeparator);
        // Items without a separator are skipped, even if their whole text equals Name. The first
        // match wins when a name occurs twice.
        if (P != String::npos && CompareStrings(S.substr(0, P), Name) == 0) return I;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
    for (int I = 0; I < Count(); ++I)
        if (Objects(I) == AObject) return I;
    return -1;
}

bool TStrings::Equals(const TStrings& Other) const {
    if (Count() != Other.Count()) return false;
    // Compares the exact text, not through CompareStrings, so items that differ only in case make
    // the lists unequal. Objects do not count.
    for (int I = 0; I < Count(); ++I)
        if (Strings(I) != Other.Strings(I)) return false;
    return true;
}

void TStrings::DefineProperties(TFiler& Filer) {
    TPersistent::DefineProperties(Filer);
    const auto* Ancestor = dynamic_cast<const TStrings*>(Filer.Ancestor());
    // With an ancestor the strings are written only when they differ from it. An emptied list
    // whose ancestor has items is therefore still written, as an empty list, and reading that
    // clears the inherited items.
    const bool HasData = Ancestor ? !Equals(*Ancestor) : Count() > 0;
    Filer.DefineProperty(
        "Strings",
        [this](TReader& Reader) {
            BeginUpdate();
            try {
                // The stored list replaces the current items rather than adding to them.
                Clear();
                Reader.ReadListBegin();
                while (!Reader.EndOfList())
                    Add(Reader.ReadString());
                Reader.ReadListEnd();
            } catch (...) {
                EndUpdate();
                throw;
            }
            EndUpdate();
        },
        [this](TWriter& Writer) {
            Writer.WriteListBegin();
            for (int I = 0; I < Count(); ++I)
                Writer.WriteString(Strings(I));
            Writer.WriteListEnd();
        },
        HasData);
}

void TStrings::Assign(const TPersistent* Source) {
    if (const auto* Src = dynamic_cast<const TStrings*>(Source)) {
        // Without this check Clear would empty the source before it is copied.
        if (Src == this) return;
        BeginUpdate();
        try {
            Clear();
            // The delimiter settings travel with the strings. Sorting and duplicate handling are
            // not copied, so AddStrings follows the rules of this list.
            FDelimiter = Src->FDelimiter;
            FQuoteChar = Src->FQuoteChar;
            FNameValueSeparator = Src->FNameValueSeparator;
            FStrictDelimiter = Src->FStrictDelimiter;
            AddStrings(*Src);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        return;
    }
    // The base class deals with a source that is no string list, or with nullptr, for which the
    // dynamic_cast also gives nullptr.
    TPersistent::Assign(Source);
}

String TStrings::Text() const {
    String R;
    for (int I = 0; I < Count(); ++I) {
        R += Strings(I);
        // The last line gets a break too. SetText adds no item for a final break, so the pair
        // keeps the item count for strings that contain no breaks themselves.
        R += sLineBreak;
    }
    return R;
}

void TStrings::SetText(const String& Value) {
    BeginUpdate();
    try {
        Clear();
        std::size_t I = 0;
        while (I < Value.size()) {
            std::size_t J = I;
            while (J < Value.size() && Value[J] != '\n' && Value[J] != '\r')
                ++J;
            Add(Value.substr(I, J - I));
            // Takes CR, LF or CR LF as one break. "a\r\n\nb\n" gives a, an empty item and b; the
            // final break adds nothing because the loop ends with the text.
            if (J < Value.size() && Value[J] == '\r') ++J;
            if (J < Value.size() && Value[J] == '\n') ++J;
            I = J;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

String TStrings::DelimitedText() const {
    const int N = Count();
    // A single empty item would otherwise give an empty text, which reads back as no items at all.
    // The quote pair keeps the two apart.
    if (N == 1 && Strings(0).empty()) return String(2, FQuoteChar);
    String R;
    for (int I = 0; I < N; ++I) {
        String S = Strings(I);
        // An item is quoted if it holds the quote character or the delimiter, or, in non-strict
        // mode, a space or control character, since the reader would split there. With comma and
        // double quote, the items x y and z give "x y",z.
        const bool NeedsQuotes = std::any_of(S.begin(), S.end(), [&](char C) {
            return C == FQuoteChar || C == FDelimiter ||
                   (!FStrictDelimiter && static_cast<unsigned char>(C) <= ' ');
        });
        if (NeedsQuotes) S = AnsiQuotedStr(S, FQuoteChar);
        if (I > 0) R += FDelimiter;
        R += S;
    }
    return R;
}

void TStrings::SetDelimitedText(const String& Value) {
    auto Blank = [](char C) { return C != '\0' && static_cast<unsigned char>(C) <= ' '; };
    BeginUpdate();
    try {
        Clear();
        std::size_t P = 0;
        const std::size_t N = Value.size();
        // In strict mode blanks belong to the items, so they are skipped only in non-strict mode,
        // here and around each delimiter.
        if (!FStrictDelimiter)
            while (P < N && Blank(Value[P]))
                ++P;
        // Each round takes one item and then its delimiter. In non-strict mode with comma and
        // double quote, the text "a ""b""",c d, gives four items: a "b", then c, d and an empty
        // one.
        while (P < N) {
            String S;
            if (Value[P] == FQuoteChar) {
                ++P;
                while (P < N) {
                    if (Value[P] == FQuoteChar) {
                        // A doubled quote inside a quoted item stands for one quote character; a
                        // single one closes the item. If the text ends first, what was collected
                        // becomes the item.
                        if (P + 1 < N && Value[P + 1] == FQuoteChar) {
                            S += FQuoteChar;
                            P += 2;
                            continue;
                        }
                        ++P;
                        break;
                    }
                    S += Value[P++];
                }
            } else {
                const std::size_t Start = P;
                // An unquoted item ends at the delimiter and, in non-strict mode, also at a blank,
                // so blanks alone can separate items.
                while (P < N && Value[P] != FDelimiter &&
                       (FStrictDelimiter || static_cast<unsigned char>(Value[P]) > ' '))
                    ++P;
                S = Value.substr(Start, P - Start);
            }
            Add(S);
            if (!FStrictDelimiter)
                while (P < N && Blank(Value[P]))
                    ++P;
            if (P < N && Value[P] == FDelimiter) {
                if (P + 1 == N) Add(String()); // a trailing delimiter ends with one empty item
                ++P;
                if (!FStrictDelimiter)
                    while (P < N && Blank(Value[P]))
                        ++P;
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

String TStrings::CommaText() const {
    // CommaText always uses the platform's comma and double quote, whatever Delimiter says.
    TStringList Tmp;
    Tmp.SetDelimiter(',');
    Tmp.SetQuoteChar('"');
    for (int I = 0; I < Count(); ++I)
        Tmp.Add(Strings(I));
    return Tmp.DelimitedText();
}

void TStrings::SetCommaText(const String& Value) {
    TStringList Tmp;
    Tmp.SetDelimiter(',');
    Tmp.SetQuoteChar('"');
    // Parsing in a scratch list leaves this list's own delimiter and quote character untouched,
    // and the old items are cleared only after the parsing has succeeded.
    Tmp.SetDelimitedText(Value);
    BeginUpdate();
    try {
        Clear();
        for (int I = 0; I < Tmp.Count(); ++I)
            Add(Tmp.Strings(I));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

String TStrings::Names(int Index) const {
    const String S = Strings(Index);
    const std::size_t P = S.find(FNameValueSeparator);
    // Splits at the first separator. With '=' as separator, a=b=c has the name a and the value
    // b=c; an item without one has an empty name.
    return P == String::npos ? String() : S.substr(0, P);
}

String TStrings::Values(const String& Name) const {
    const int I = IndexOfName(Name);
    // A missing name and a name with nothing after the separator both answer an empty string. Use
    // IndexOfName to tell them apart.
    return I < 0 ? String() : ValueFromIndex(I);
}

void TStrings::SetValues(const String& Name, const String& Value) {
    const int I = IndexOfName(Name);
    // An empty Value means removal: the item is deleted if present, and nothing is added if not.
    if (!Value.empty()) {
        const String Line = Name + FNameValueSeparator + Value;
        if (I < 0) {
            Add(Line);
        } else {
            SetStrings(I, Line);
        }
    } else if (I >= 0) {
        Delete(I);
    }
}

String TStrings::ValueFromIndex(int Index) const {
    const String S = Strings(Index);
    const std::size_t P = S.find(FNameValueSeparator);
    return P == String::npos ? String() : S.substr(P + 1);
}

void TStrings::SetValueFromIndex(int Index, const String& Value) {
    if (!Value.empty()) {
        // A negative Index appends a new item with an empty name, that is, the separator followed
        // by the value.
        if (Index < 0) {
            Add(String(1, FNameValueSeparator) + Value);
        } else {
            SetStrings(Index, Names(Index) + FNameValueSeparator + Value);
        }
    } else if (Index >= 0) {
        Delete(Index);
    }
}

void TStrings::BeginUpdate() {
    // Only the outermost call reports the start. It does so before the count rises, because
    // TStringList::Changing stays silent while an update is open.
    if (FUpdateCount == 0) SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate() {
    // A surplus EndUpdate is ignored, so the count cannot go below zero.
    if (FUpdateCount <= 0) return;
    // Lowered before the report, so that TStringList::Changed sees a count of 0 and fires its
    // event.
    --FUpdateCount;
    if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::LoadFromStream(TStream& Stream) {
    // Loads from the current position to the end, unlike TMemoryStream::LoadFromStream, which
    // rewinds first.
    const std::int64_t Size = Stream.Size() - Stream.Position();
    String Data(static_cast<std::size_t>(std::max<std::int64_t>(Size, 0)), '\0');
    if (!Data.empty()) Stream.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    // Drops a leading UTF-8 byte order mark, which would otherwise become part of the first item.
    // SaveToStream writes none.
    if (Data.compare(0, 3, "\xEF\xBB\xBF") == 0) Data.erase(0, 3);
    SetText(Data);
}

void TStrings::SaveToStream(TStream& Stream) const {
    const String Data = Text();
    Stream.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
}

void TStrings::LoadFromFile(const String& FileName) {
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(Stream);
}

void TStrings::SaveToFile(const String& FileName) const {
    // fmCreate empties an existing file, and without share bits it takes no lock.
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream);
}

std::vector<String> TStrings::ToVector() const {
    std::vector<String> R;
    R.reserve(static_cast<std::size_t>(Count()));
    for (int I = 0; I < Count(); ++I)
        R.push_back(Strings(I));
    return R;
}

// --- TStringList ------------------------------------------------------------------------------------------

TStringList::TStringList(std::initializer_list<String> Items) {
    for (const String& S : Items)
        Add(S);
}

String TStringList::Strings(int Index) const {
    if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
    return FItems[static_cast<std::size_t>(Index)].FString;
}

void TStringList::SetStrings(int Index, const String& S) {
    // A replaced string could break the sort order. This check and the index check come before
    // Changing, so a refused call fires no events.
    if (FSorted) Error(SSortedListError, 0);
    if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
    Changing();
    FItems[static_cast<std::size_t>(Index)].FString = S;
    Changed();
}

TObject* TStringList::Objects(int Index) const {
    if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
    return FItems[static_cast<std::size_t>(Index)].FObject;
}

void TStringList::SetObjects(int Index, TObject* AObject) {
    // Allowed on a sorted list too, because objects play no part in the order.
    if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
    Changing();
    FItems[static_cast<std::size_t>(Index)].FObject = AObject;
    Changed();
}

int TStringList::Add(const String& S) {
    return AddObject(S, nullptr);
}

int TStringList::AddObject(const String& S, TObject* AObject) {
    // An unsorted list appends here and does not look at FDuplicates at all.
    int Index = Count();
    if (FSorted) {
        // Find sets Index either to the match or to the place where S keeps the order, so the
        // insertion below needs no further search.
        if (Find(S, Index)) {
            switch (FDuplicates) {
            case dupIgnore:
                // Answers the item already present; its object stays and AObject is not stored.
                return Index;
            case dupError:
                // Error throws, so control does not run on into the next case.
                Error(SDuplicateString, 0);
            case dupAccept:
                // The new item goes in front of the equal ones, as Find answers the first of them.
                break;
            }
        }
    }
    InsertItem(Index, S, AObject);
    return Index;
}

void TStringList::Insert(int Index, const String& S) {
    // A sorted list chooses positions itself, so items enter it through Add or AddObject.
    if (FSorted) Error(SSortedListError, 0);
    // Index may equal Count(), which appends.
    if (Index < 0 || Index > Count()) Error(SListIndexError, Index);
    InsertItem(Index, S, nullptr);
}

void TStringList::InsertItem(int Index, const String& S, TObject* AObject) {
    // Does no checks of its own: callers must pass an Index from 0 to Count() and, for a sorted
    // list, the one that keeps the order.
    Changing();
    FItems.insert(FItems.begin() + Index, TStringItem{S, AObject});
    Changed();
}

void TStringList::Delete(int Index) {
    if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
    Changing();
    FItems.erase(FItems.begin() + Index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list fires no events.
    if (FItems.empty()) return;
    Changing();
    FItems.clear();
    Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
    if (FSorted) Error(SSortedListError, 0);
    if (Index1 < 0 || Index1 >= Count()) Error(SListIndexError, Index1);
    if (Index2 < 0 || Index2 >= Count()) Error(SListIndexError, Index2);
    Changing();
    // Swaps string and object together.
    std::swap(FItems[static_cast<std::size_t>(Index1)], FItems[static_cast<std::size_t>(Index2)]);
    Changed();
}

int TStringList::CompareStrings(const String& S1, const String& S2) const {
    // Sorting, searching and duplicate detection all use this one rule, so they agree on which
    // strings are equal.
    return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

bool TStringList::Find(const String& S, int& Index) const {
    if (!FSorted) {
        // IndexOf takes its linear path while FSorted is false, so the two methods do not call
        // each other in a circle.
        Index = IndexOf(S);
        if (Index >= 0) return true;
        // Not found in an unsorted list answers the append position.
        Index = Count();
        return false;
    }
    // Binary search; with dupAccept it goes on to the first of several equal strings.
    int L = 0;
    int H = Count() - 1;
    bool Found = false;
    while (L <= H) {
        const int I = (L + H) / 2;
        const int C = CompareStrings(FItems[static_cast<std::size_t>(I)].FString, S);
        if (C < 0) {
            L = I + 1;
        } else {
            // An equal item also moves H down, so the search goes on to the left. In a, b, b, c
            // with dupAccept, b is met at 1, then a at 0 sets L to 1, the first b.
            H = I - 1;
            if (C == 0) {
                Found = true;
                if (FDuplicates != dupAccept) L = I;
            }
        }
    }
    // If nothing matched, L is the insertion point: looking for b in a, c ends with L = 1.
    Index = L;
    return Found;
}

int TStringList::IndexOf(const String& S) const {
    if (!FSorted) return TStrings::IndexOf(S);
    int I = 0;
    return Find(S, I) ? I : -1;
}

void TStringList::Sort() {
    if (FItems.size() < 2) return;
    Changing();
    // Stable, so items that compare equal keep their relative order, and each object moves with
    // its string.
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TStringItem& A, const TStringItem& B) {
        return CompareStrings(A.FString, B.FString) < 0;
    });
    Changed();
}

void TStringList::SetSorted(bool Value) {
    if (FSorted == Value) return;
    // Sorted before the flag is set, because Find relies on the order as soon as FSorted is true.
    // Switching the flag off leaves the items where they are.
    if (Value) Sort();
    FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
    if (FCaseSensitive == Value) return;
    FCaseSensitive = Value;
    // The order depends on the comparison rule, so a sorted list is sorted again under the new
    // one; a binary search could miss items otherwise.
    if (FSorted) Sort();
}

void TStringList::Changed() {
    // Silent during an update; the outermost EndUpdate then reports the whole batch once.
    if (UpdateCount() == 0 && FOnChange) FOnChange(this);
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && FOnChanging) FOnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
    // Turns a batch into one OnChanging at its start and one OnChange at its end, even if no item
    // changed in between.
    if (Updating) {
        Changing();
    } else {
        Changed();
    }
}

} // namespace orvan
