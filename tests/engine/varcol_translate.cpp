// The front end's side of column-or-variable resolution: which tables a statement's names are
// looked up in, and that the schema is asked nothing when no name is a variable.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/Tokenizer.h"
#include "engine/sql/Translate.h"

namespace {

using asaengine::sql::Context;
using asaengine::sql::EqualsNoCase;
using asaengine::sql::HostRef;
using asaengine::sql::Translate;
using asaengine::sql::Translation;

// A schema of one table, blobs (id, data); the variable is "data".
struct Fake {
    int asked = 0;
    Context Make(bool data_is_variable) {
        Context c;
        c.is_connection_variable = [data_is_variable](std::string_view n) {
            return data_is_variable && EqualsNoCase(n, "data");
        };
        c.is_column = [this](std::string_view t, std::string_view col) {
            ++asked;
            return EqualsNoCase(t, "blobs") && (EqualsNoCase(col, "id") || EqualsNoCase(col, "data"));
        };
        return c;
    }
};

long VariableParams(const Translation& t) {
    return std::count_if(t.params.begin(), t.params.end(),
                         [](const HostRef& r) { return r.kind == HostRef::ConnectionVariable; });
}

struct Case {
    const char* text;
    long variables; // ConnectionVariable parameters the translation holds
};

TEST(VarColTranslate, ANameIsTheVariableOnlyWhereNoNamedTableHasTheColumn) {
    const std::vector<Case> cases = {
        {"SELECT data FROM blobs", 0},
        {"SELECT data FROM \"blobs\"", 0},
        {"SELECT data FROM DBA.blobs", 0},
        {"SELECT data FROM other", 1},
        {"SELECT data", 1},
        {"SELECT x FROM other WHERE x IN (SELECT data FROM blobs)", 0},
        {"UPDATE blobs SET data = data || 'x'", 0},
        {"DELETE FROM blobs WHERE data IS NULL", 0},
        // The target of an INSERT does not put its columns in scope of VALUES.
        {"INSERT INTO blobs (id, data) VALUES (1, data)", 1},
        {"INSERT INTO DBA.blobs (id, data) VALUES (1, data)", 1},
        {"INSERT blobs (id, data) VALUES (1, data)", 1},
        {"INSERT INTO other (id, data) SELECT id, data FROM blobs", 0},
    };
    for (const auto& k : cases) {
        Fake f;
        Translation t;
        std::string arg;
        ASSERT_EQ(Translate(k.text, f.Make(true), t, arg), 0) << k.text << " near " << arg;
        EXPECT_EQ(VariableParams(t), k.variables) << k.text << " -> " << t.sqlite_sql;
    }
}

TEST(VarColTranslate, TheSchemaIsNotAskedWhenNoNameIsAVariable) {
    Fake f;
    Translation t;
    std::string arg;
    ASSERT_EQ(Translate("SELECT id, data FROM blobs WHERE data > 'a' ORDER BY id", f.Make(false), t, arg), 0);
    EXPECT_EQ(f.asked, 0);
    EXPECT_EQ(VariableParams(t), 0);
}

} // namespace
