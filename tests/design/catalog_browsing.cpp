// The catalog pick lists: the databases of the sessions on the application's forms and data modules,
// and the tables, procedures and columns of one of them, read through a SQL Anywhere dataset on the
// bundled engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "asa/OrvanAsa.h"
#include "asa/OrvanAsaDS.h"
#include "design/OrvanApp.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/DataModule.h"
#include "platform/rtl/StringList.h"
#include "tests/asa/AsaTestSupport.h"

namespace orvan {
namespace {

using Names = std::vector<String>;

const TOrvanDatasetClass AsaDataset = TOrvanDatasetClass::Of<TAsaDataset>();

Names Lines(const TStrings& List) {
    return List.ToVector();
}

// A session owned by Owner, set up to log in to File as DBA.
TAsaSession* AddSession(TComponent* Owner, const String& File) {
    auto* Session = new TAsaSession(Owner);
    Session->SetLibraryPath(asatest::LibDir());
    Session->SetLibraryFile("dblib17.dll");
    Session->SetLoginDatabase(File);
    Session->SetLoginUser("DBA");
    Session->SetLoginPassword(asatest::TestPassword());
    Session->SetServerType(stServer);
    return Session;
}

// A database file of its own in Dir, made by the engine's tool, with SQL run on it as DBA.
void MakeDatabase(const String& File, const std::vector<String>& SQL, const String& Engine = String()) {
    ASSERT_EQ(asatest::CreateDatabase(File), 0) << File;
    auto Session = asatest::NewDbaSession(File, stServer);
    Session->SetLoginEngineName(Engine);
    Session->Open();
    ASSERT_TRUE(Session->Connected()) << Session->LastError();
    for (const String& Statement : SQL)
        ASSERT_EQ(asatest::ExecImm(*Session, Statement), 0) << Statement;
    ASSERT_EQ(asatest::ExecImm(*Session, "commit"), 0);
}

// Tables of two owners (DBA and the user clerk, who is not user 1), a view, and procedures of both.
const std::vector<String> TwoOwners = {
    "grant connect to clerk identified by clerkpw",
    "grant resource to clerk",
    "create table parts (id int primary key, name varchar(20), price numeric(8,2))",
    "create table clerk.orders (order_no int, part_id int, qty int, placed date)",
    "create view parts_view as select id, name from parts",
    "create procedure list_parts() begin select id from parts; end",
    "create procedure clerk.place(in p int) begin insert into clerk.orders (part_id) values (p); end",
};

// A data module holding a session on one database with tables of two owners.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine keeps its servers for the life of the process: a database name of this test only.
        Name = asatest::UniqueName("Stock");
        File = Dir.File(Name + ".db");
        MakeDatabase(File, TwoOwners);
        Session = AddSession(Module.get(), File);
    }

    asatest::TTempDir Dir;
    String Name, File;
    std::unique_ptr<TDataModule> Module = std::make_unique<TDataModule>(nullptr);
    TAsaSession* Session = nullptr;
};

TEST_F(CatalogTest, TablesOfEveryOwnerButTheCatalogsAreListedInOwnerAndNameOrder) {
    struct Case {
        bool SystemTables, WithOwner;
        Names Expected;
    };
    const Case Cases[] = {
        // A table of clerk (user 2) is an application table too, not only those of user 1. Owners sort
        // without regard to case, as the server compares names.
        {false, false, {"orders", "parts"}},
        {false, true, {"clerk.orders", "DBA.parts"}},
    };
    for (const Case& C : Cases) {
        TStringList List;
        List.Add("left over");
        OrvanGetTableNames(Name, C.SystemTables, C.WithOwner, List, AsaDataset);
        EXPECT_EQ(Lines(List), C.Expected) << C.SystemTables << C.WithOwner;
    }
}

TEST_F(CatalogTest, SystemTablesAddTheCatalogsOwnTablesButNoViews) {
    TStringList With, Without;
    OrvanGetTableNames(Name, true, true, With, AsaDataset);
    OrvanGetTableNames(Name, false, true, Without, AsaDataset);
    const Names All = Lines(With);
    EXPECT_NE(std::find(All.begin(), All.end(), "SYS.DUMMY"), All.end());
    EXPECT_NE(std::find(All.begin(), All.end(), "DBA.parts"), All.end());
    EXPECT_NE(std::find(All.begin(), All.end(), "clerk.orders"), All.end());
    EXPECT_EQ(std::find(All.begin(), All.end(), "DBA.parts_view"), All.end());
    EXPECT_GT(With.Count(), Without.Count());
    for (const String& Name : Lines(Without))
        EXPECT_NE(Name.rfind("SYS.", 0), 0u) << Name;
}

TEST_F(CatalogTest, ProceduresOfEveryOwnerWithOrWithoutTheOwner) {
    TStringList WithOwner, Bare;
    OrvanGetStoredProcNames(Name, true, WithOwner, AsaDataset);
    OrvanGetStoredProcNames(Name, false, Bare, AsaDataset);
    const Names Full = Lines(WithOwner);
    EXPECT_NE(std::find(Full.begin(), Full.end(), "DBA.list_parts"), Full.end());
    EXPECT_NE(std::find(Full.begin(), Full.end(), "clerk.place"), Full.end());
    ASSERT_EQ(WithOwner.Count(), Bare.Count());
    for (int I = 0; I < Bare.Count(); ++I) {
        const String& Entry = Full[static_cast<std::size_t>(I)];
        EXPECT_EQ(Entry.substr(Entry.find('.') + 1), Bare.Strings(I));
        if (I > 0) { // owner, then name
            EXPECT_LE(AnsiCompareText(Full[static_cast<std::size_t>(I) - 1], Entry), 0);
        }
    }
}

TEST_F(CatalogTest, ColumnsOfATableByBareOrOwnerQualifiedName) {
    struct Case {
        String TableName;
        Names Expected;
    };
    const Case Cases[] = {
        {"parts", {"id", "name", "price"}},
        {"DBA.parts", {"id", "name", "price"}},
        {" DBA .parts", {"id", "name", "price"}}, // the owner is trimmed
        {"orders", {"order_no", "part_id", "qty", "placed"}},
        {"clerk.orders", {"order_no", "part_id", "qty", "placed"}},
        {"clerk.parts", {}}, // the owner is bound: parts is DBA's
        {"DBA.orders", {}},
        {"parts_view", {"id", "name"}},
        {"nosuch", {}},
        {"", {}},
        {"DBA.", {}},
        // Owner and name are values of the query, never part of its text.
        {"parts' or 'a'='a", {}},
        {"x' or 'a'='a.parts", {}},
    };
    for (const Case& C : Cases) {
        TStringList List;
        List.Add("left over");
        OrvanGetFieldNames(Name, C.TableName, List, AsaDataset);
        EXPECT_EQ(Lines(List), C.Expected) << "[" << C.TableName << "]";
    }
}

TEST_F(CatalogTest, TheListingsWorkOverEveryClientLibraryGeneration) {
    // The older generations bind the owner and table name and fetch the rows in their own call forms.
    // Each listing lets the connection go, so the next library can be loaded.
    Session->SetKeepConnection(false);
    for (const char* Library : {"dblib17.dll", "dblib12.dll", "dblib7.dll", "dblib6.dll", "dbl50t.dll"}) {
        Session->SetLibraryFile(Library);
        TStringList Tables, Columns, Procedures;
        OrvanGetTableNames(Name, false, true, Tables, AsaDataset);
        EXPECT_EQ(Lines(Tables), (Names{"clerk.orders", "DBA.parts"})) << Library;
        OrvanGetFieldNames(Name, "clerk.orders", Columns, AsaDataset);
        EXPECT_EQ(Lines(Columns), (Names{"order_no", "part_id", "qty", "placed"})) << Library;
        OrvanGetStoredProcNames(Name, true, Procedures, AsaDataset);
        EXPECT_GE(Procedures.IndexOf("clerk.place"), 0) << Library;
        EXPECT_FALSE(Session->Connected()) << Library;
        EXPECT_EQ(Session->sql_lib_version,
                  std::string(Library).find("dbl50t") == 0 ? 5 : std::stoi(Library + 5))
            << Library;
    }
}

TEST_F(CatalogTest, AUserWithoutDbaAuthorityListsTheSameCatalog) {
    Session->SetLoginUser("clerk");
    Session->SetLoginPassword("clerkpw");
    TStringList Tables, Columns;
    OrvanGetTableNames(Name, false, true, Tables, AsaDataset);
    EXPECT_EQ(Lines(Tables), (Names{"clerk.orders", "DBA.parts"}));
    OrvanGetFieldNames(Name, "DBA.parts", Columns, AsaDataset);
    EXPECT_EQ(Lines(Columns), (Names{"id", "name", "price"}));
}

TEST_F(CatalogTest, AnUnknownDatabaseGivesAnEmptyListAndTouchesNoSession) {
    TStringList List;
    List.Add("left over");
    OrvanGetTableNames("Elsewhere", true, true, List, AsaDataset);
    EXPECT_EQ(List.Count(), 0);
    List.Add("left over");
    OrvanGetStoredProcNames("Elsewhere", true, List, AsaDataset);
    EXPECT_EQ(List.Count(), 0);
    List.Add("left over");
    OrvanGetFieldNames("Elsewhere", "parts", List, AsaDataset);
    EXPECT_EQ(List.Count(), 0);
    EXPECT_FALSE(Session->Connected());
    EXPECT_EQ(Session->RefCount(), 0);
}

TEST_F(CatalogTest, TheSessionIsHeldForTheCallOnly) {
    // Without KeepConnection the listing connects and disconnects again.
    Session->SetKeepConnection(false);
    TStringList List;
    int Changes = 0;
    List.SetOnChange([&](TObject*) { ++Changes; });
    OrvanGetTableNames(Name, false, false, List, AsaDataset);
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(Changes, 1); // one update bracket around clearing and filling
    EXPECT_FALSE(Session->Connected());
    EXPECT_EQ(Session->RefCount(), 0);
    // A session someone else holds stays held and connected.
    Session->OpenSession(nullptr);
    ASSERT_TRUE(Session->Connected());
    OrvanGetFieldNames(Name, "parts", List, AsaDataset);
    EXPECT_EQ(List.Count(), 3);
    EXPECT_TRUE(Session->Connected());
    EXPECT_EQ(Session->RefCount(), 1);
    Session->CloseSession(nullptr);
    EXPECT_FALSE(Session->Connected());
}

TEST_F(CatalogTest, ErrorsPropagateWithTheSessionsOpenCountRestored) {
    // A wrong password: the server refuses the connection, and the listing passes its error on.
    Session->SetLoginPassword("not the password");
    using TListing = std::function<void(TStrings&)>;
    const TListing Listings[] = {
        [&](TStrings& L) { OrvanGetTableNames(Name, false, false, L, AsaDataset); },
        [&](TStrings& L) { OrvanGetStoredProcNames(Name, false, L, AsaDataset); },
        [&](TStrings& L) { OrvanGetFieldNames(Name, "parts", L, AsaDataset); },
    };
    for (const TListing& Listing : Listings) {
        TStringList List;
        List.Add("left over");
        try {
            Listing(List);
            ADD_FAILURE() << "no error";
        } catch (const EAsaException& E) {
            EXPECT_EQ(E.ErrorCode(), -103) << E.Message();
        }
        EXPECT_EQ(List.UpdateCount(), 0);
        EXPECT_EQ(List.Count(), 0);
        EXPECT_EQ(Session->RefCount(), 0);
        EXPECT_FALSE(Session->Connected());
    }
    // The list's own change handler failing as the bracket closes does not hide the listing's error.
    {
        TStringList List;
        List.Add("left over");
        List.SetOnChange([](TObject*) { throw Exception("the handler failed"); });
        try {
            OrvanGetTableNames(Name, false, false, List, AsaDataset);
            ADD_FAILURE() << "no error";
        } catch (const EAsaException& E) {
            EXPECT_EQ(E.ErrorCode(), -103) << E.Message();
        }
        EXPECT_EQ(List.UpdateCount(), 0);
    }
    // Held by someone else: a listing that fails half-way (a stored procedure's dataset takes no
    // parameters from the text it is given) leaves that hold as it was.
    Session->SetLoginPassword(asatest::TestPassword());
    Session->OpenSession(nullptr);
    ASSERT_TRUE(Session->Connected());
    TStringList List;
    EXPECT_ANY_THROW(OrvanGetFieldNames(Name, "parts", List, TOrvanDatasetClass::Of<TAsaStoredProc>()));
    EXPECT_EQ(Session->RefCount(), 1);
    EXPECT_EQ(List.UpdateCount(), 0);
    Session->CloseSession(nullptr);
    EXPECT_EQ(Session->RefCount(), 0);
}

// The database names of the application's modules.
class DatabaseNamesTest : public ::testing::Test {
protected:
    std::unique_ptr<TDataModule> Module = std::make_unique<TDataModule>(nullptr);
    std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
};

TEST_F(DatabaseNamesTest, SessionsOfFormsAndDataModulesAreListedByFileNameSorted) {
    TAsaSession* Stock = AddSession(Module.get(), "/data/one/Stock.db");
    AddSession(Module.get(), "   "); // blank and empty LoginDatabase: not listed
    AddSession(Module.get(), "");
    TAsaSession* Archive = AddSession(Form.get(), "/srv/archive.db");
    new TComponent(Module.get()); // no session: nothing to list
    TStringList List;
    List.Add("left over");
    OrvanGetDatabaseNames(List);
    EXPECT_EQ(Lines(List), (Names{"archive", "Stock"}));
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.Objects(0), Archive);
    EXPECT_EQ(List.Objects(1), Stock);
    // A module that goes takes its sessions out of the list.
    Form.reset();
    OrvanGetDatabaseNames(List);
    EXPECT_EQ(Lines(List), Names{"Stock"});
}

TEST_F(DatabaseNamesTest, FindDatabaseTakesShortOrFullNamesInAnyCase) {
    TAsaSession* Stock = AddSession(Module.get(), "/data/one/Stock.db");
    AddSession(Module.get(), " ");
    struct Case {
        String Name;
        bool Found;
    };
    const Case Cases[] = {
        {"Stock", true},
        {"STOCK", true},
        {"stock.db", true},
        {"/elsewhere/STOCK.DB", true},
        {"./stock.db", true},
        {"C:\\data\\Stock.db", true},
        {"/data/one/Stock.db", true},
        {"data/one/Stock.db", false}, // no drive and no leading slash: the directory stays in the name
        {"Stoc", false},
        {"Stock2", false},
        {"", false},
        {" ", false},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(OrvanFindDatabase(C.Name), C.Found ? Stock : nullptr) << "[" << C.Name << "]";
}

TEST_F(DatabaseNamesTest, TheSameFileNameInTwoDirectoriesGivesTwoEntriesAndFindsTheFirst) {
    asatest::TTempDir Dir;
    ASSERT_TRUE(std::filesystem::create_directory(Dir.File("a")));
    ASSERT_TRUE(std::filesystem::create_directory(Dir.File("b")));
    // A server of its own for each: one server runs one database of a name, and a connection naming
    // that database reaches the one it runs.
    const String Shop = asatest::UniqueName("Shop"), EngineA = asatest::UniqueName("a"),
                 EngineB = asatest::UniqueName("b");
    MakeDatabase(Dir.File("a/" + Shop + ".db"), {"create table apples (a int)"}, EngineA);
    MakeDatabase(Dir.File("b/" + Shop + ".DB"), {"create table bananas (b int)"}, EngineB);
    TAsaSession* A = AddSession(Module.get(), Dir.File("a/" + Shop + ".db"));
    TAsaSession* B = AddSession(Form.get(), Dir.File("b/" + Shop + ".DB"));
    A->SetLoginEngineName(EngineA);
    B->SetLoginEngineName(EngineB);
    TStringList List;
    OrvanGetDatabaseNames(List);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.Strings(0), Shop);
    EXPECT_EQ(List.Strings(1), Shop);
    const std::vector<TObject*> Both = {List.Objects(0), List.Objects(1)};
    EXPECT_NE(std::find(Both.begin(), Both.end(), A), Both.end());
    EXPECT_NE(std::find(Both.begin(), Both.end(), B), Both.end());
    TOrvanSession* First = OrvanFindDatabase(UpperCase(Shop));
    EXPECT_EQ(First, List.Objects(0));
    // The listing reads the database of the session found, not the other file of that name.
    TStringList Tables;
    OrvanGetTableNames(Shop, false, false, Tables, AsaDataset);
    EXPECT_EQ(Lines(Tables), First == A ? Names{"apples"} : Names{"bananas"});
}

} // namespace
} // namespace orvan
