// OrvanAsaDS, stored procedures: TAsaCustomStoredProc's statement, the catalog's parameter query, the
// generated call, the resumable open of procedures described only at open, and what TAsaStoredProc
// stores with its form.
#include <cctype>
#include <cstring>

#include "asa/OrvanAsaDS.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

// Turns a procedure name, written alone or as owner.name, into the catalog lookups and the call
// text that the dataset layer runs. Catalog queries receive the owner as a bound value, while the
// call carries owner and name as identifiers, quoted where needed. Opening a cursor may first read
// the procedure's definition through a separate statement, because the resumable setting has to be
// in place before the inherited open runs.
String AsaQuoteIdentifier(const String& Name) {
    const auto Plain = [](unsigned char C, bool First) {
        // A digit is plain only after the first character: a1 stays as it is, 1a gets quotes.
        return std::isalpha(C) || C == '_' || C == '@' || C == '#' || C == '$' || (!First && std::isdigit(C));
    };
    bool IsPlain = !Name.empty();
    for (std::size_t I = 0; IsPlain && I < Name.size(); ++I)
        IsPlain = Plain(static_cast<unsigned char>(Name[I]), I == 0);
    if (IsPlain)
        return Name;
    String Result = "\"";
    for (char C : Name) {
        Result += C;
        // An embedded quote is doubled so that it does not end the identifier: a"b becomes "a""b".
        if (C == '"')
            Result += '"';
    }
    return Result + "\"";
}

TAsaCustomStoredProc::TAsaCustomStoredProc(TComponent* AOwner) : TOrvanCustomStoredProc(AOwner) {}

TAsaCustomStoredProc::~TAsaCustomStoredProc() {
    // Closing happens in this body because virtual calls still reach this class's overrides here;
    // once the base destructor runs, they no longer do.
    Destroying();
    Close();
}

std::unique_ptr<TOrvanSQL> TAsaCustomStoredProc::CreateOrvanSQL() {
    auto SQL = std::make_unique<TAsaSQL>(nullptr);
    // With exceptions off, a failed fetch answers false instead of raising, so callers have to
    // test results.
    SQL->SetWantExceptions(false);
    return SQL;
}

bool TAsaCustomStoredProc::IsSequenced() const {
    auto* Self = const_cast<TAsaCustomStoredProc*>(this);
    // The cast gives null for no session or one of another kind, and the answer is then false.
    auto* Session = dynamic_cast<TAsaSession*>(Self->GetSession());
    return TOrvanCustomStoredProc::IsSequenced() && Session && Session->WantRowCounts();
}

String TAsaCustomStoredProc::QuerySPParamList(const String& OwnerName) {
    // The nested ifs number the parameters: 1 in, 2 in and out, 3 out, 4 an out parameter with
    // parm_type 4, and 0 for every other combination.
    String Text = "select parm_name, (if (parm_mode_in='Y' and parm_mode_out='N' and parm_type=0) then 1 else "
                  "(if (parm_mode_in='Y' and parm_mode_out='Y' and parm_type=0) then 2 else (if "
                  "(parm_mode_in='N' and parm_mode_out='Y' and parm_type=0) then 3 else (if (parm_mode_in='N' "
                  "and parm_mode_out='Y' and parm_type=4) then 4 else 0 endif) endif) endif) endif) as "
                  "parm_type, domain_id as data_type from sys.sysprocedure pr, sys.sysprocparm pp, "
                  "sys.sysuserperms up where pr.proc_id=pp.proc_id and creator=user_id and "
                  "proc_name=:proc_name ";
    // The owner is the second value the layer binds, never part of the text.
    if (!OwnerName.empty())
        Text += "and user_name=:owner_name ";
    return Text + "order by pp.proc_id, parm_id";
}

void TAsaCustomStoredProc::BuildSPCallStatement(const String& ResultParam, const String& ParamList) {
    const String& Name = StoredProcName();
    // Only the first dot separates the owner: dba.my proc is called as dba."my proc", and further
    // dots stay inside the quoted name.
    const auto Dot = Name.find('.');
    const String Proc = Dot == String::npos ? AsaQuoteIdentifier(Name)
                                            : AsaQuoteIdentifier(Trim(Name.substr(0, Dot))) + "." +
                                                  AsaQuoteIdentifier(Trim(Name.substr(Dot + 1)));
    SQL().Add((ResultParam.empty() ? String() : ResultParam + " = ") + "call " + Proc + "(" + ParamList + ")");
}

bool TAsaCustomStoredProc::SPNeedsLateDescribe() {
    const String& Name = StoredProcName();
    String Proc = Name, Owner;
    const auto Dot = Name.find('.');
    if (Dot != String::npos) {
        Owner = Trim(Name.substr(0, Dot));
        Proc = Name.substr(Dot + 1);
    }
    String Query = "select proc_defn from sys.sysprocedure, sys.sysuserperms where creator=user_id and "
                   "proc_name=:proc_name";
    // Values stand in the order of their markers in the text: the name first, then the owner when
    // there is one.
    std::vector<Variant> Values{Variant(Trim(Proc))};
    if (!Owner.empty()) {
        Query += " and user_name=:owner_name";
        Values.push_back(Variant(Owner));
    }
    std::unique_ptr<TOrvanSQL> Catalog = CreateOrvanSQL();
    Catalog->SetSession(GetSession());
    bool Result = false;
    try {
        if (Catalog->OpenRead(Query, {VarArrayOf(Values)})) {
            const String Defn = Catalog->GetFieldValue(Variant(String("proc_defn"))).AsString();
            const auto Out = Defn.find("out");
            const auto ResultClause = Defn.find("result(");
            // True only when both texts occur and out comes first: in "(out a int) result(b int)"
            // they are at 1 and 12.
            Result = Out != String::npos && ResultClause != String::npos && Out < ResultClause;
        }
        Catalog->Close();
    } catch (const Exception&) {
        // A failed lookup counts as no late describe, so the open goes on as an ordinary one.
        Result = false;
    }
    Catalog->SetSession(nullptr);
    return Result;
}

void TAsaCustomStoredProc::GetCursor(bool GenHandle) {
    // The catalog is queried only when a handle is wanted.
    if (GenHandle && SPNeedsLateDescribe())
        AsaSQL().SetResumable(true);
    TOrvanCustomStoredProc::GetCursor(GenHandle);
}

TAsaStoredProc::~TAsaStoredProc() {
    // The base destructor repeats both calls afterwards, so they must tolerate running twice.
    Destroying();
    Close();
}

// --- published properties -----------------------------------------------------------------------------

namespace {
const TClassInfo* const AsaCustomStoredProcRegistered =
    TPublish<TAsaCustomStoredProc, TOrvanCustomStoredProc>().Register();
// The procedure's name and parameters come from the layer; the session is stored by name. ReadOnly is
// not stored: a procedure's results stay read-only.
const TClassInfo* const AsaStoredProcRegistered =
    TPublish<TAsaStoredProc, TAsaCustomStoredProc>()
        .Property("Session", &TOrvanDataset::GetSession, &TOrvanDataset::SetSession)
        .Register();
} // namespace

} // namespace orvan
