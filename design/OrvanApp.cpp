// OrvanApp: the sessions of the application's modules by database name, and the catalog queries
// behind the table, procedure and column pick lists.
#include "design/OrvanApp.h"

#include "core/OrvanSession.h"
#include "core/OrvanStrUtil.h"
#include "dataset/OrvanParams.h"
#include "platform/db/Fields.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/StringList.h"

namespace orvan {

namespace {

// The owners of the catalog's own tables. SQL Anywhere keeps its system tables under SYS and dbo and
// a few more built-in users; the bundled engine's catalog is SYS's alone. Every other owner's tables
// are the application's, whoever made them.
constexpr const char* SystemOwnersCondition =
    " and user_name not in ('SYS','dbo','rs_systabgroup','SA_DEBUG','diagnostics')";

// The dataset's SQL lines are protected in TOrvanDataset (only the query descendants publish them);
// the catalog routines give any dataset class its text through them.
struct TDatasetLines : TOrvanDataset {
    static TStringList& Of(TOrvanDataset& DataSet) { return (DataSet.*&TDatasetLines::SQL)(); }
};

void AddSessions(TComponent* Module, TStringList& Names) {
    for (int I = 0; I < Module->ComponentCount(); ++I) {
        auto* Session = dynamic_cast<TOrvanSession*>(Module->Components(I));
        if (Session && !Trim(Session->LoginDatabase()).empty())
            Names.AddObject(OrvanExtractFilePrefix(Session->LoginDatabase()), Session);
    }
}

// Forms first, then the data modules, each in the order the registry holds them.
void CollectDatabaseNames(TStringList& Names) {
    Names.SetDuplicates(dupAccept);
    Names.SetSorted(true);
    const TModuleRegistry& Modules = Application->Modules();
    for (int I = 0; I < Modules.Count(); ++I)
        if (dynamic_cast<TForm*>(Modules.Items(I))) AddSessions(Modules.Items(I), Names);
    for (int I = 0; I < Modules.Count(); ++I)
        if (!dynamic_cast<TForm*>(Modules.Items(I))) AddSessions(Modules.Items(I), Names);
}

String Entry(bool WithOwner, const String& Owner, const String& Name) {
    return WithOwner ? TrimRight(Owner) + "." + TrimRight(Name) : TrimRight(Name);
}

// Runs Work, then Release; when Work fails, Release still runs and Work's error is the one that
// goes on (a failure of Release then is dropped: the caller needs to know what went wrong first).
template <class W, class R> void WithRelease(W&& Work, R&& Release) {
    try {
        Work();
    } catch (...) {
        try {
            Release();
        } catch (...) {
        }
        throw;
    }
    Release();
}

// List cleared inside one update bracket; Fill runs with the database's session held open and gets
// a fresh dataset of DataSetClass on it. Without a session List stays empty.
template <class F>
void ListFromCatalog(const String& DatabaseName, TStrings& List, const TOrvanDatasetClass& DataSetClass,
                     F&& Fill) {
    List.BeginUpdate();
    WithRelease(
        [&] {
            List.Clear();
            TOrvanSession* Session = OrvanFindDatabase(DatabaseName);
            if (!Session) return;
            // A failing OpenSession has not counted this call, so only a completed one is released.
            Session->OpenSession(nullptr);
            WithRelease(
                [&] {
                    // Freed before the session's hold goes: it lets go of the session as it closes.
                    std::unique_ptr<TOrvanDataset> DataSet = DataSetClass.Create();
                    DataSet->SetSession(Session);
                    Fill(*DataSet, TDatasetLines::Of(*DataSet));
                },
                [&] { Session->CloseSession(nullptr); });
        },
        [&] { List.EndUpdate(); });
}

// Opens the query, hands every row to Row, and closes it.
template <class F> void WalkRows(TOrvanDataset& DataSet, F&& Row) {
    DataSet.Open();
    while (!DataSet.Eof()) {
        Row(DataSet.Fields());
        DataSet.Next();
    }
    DataSet.Close();
}

} // namespace

void OrvanGetDatabaseNames(TStrings& List) {
    TStringList Names;
    CollectDatabaseNames(Names);
    List.Assign(&Names);
}

TOrvanSession* OrvanFindDatabase(const String& DatabaseName) {
    TStringList Names;
    CollectDatabaseNames(Names);
    const String Wanted = OrvanExtractFilePrefix(DatabaseName);
    for (int I = 0; I < Names.Count(); ++I)
        if (AnsiSameText(Names.Strings(I), Wanted)) return static_cast<TOrvanSession*>(Names.Objects(I));
    return nullptr;
}

void OrvanGetTableNames(const String& DatabaseName, bool SystemTables, bool WithOwner, TStrings& List,
                        TOrvanDatasetClass DataSetClass) {
    ListFromCatalog(DatabaseName, List, DataSetClass, [&](TOrvanDataset& DataSet, TStringList& SQL) {
        SQL.Add("select user_name, table_name from sys.systable, sys.sysuserperms where creator=user_id and "
                "table_type='BASE'");
        if (!SystemTables) SQL.Add(SystemOwnersCondition);
        SQL.Add(" order by 1,2");
        WalkRows(DataSet, [&](const TFields& Row) {
            List.Add(Entry(WithOwner, Row[0]->AsString(), Row[1]->AsString()));
        });
    });
}

void OrvanGetStoredProcNames(const String& DatabaseName, bool WithOwner, TStrings& List,
                             TOrvanDatasetClass DataSetClass) {
    ListFromCatalog(DatabaseName, List, DataSetClass, [&](TOrvanDataset& DataSet, TStringList& SQL) {
        SQL.Add("select user_name, proc_name from sys.sysprocedure, sys.sysuserperms where creator=user_id "
                "order by 1,2");
        WalkRows(DataSet, [&](const TFields& Row) {
            List.Add(Entry(WithOwner, Row[0]->AsString(), Row[1]->AsString()));
        });
    });
}

void OrvanGetFieldNames(const String& DatabaseName, const String& TableName, TStrings& List,
                        TOrvanDatasetClass DataSetClass) {
    String Owner;
    String Table = TableName;
    if (const auto Dot = TableName.find('.'); Dot != String::npos) {
        Owner = Trim(TableName.substr(0, Dot));
        Table = TableName.substr(Dot + 1);
    }
    ListFromCatalog(DatabaseName, List, DataSetClass, [&](TOrvanDataset& DataSet, TStringList& SQL) {
        if (Table.empty()) return;
        String Text = "select column_name from sys.systable st, sys.syscolumn sc, sys.sysuserperms up where "
                      "st.table_id=sc.table_id and creator=user_id and table_name=:table_name ";
        if (!Owner.empty()) Text += "and user_name=:user_name ";
        SQL.Add(Text + "order by column_id");
        DataSet.ParamByName("table_name")->SetAsString(Table);
        if (!Owner.empty()) DataSet.ParamByName("user_name")->SetAsString(Owner);
        WalkRows(DataSet, [&](const TFields& Row) { List.Add(TrimRight(Row[0]->AsString())); });
    });
}

} // namespace orvan
