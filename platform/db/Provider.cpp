// TDataSetProvider: the data packet of a source dataset and the resolver that writes a delta back to
// it, through the source's own PSUpdateRecord or through the SQL written here.
#include "platform/db/Provider.h"

#include <algorithm>
#include <cctype>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

namespace {

// A name enclosed in Quote, a quote inside it written twice. Without a quote character only a plain
// identifier can be written at all.
String QuoteName(const String& Name, const String& Quote) {
    if (Quote.empty()) {
        bool Plain = !Name.empty() && !std::isdigit(static_cast<unsigned char>(Name[0]));
        for (char C : Name)
            Plain = Plain && (std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$');
        if (!Plain)
            DatabaseErrorFmt(SBadFieldName, {Name});
        return Name;
    }
    String Result = Quote;
    for (std::size_t I = 0; I < Name.size();) {
        if (Name.compare(I, Quote.size(), Quote) == 0) {
            Result += Quote;
            Result += Quote;
            I += Quote.size();
        } else {
            Result += Name[I++];
        }
    }
    return Result + Quote;
}

// A table name as the source gives it, "owner.table" or "table", each part possibly quoted already:
// quoted parts are kept when well formed, the others are quoted.
String QuoteTableName(const String& Table, const String& Quote) {
    std::vector<String> Parts;
    String Part;
    bool Quoted = false; // the current part began with the quote character
    std::size_t I = 0;
    auto Fail = [&] { DatabaseErrorFmt(SBadTableName, {Table}); };
    while (I <= Table.size()) {
        if (I == Table.size() || (Table[I] == '.' && !Quoted)) {
            if (Part.empty())
                Fail();
            Parts.push_back(Part);
            Part.clear();
            ++I;
            continue;
        }
        if (!Quote.empty() && Part.empty() && Table.compare(I, Quote.size(), Quote) == 0) {
            // A quoted part: up to the closing quote, doubled quotes inside.
            std::size_t J = I + Quote.size();
            String Inner;
            for (;;) {
                if (J >= Table.size())
                    Fail();
                if (Table.compare(J, Quote.size(), Quote) == 0) {
                    if (Table.compare(J + Quote.size(), Quote.size(), Quote) == 0) {
                        Inner += Quote;
                        J += 2 * Quote.size();
                        continue;
                    }
                    J += Quote.size();
                    break;
                }
                Inner += Table[J++];
            }
            if (J < Table.size() && Table[J] != '.')
                Fail();
            if (Inner.empty())
                Fail();
            Parts.push_back(Inner);
            I = J + 1;
            if (J == Table.size())
                break;
            continue;
        }
        Part += Table[I++];
    }
    String Result;
    for (const String& P : Parts) {
        if (!Result.empty())
            Result += '.';
        Result += QuoteName(Trim(P), Quote);
    }
    return Result;
}

// The column a field writes to: its origin ("table.column" or "column") when it has one.
String ColumnName(const TField* Field) {
    const String& Origin = Field->Origin();
    if (Origin.empty())
        return Field->FieldName();
    std::size_t Dot = Origin.rfind('.');
    return Dot == String::npos ? Origin : Origin.substr(Dot + 1);
}

bool Resolvable(const TField* Field) {
    return Field->FieldKind() == fkData && Field->FieldNo() > 0;
}

} // namespace

TDataSetProvider::TDataSetProvider(TComponent* AOwner) : TComponent(AOwner) {}

TDataSetProvider::~TDataSetProvider() {
    SetDataSet(nullptr);
}

void TDataSetProvider::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet)
        return;
    if (FDataSet)
        FDataSet->RemoveFreeNotification(this);
    FDataSet = Value;
    if (FDataSet)
        FDataSet->FreeNotification(this);
}

void TDataSetProvider::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FDataSet)
        FDataSet = nullptr;
}

IProviderSupport& TDataSetProvider::Source() const {
    if (!FDataSet)
        DatabaseError(SNoProviderDataSet, this);
    return *FDataSet;
}

// --- reading --------------------------------------------------------------------------------------

void TDataSetProvider::GetParams(TParams& Params) {
    TParams* Own = Source().PSGetParams();
    if (Own)
        Params.Assign(Own);
    else
        Params.Clear();
}

TDataPacket TDataSetProvider::GetData(TParams* Params) {
    IProviderSupport& Src = Source();
    TDataSet& DS = *FDataSet;
    if (Params && Params->Count() > 0)
        Src.PSSetParams(Params);
    bool WasActive = DS.Active();
    if (WasActive) {
        DS.CheckBrowseMode();
        DS.PSReset();
    } else {
        DS.Open();
    }
    TDataPacket Packet;
    std::vector<TField*> Fields;
    for (int I = 0; I < DS.FieldCount(); ++I) {
        TField* Field = DS.Fields().Fields(I);
        if (Field->FieldKind() != fkData)
            continue;
        TPacketField F;
        F.Name = Field->FieldName();
        F.DataType = Field->DataType();
        F.Size = Field->Size();
        int DefIndex = DS.FieldDefs().IndexOf(Field->FieldName());
        if (DefIndex >= 0)
            F.Precision = DS.FieldDefs().Items(DefIndex)->Precision();
        F.Required = Field->Required();
        F.ReadOnly = Field->ReadOnly();
        F.ProviderFlags = Field->ProviderFlags();
        F.Origin = Field->Origin();
        Packet.Fields.push_back(F);
        Fields.push_back(Field);
    }
    TBookmark Saved = WasActive ? DS.GetBookmark() : TBookmark();
    DS.DisableControls();
    try {
        DS.First();
        while (!DS.Eof()) {
            std::vector<Variant> Row;
            Row.reserve(Fields.size());
            for (TField* Field : Fields)
                Row.push_back(Field->AsVariant());
            Packet.Rows.push_back(std::move(Row));
            DS.Next();
        }
        if (!Saved.empty() && DS.BookmarkValid(Saved))
            DS.GotoBookmark(Saved);
    } catch (...) {
        DS.EnableControls();
        if (!WasActive)
            DS.Close();
        throw;
    }
    DS.EnableControls();
    if (!WasActive)
        DS.Close();
    return Packet;
}

namespace {
// The fields that find a record: the key (pfInKey in the delta, else the source's key fields).
std::vector<TField*> KeyFieldsOf(TClientDataSet& Delta, IProviderSupport& Source) {
    std::vector<TField*> Keys;
    for (int I = 0; I < Delta.FieldCount(); ++I) {
        TField* Field = Delta.Fields().Fields(I);
        if (Resolvable(Field) && Field->ProviderFlags().Contains(pfInKey))
            Keys.push_back(Field);
    }
    if (Keys.empty()) {
        String Names = Source.PSGetKeyFields();
        if (!Trim(Names).empty())
            Delta.GetFieldList(Keys, Names);
    }
    return Keys;
}
} // namespace

bool TDataSetProvider::FetchCurrent(TClientDataSet& Delta, std::vector<Variant>& Values) {
    IProviderSupport& Src = Source();
    TDataSet& DS = *FDataSet;
    std::vector<TField*> Find = KeyFieldsOf(Delta, Src);
    if (Find.empty())
        for (int I = 0; I < Delta.FieldCount(); ++I) {
            TField* Field = Delta.Fields().Fields(I);
            if (Resolvable(Field) && !Field->IsBlob() && Field->ProviderFlags().Contains(pfInWhere))
                Find.push_back(Field);
        }
    if (Find.empty())
        DatabaseError(SNoKeySpecified, this);
    String Names;
    std::vector<Variant> Keys;
    for (TField* Field : Find) {
        if (!Names.empty())
            Names += ';';
        Names += Field->FieldName();
        Keys.push_back(Delta.UpdateStatus() == usInserted ? Field->AsVariant() : Field->OldValue());
    }
    if (DS.Active()) {
        DS.CheckBrowseMode();
        DS.PSReset();
    } else {
        DS.Open();
    }
    Variant KeyValues = Keys.size() == 1 ? Keys[0] : VarArrayOf(Keys);
    if (!DS.Locate(Names, KeyValues, TLocateOptions{}))
        return false;
    Values.clear();
    for (int I = 0; I < Delta.FieldDefs().Count(); ++I) {
        TField* Field = DS.FindField(Delta.FieldDefs().Items(I)->Name());
        Values.push_back(Field ? Field->AsVariant() : Variant::Null());
    }
    return true;
}

// --- resolving ------------------------------------------------------------------------------------

String TDataSetProvider::GenerateSQL(TUpdateKind Kind, TClientDataSet& Delta, TUpdateMode Mode, TParams& Params) const {
    IProviderSupport& Src = Source();
    String Table = Src.PSGetTableName();
    if (Trim(Table).empty())
        DatabaseError(SNoTableName, this);
    String Quote = Src.PSGetQuoteChar();
    String SQL;
    std::vector<TField*> Fields;
    for (int I = 0; I < Delta.FieldCount(); ++I)
        if (Resolvable(Delta.Fields().Fields(I)))
            Fields.push_back(Delta.Fields().Fields(I));

    auto AddParam = [&](TField* Field, const String& Name, const Variant& Value) {
        TParam* P = Params.CreateParam(Field->DataType(), Name, ptInput);
        if (Value.IsNull() || Value.IsEmpty())
            P->Clear();
        else
            P->SetValue(Value);
    };

    if (Kind == ukInsert) {
        std::vector<TField*> Columns;
        for (TField* Field : Fields)
            if (Field->ProviderFlags().Contains(pfInUpdate) && !Field->IsNull())
                Columns.push_back(Field);
        // A record of NULLs alone still needs its columns named.
        if (Columns.empty())
            for (TField* Field : Fields)
                if (Field->ProviderFlags().Contains(pfInUpdate))
                    Columns.push_back(Field);
        if (Columns.empty())
            DatabaseError(SNoUpdatableFields, this);
        String Names, Places;
        for (TField* Field : Columns) {
            if (!Names.empty()) {
                Names += ", ";
                Places += ", ";
            }
            Names += QuoteName(ColumnName(Field), Quote);
            Places += '?';
            AddParam(Field, Field->FieldName(), Field->AsVariant());
        }
        return "INSERT INTO " + QuoteTableName(Table, Quote) + " (" + Names + ") VALUES (" + Places + ")";
    }

    if (Kind == ukModify) {
        String Set;
        for (TField* Field : Fields) {
            if (!Field->ProviderFlags().Contains(pfInUpdate) || !Delta.FieldChanged(Field))
                continue;
            if (!Set.empty())
                Set += ", ";
            Set += QuoteName(ColumnName(Field), Quote) + " = ?";
            AddParam(Field, Field->FieldName(), Field->AsVariant());
        }
        if (Set.empty())
            return String(); // changed back to what it was: nothing to write
        SQL = "UPDATE " + QuoteTableName(Table, Quote) + " SET " + Set;
    } else {
        SQL = "DELETE FROM " + QuoteTableName(Table, Quote);
    }

    // The WHERE clause, over the values the record had when it was read.
    std::vector<TField*> Keys = KeyFieldsOf(Delta, Src);
    std::vector<TField*> Where;
    auto Add = [&](TField* Field) {
        if (!Field->IsBlob() && std::find(Where.begin(), Where.end(), Field) == Where.end())
            Where.push_back(Field);
    };
    for (TField* Field : Keys)
        Add(Field);
    if (Mode == upWhereAll) {
        for (TField* Field : Fields)
            if (Field->ProviderFlags().Contains(pfInWhere))
                Add(Field);
    } else if (Mode == upWhereChanged) {
        if (Kind == ukModify)
            for (TField* Field : Fields)
                if (Field->ProviderFlags().Contains(pfInWhere) && Delta.FieldChanged(Field))
                    Add(Field);
    }
    // Without a key nothing tells which record is meant: writing anyway would change every record
    // the rest of the clause matches, or all of them.
    if (Where.empty() || (Mode != upWhereAll && Keys.empty()))
        DatabaseError(SNoKeySpecified, this);
    String Clause;
    for (TField* Field : Where) {
        if (!Clause.empty())
            Clause += " AND ";
        Variant Old = Field->OldValue();
        if (Old.IsNull() || Old.IsEmpty()) {
            Clause += QuoteName(ColumnName(Field), Quote) + " IS NULL";
        } else {
            Clause += QuoteName(ColumnName(Field), Quote) + " = ?";
            AddParam(Field, "OLD_" + Field->FieldName(), Old);
        }
    }
    return SQL + " WHERE " + Clause;
}

void TDataSetProvider::ExecuteSQL(TUpdateKind Kind, TClientDataSet& Delta, TUpdateMode Mode) {
    TParams Params;
    String SQL = GenerateSQL(Kind, Delta, Mode, Params);
    if (SQL.empty())
        return;
    int Rows = Source().PSExecuteStatement(SQL, &Params);
    if (Rows == 0)
        DatabaseError(SRecordChanged, this);
    // A count the dataset cannot give cannot tell a written record from one another user changed.
    if (Rows < 0)
        DatabaseError(SRecordsNotCounted, this);
    if (Rows > 1)
        DatabaseErrorFmt(STooManyRecordsChanged, {Rows}, this);
}

void TDataSetProvider::ApplyRecord(TUpdateKind Kind, TClientDataSet& Delta, TUpdateMode Mode) {
    // Each step finds the delta on the record, whatever the step before did with its cursor.
    const int Id = Delta.RowId();
    auto Back = [&] {
        if (!Delta.SeekRow(Id))
            DatabaseError(SRecordNotFound, this);
    };
    bool Applied = false;
    if (FBeforeUpdateRecord) {
        FBeforeUpdateRecord(this, FDataSet, &Delta, Kind, Applied);
        Back();
    }
    if (!Applied) {
        Applied = Source().PSUpdateRecord(Kind, &Delta);
        Back();
    }
    if (!Applied)
        ExecuteSQL(Kind, Delta, Mode);
}

TApplyResult TDataSetProvider::ApplyUpdates(TClientDataSet& Delta, int MaxErrors) {
    IProviderSupport& Src = Source();
    TApplyResult Result;
    // A handler that answers rrApply or rrMerge again and again gets this many tries per record.
    constexpr int MaxTries = 8;
    bool OwnTransaction = !Src.PSInTransaction();
    if (OwnTransaction)
        Src.PSStartTransaction();
    bool Abort = false;
    std::shared_ptr<EUpdateError> Prev;
    try {
        // By id, not by moving on from wherever the cursor is: a handler or the source may move the
        // delta, and a record passed over would be neither applied nor reported.
        std::vector<int> Ids;
        for (const auto& Row : Delta.FRows)
            Ids.push_back(Row.Id);
        for (int Id : Ids) {
            if (Abort)
                break;
            if (!Delta.SeekRow(Id))
                continue; // gone from the delta: it stays a change of the client
            TUpdateResult Record;
            Record.RowId = Id;
            switch (Delta.UpdateStatus()) {
            case usInserted:
                Record.Kind = ukInsert;
                break;
            case usDeleted:
                Record.Kind = ukDelete;
                break;
            default:
                Record.Kind = ukModify;
                break;
            }
            TUpdateMode Mode = FUpdateMode;
            for (int Try = 1;; ++Try) {
                try {
                    if (Try > 1 && !Delta.SeekRow(Id))
                        DatabaseError(SRecordNotFound, this);
                    ApplyRecord(Record.Kind, Delta, Mode);
                    Record.Applied = true;
                    break;
                } catch (const Exception& E) {
                    std::shared_ptr<EUpdateError> Error = Src.PSGetUpdateException(E, Prev.get());
                    TResolverResponse Response = rrSkip;
                    (void)Delta.SeekRow(Id); // the handler sees the record that failed
                    if (FOnUpdateError)
                        FOnUpdateError(this, &Delta, *Error, Record.Kind, Response);
                    if (Response == rrIgnore) {
                        Record.Applied = true;
                        break;
                    }
                    if ((Response == rrApply || Response == rrMerge) && Try < MaxTries) {
                        // Merge: the record as it is now, found by its key alone, takes the changes.
                        if (Response == rrMerge)
                            Mode = upWhereKeyOnly;
                        continue;
                    }
                    Record.Error = Error;
                    Prev = Error;
                    ++Result.ErrorCount;
                    if (Response == rrAbort || (MaxErrors >= 0 && Result.ErrorCount > MaxErrors))
                        Abort = true;
                    break;
                }
            }
            Result.Records.push_back(std::move(Record));
        }
    } catch (...) {
        if (OwnTransaction) {
            try {
                Src.PSEndTransaction(false);
            } catch (...) {
            }
        }
        throw;
    }
    Result.Committed = !Abort;
    if (OwnTransaction) {
        try {
            Src.PSEndTransaction(Result.Committed);
        } catch (const Exception&) {
            // A commit that fails keeps nothing: every record stays a change of the client.
            if (Result.Committed) {
                try {
                    Src.PSEndTransaction(false);
                } catch (...) {
                }
            }
            throw;
        }
    }
    // A batch rolled back kept nothing. In a transaction opened by someone else what was written
    // stays written, and its opener decides: the records are reported as they went.
    if (!Result.Committed && OwnTransaction)
        for (TUpdateResult& R : Result.Records)
            R.Applied = false;
    return Result;
}

// --- published properties -----------------------------------------------------------------------------

ORVAN_ENUM_NAMES(TUpdateMode, upWhereAll, upWhereChanged, upWhereKeyOnly);

namespace {
const TClassInfo* const ProviderRegistered =
    TPublish<TDataSetProvider, TComponent>()
        .Property("DataSet", &TDataSetProvider::DataSet, &TDataSetProvider::SetDataSet)
        .Property("UpdateMode", &TDataSetProvider::UpdateMode, &TDataSetProvider::SetUpdateMode, upWhereAll)
        .Property("BeforeUpdateRecord", &TDataSetProvider::BeforeUpdateRecord, &TDataSetProvider::SetBeforeUpdateRecord)
        .Property("OnUpdateError", &TDataSetProvider::OnUpdateError, &TDataSetProvider::SetOnUpdateError)
        .Register();
} // namespace

} // namespace orvan
