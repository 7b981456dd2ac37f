// OrvanAsaDS, query datasets: TAsaCustomDataset's statement, its row-count rule, the catalog's key of
// the table it edits, the provider's statements, and the properties TAsaDataset stores.
#include "asa/OrvanAsaDS.h"

#include <cctype>

#include "asa/AsaTypeInfo.h"
#include "core/OrvanSqlText.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

namespace {

// The owner the text names for its first table ("from owner.table ..."), empty when it names none.
String OwnerInText(const String& Text) {
    std::size_t Pos = 0;
    std::string Token;
    TOrvanTokenKind Section = tkUnknown;
    for (;;) {
        const TOrvanTokenKind Kind = OrvanNextToken(Text, Pos, Section, Token);
        if (Kind == tkEnd)
            return String();
        if (OrvanIsSectionToken(Kind)) {
            Section = Kind;
            continue;
        }
        if (Section != tkFrom || Kind == tkComment)
            continue;
        // The first name of the FROM clause: an owner when a full stop follows it directly.
        if (Kind == tkTableName && Pos < Text.size() && Text[Pos] == '.')
            return Token;
        return String();
    }
}

// Whether the FROM clause of the query (the first one outside parentheses) names exactly one table:
// no comma, JOIN or APPLY and no parenthesis (a derived table, a procedure) at its level. Literals,
// quoted names and comments are passed over.
bool FromNamesOneTable(const String& Text) {
    static const char* const Ends[] = {"where", "group", "order", "having", "union", "except", "intersect",
                                       "for", "window", "option", "into"};
    const std::size_t N = Text.size();
    int Depth = 0;
    bool InFrom = false;
    bool SawFrom = false;
    for (std::size_t I = 0; I < N;) {
        const char C = Text[I];
        if (C == '\'' || C == '"' || C == '`' || C == '[') {
            const char Close = C == '[' ? ']' : C;
            for (++I; I < N; ++I)
                if (Text[I] == Close) {
                    if (I + 1 < N && Text[I + 1] == Close && Close != ']') {
                        ++I;
                        continue;
                    }
                    break;
                }
            ++I;
            continue;
        }
        if ((C == '-' && I + 1 < N && Text[I + 1] == '-') || (C == '/' && I + 1 < N && Text[I + 1] == '/')) {
            while (I < N && Text[I] != '\n')
                ++I;
            continue;
        }
        if (C == '/' && I + 1 < N && Text[I + 1] == '*') {
            const auto End = Text.find("*/", I + 2);
            I = End == String::npos ? N : End + 2;
            continue;
        }
        if (C == '(') {
            if (InFrom && Depth == 0)
                return false;
            ++Depth;
            ++I;
            continue;
        }
        if (C == ')') {
            --Depth;
            ++I;
            continue;
        }
        if (C == ',' && InFrom && Depth == 0)
            return false;
        if (std::isalpha(static_cast<unsigned char>(C)) || C == '_') {
            std::size_t J = I;
            while (J < N && (std::isalnum(static_cast<unsigned char>(Text[J])) || Text[J] == '_' || Text[J] == '@' ||
                             Text[J] == '#' || Text[J] == '$'))
                ++J;
            String Word = Text.substr(I, J - I);
            for (char& W : Word)
                W = static_cast<char>(std::tolower(static_cast<unsigned char>(W)));
            I = J;
            if (Depth != 0)
                continue;
            if (!InFrom && !SawFrom && Word == "from") {
                InFrom = SawFrom = true;
                continue;
            }
            if (InFrom) {
                if (Word == "join" || Word == "apply")
                    return false;
                for (const char* End : Ends)
                    if (Word == End)
                        InFrom = false;
            }
            continue;
        }
        ++I;
    }
    return SawFrom;
}

} // namespace

// --- TAsaCustomDataset ------------------------------------------------------------------------------

TAsaCustomDataset::TAsaCustomDataset(TComponent* AOwner) : TOrvanCustomDataset(AOwner) {}

TAsaCustomDataset::~TAsaCustomDataset() {
    Destroying();
    Close();
}

std::unique_ptr<TOrvanSQL> TAsaCustomDataset::CreateOrvanSQL() {
    auto SQL = std::make_unique<TAsaSQL>(nullptr);
    SQL->SetWantExceptions(false);
    return SQL;
}

TAsaCursorType TAsaCustomDataset::GetCursorType() {
    return AsaSQL().CursorType();
}

void TAsaCustomDataset::SetCursorType(TAsaCursorType Value) {
    if (Value == GetCursorType())
        return;
    CheckInactive();
    AsaSQL().SetCursorType(Value);
}

bool TAsaCustomDataset::IsSequenced() const {
    auto* Self = const_cast<TAsaCustomDataset*>(this);
    auto* Session = dynamic_cast<TAsaSession*>(Self->GetSession());
    return TOrvanCustomDataset::IsSequenced() && Session && Session->WantRowCounts();
}

String TAsaCustomDataset::QueryUniqueFields() {
    String Text = "select column_name from sys.syscolumn, sys.systable where "
                  "(sys.systable.table_id=sys.syscolumn.table_id) and (sys.systable.table_name=:table_name) and "
                  "(pkey='Y')";
    // Tables of one name under several owners: only the columns of the table this dataset edits (its
    // catalog number, found by the key check, is a number of ours, not text of the user's).
    if (FKeyTableId > 0)
        Text += " and (sys.systable.table_id=" + std::to_string(FKeyTableId) + ")";
    return Text;
}

bool TAsaCustomDataset::GetCanModify() const {
    // Until the key check has run (the first open), the framework's and the layer's answer decide how
    // the cursor opens; afterwards a query without an editable table stays unmodifiable.
    return TOrvanCustomDataset::GetCanModify() && (!FKeyChecked || FKeyTableId > 0);
}

void TAsaCustomDataset::GetCursor(bool GenHandle) {
    if (FKeyChecked && (FKeyCheckedText != Text() || FKeyCheckedSession != GetSession()))
        FKeyChecked = false;
    TOrvanCustomDataset::GetCursor(GenHandle);
    if (GenHandle && !FKeyChecked && TOrvanCustomDataset::GetCanModify())
        CheckKeyTable();
}

void TAsaCustomDataset::CheckKeyTable() {
    FKeyTableId = 0;
    FKeyChecked = true;
    FKeyCheckedText = Text();
    FKeyCheckedSession = GetSession();
    TAsaSQL& S = AsaSQL();
    // The library names the table only for a cursor over one table; a join or a computed result is
    // no table to write to. Libraries before generation 5 do not say: the text's first table stands.
    // A join whose columns all come from one table is still a join: its rows are not that table's.
    const String Table = S.sql_lib_version > 4 ? S.DescribedTableName() : S.TableName();
    if (Table.empty() || !FromNamesOneTable(Text()))
        return;
    const String Owner = OwnerInText(Text());
    String Query = "select t.table_id, (if u.user_name = current user then 1 else 0 endif) as own "
                   "from sys.systable t, sys.sysuserperms u where t.creator = u.user_id and t.table_name = :table_name";
    std::vector<Variant> Values{Variant(Table)};
    if (!Owner.empty()) {
        Query += " and u.user_name = :owner_name";
        Values.push_back(Variant(Owner));
    }
    std::unique_ptr<TOrvanSQL> Catalog = CreateOrvanSQL();
    Catalog->SetSession(GetSession());
    // Candidates: (table number, owned by the current user).
    struct TCandidate {
        std::int64_t Id;
        bool Own;
    };
    std::vector<TCandidate> Found;
    try {
        for (bool Row = Catalog->OpenRead(Query, {VarArrayOf(Values)}); Row; Row = Catalog->Next())
            Found.push_back({Catalog->GetFieldValue(Variant(String("table_id"))).AsInt64(),
                             Catalog->GetFieldValue(Variant(String("own"))).AsInteger() != 0});
        const bool Failed = Catalog->LastErrorCode() < 0;
        Catalog->Close();
        Catalog->SetSession(nullptr);
        if (Failed)
            return; // no answer from the catalog: nothing is edited on a guess
    } catch (const Exception&) {
        return;
    }
    // An unqualified name is the current user's table when there is one; a name several other owners
    // use is ambiguous and is not edited.
    const TCandidate* Chosen = nullptr;
    if (Found.size() == 1)
        Chosen = &Found[0];
    else
        for (const TCandidate& C : Found)
            if (C.Own)
                Chosen = &C;
    // A table without a primary key is still edited through the cursor's positioned changes; its
    // rows are then identified by every field (the dataset layer's rule for keyless tables).
    if (Chosen)
        FKeyTableId = Chosen->Id;
}

int TAsaCustomDataset::PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* ResultSet) {
    // The session stays open across the statement: it is held as a provider's batch holds it.
    const bool Held = SetDBFlag(4, true);
    int Rows = 0;
    try {
        auto Statement = std::make_unique<TAsaCustomDataset>(nullptr);
        Statement->SetSession(GetSession());
        Statement->SQL().SetText(ASQL);
        if (AParams)
            Statement->Params()->Assign(AParams);
        if (ResultSet) {
            Statement->Open();
            Rows = Statement->RowsAffected();
            *ResultSet = std::move(Statement);
        } else {
            Statement->ExecSQL();
            Rows = Statement->RowsAffected();
        }
    } catch (...) {
        SetDBFlag(4, Held);
        throw;
    }
    SetDBFlag(4, Held);
    return Rows;
}

TAsaDataset::~TAsaDataset() {
    Destroying();
    Close();
}

// --- published properties -----------------------------------------------------------------------------

namespace {
const TClassInfo* const AsaCustomDatasetRegistered = TPublish<TAsaCustomDataset, TOrvanDataset>().Register();
// What a query dataset stores with its form: its session by name, its text, its parameters (from the
// layer) and its settings.
const TClassInfo* const AsaDatasetRegistered =
    TPublish<TAsaDataset, TAsaCustomDataset>()
        .Property("CursorType", &TAsaCustomDataset::GetCursorType, &TAsaCustomDataset::SetCursorType, actDefault)
        .Property("DataSource", &TOrvanDataset::GetDataSource, &TOrvanCustomDataset::SetDataSource)
        .Property("ParamCheck", &TOrvanCustomDataset::ParamCheck, &TOrvanCustomDataset::SetParamCheck, true)
        .Property("ReadOnly", &TOrvanCustomDataset::ReadOnly, &TOrvanCustomDataset::SetReadOnly, true)
        .Property("Session", &TOrvanDataset::GetSession, &TOrvanDataset::SetSession)
        .Property("SQL", &TOrvanCustomDataset::SQL)
        .Property("SyncInserts", &TOrvanCustomDataset::SyncInserts, &TOrvanCustomDataset::SetSyncInserts, false)
        .Register();
} // namespace

} // namespace orvan
