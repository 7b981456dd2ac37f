// Test support for procedures at the C interface: a connected client on a fresh database, calls
// run the way the components run them (describe the input places, pass values only for places
// that are not output-only, describe the outputs and read them by name), cursors over CALL walked
// result set by result set with dbpp_resume, and the messages the message callback received.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "EngineClient.h"

namespace enginetest {

// Lets a test run a statement with text inputs and get text results back. Call prepares the
// statement, asks which places take input, fills those, executes and returns the outputs by name.
// Walk opens a statement as a cursor and alternates ReadSet with the resume function until the
// code is no longer 0. SetUp must have connected c and found resume before either is used. Both
// share the one SQLCA in c, so a code has to be copied out before the next call overwrites it.
struct CallResult {
    int code = 0;
    std::map<std::string, std::optional<std::string>> out; // output values by name
};

// One result set as text, with names and values in column order; a NULL is an empty optional.
struct ResultSetRows {
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

class ProcClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        // The library gives an untyped address, so the signature is stated here and has to agree
        // with the exported function.
        resume = reinterpret_cast<void (*)(SQLCA*, const char*)>(c.Lib.Symbol("dbpp_resume"));
        ASSERT_NE(resume, nullptr);
    }

    int Exec(const std::string& sql) { return c.Exec(sql); }

    // Prepares `sql` and runs it with dbpp_execute_into: inputs go, in order, to the places the
    // describe does not mark output-only; every described output comes back by name.
    CallResult Call(const std::string& sql, const std::vector<std::optional<std::string>>& inputs = {}) {
        CallResult r;
        std::int16_t number = 0;
        if ((r.code = c.Prepare(sql, number)) != 0) return r;
        // An empty descriptor comes first: the describe still reports the number of places in
        // sqld, and a second describe then fills a descriptor of that size. The outputs below are
        // handled the same way.
        SQLDA* in = c.A.alloc_sqlda(0);
        c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, in, SQL_DESCRIBE_INPUT);
        const int n = in->sqld;
        c.A.free_sqlda(in);
        in = c.A.alloc_sqlda(static_cast<std::uint32_t>(n));
        in->sqld = static_cast<std::int16_t>(n);
        c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, in, SQL_DESCRIBE_INPUT);
        // Sized before the loop and not resized later, because the descriptor keeps pointers into
        // these strings until the execute.
        std::vector<std::string> in_values(static_cast<std::size_t>(n));
        std::size_t k = 0;
        for (int i = 0; i < n; ++i) {
            SQLVAR& v = in->sqlvar[i];
            // The describe leaves the parameter mode in the indicator, so it must be read before
            // the indicator is reused as the NULL mark.
            const auto flags = static_cast<std::uint16_t>(*v.sqlind);
            // Appended and not reset, so a test that compares the flags clears the vector before
            // its call.
            input_flags.push_back(flags);
            // An output-only place does not use up an input. For p(in a, out b, inout c) the
            // inputs 3 and 10 therefore go to places 0 and 2.
            if ((flags & DT_PROCEDURE_OUT) && !(flags & DT_PROCEDURE_IN)) {
                *v.sqlind = -1;
                v.sqltype = DT_STRING | DT_NULLABLE;
                v.sqldata = nullptr;
                continue;
            }
            v.sqltype = DT_STRING | DT_NULLABLE;
            // An input that is missing from the list is sent as NULL, just like one given as
            // nullopt.
            if (k < inputs.size() && inputs[k]) {
                in_values[static_cast<std::size_t>(i)] = *inputs[k];
                v.sqldata = in_values[static_cast<std::size_t>(i)].data();
                // The length includes the terminator, so "10" is sent with a length of 3.
                v.sqllen = static_cast<std::uint16_t>(in_values[static_cast<std::size_t>(i)].size() + 1);
                *v.sqlind = 0;
            } else {
                v.sqldata = nullptr;
                *v.sqlind = -1;
            }
            ++k;
        }
        SQLDA* out = c.A.alloc_sqlda(0);
        c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, out, SQL_DESCRIBE_OUTPUT);
        const int m = out->sqld;
        c.A.free_sqlda(out);
        out = c.A.alloc_sqlda(static_cast<std::uint32_t>(m));
        out->sqld = static_cast<std::int16_t>(m);
        c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, out, SQL_DESCRIBE_OUTPUT);
        std::vector<std::vector<char>> buffers(static_cast<std::size_t>(m), std::vector<char>(1024));
        for (int i = 0; i < m; ++i) {
            out->sqlvar[i].sqltype = DT_STRING | DT_NULLABLE;
            out->sqlvar[i].sqllen = 1024;
            out->sqlvar[i].sqldata = buffers[static_cast<std::size_t>(i)].data();
        }
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &number, in, out);
        r.code = c.Ca.sqlcode;
        // Codes above 0 are warnings and still deliver outputs; after an error the map stays
        // empty.
        for (int i = 0; i < m && r.code >= 0; ++i) {
            const SQLVAR& v = out->sqlvar[i];
            // The name is taken by its stated length and does not rely on a terminator.
            const std::string name(v.sqlname.data, static_cast<std::size_t>(v.sqlname.length));
            r.out[name] = *v.sqlind < 0
                              ? std::nullopt
                              : std::optional<std::string>(buffers[static_cast<std::size_t>(i)].data());
        }
        c.A.free_sqlda(in);
        c.A.free_sqlda(out);
        c.Drop(number);
        return r;
    }

    // Opens `sql` as a cursor and reads every result set (resuming until 105).
    int Walk(const std::string& sql, std::vector<ResultSetRows>& sets, int* probe_errd2 = nullptr) {
        std::int16_t number = 0;
        const std::string cursor = UniqueName("P");
        if (const int rc = c.Prepare(sql, number); rc != 0) return rc;
        SQLDA* probe = c.A.alloc_sqlda_noind(0);
        c.A.dbpp_describe(&c.Ca, nullptr, "test", &number, probe, SQL_DESCRIBE_PROBE);
        // Copied at once, because the declare below writes to the same SQLCA.
        if (probe_errd2) *probe_errd2 = c.Ca.sqlerrd[2];
        c.A.free_sqlda_noind(probe);
        c.A.dbpp_declare(&c.Ca, cursor.c_str(), nullptr, "test", &number, CUR_READONLY);
        if (c.Ca.sqlcode != 0) return c.Ca.sqlcode;
        c.A.dbpp_open(&c.Ca, cursor.c_str(), nullptr, "test", &number, nullptr, 0, 0, CUR_READONLY);
        int rc = c.Ca.sqlcode;
        // Code 0 after the open or a resume means that a result set is waiting. The code that ends
        // the loop is returned, so a complete walk gives 105 and not 0.
        while (rc == 0) {
            sets.push_back(ReadSet(cursor));
            resume(&c.Ca, cursor.c_str());
            rc = c.Ca.sqlcode;
        }
        c.A.dbpp_close(&c.Ca, cursor.c_str());
        c.Drop(number);
        return rc;
    }

    // Describes the cursor again for each set, as the sets of one call can differ in their
    // columns. The first nonzero fetch code ends the set, whether it is 100 or an error.
    ResultSetRows ReadSet(const std::string& cursor) {
        ResultSetRows set;
        SQLDA* probe = c.A.alloc_sqlda(0);
        c.A.dbpp_describe_cursor(&c.Ca, cursor.c_str(), probe, SQL_DESCRIBE_OUTPUT);
        const int n = probe->sqld;
        c.A.free_sqlda(probe);
        SQLDA* da = c.A.alloc_sqlda(static_cast<std::uint32_t>(n));
        da->sqld = static_cast<std::int16_t>(n);
        c.A.dbpp_describe_cursor(&c.Ca, cursor.c_str(), da, SQL_DESCRIBE_OUTPUT);
        std::vector<std::vector<char>> buffers(static_cast<std::size_t>(n), std::vector<char>(1024));
        for (int i = 0; i < n; ++i) {
            set.columns.emplace_back(da->sqlvar[i].sqlname.data,
                                     static_cast<std::size_t>(da->sqlvar[i].sqlname.length));
            da->sqlvar[i].sqltype = DT_STRING | DT_NULLABLE;
            da->sqlvar[i].sqllen = 1024;
            da->sqlvar[i].sqldata = buffers[static_cast<std::size_t>(i)].data();
        }
        for (;;) {
            // Each fetch refills the same buffers, so the values are copied into a Row before the
            // next one.
            c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, da, 0, 0);
            if (c.Ca.sqlcode != 0) break;
            Row row;
            for (int i = 0; i < n; ++i)
                row.push_back(*da->sqlvar[i].sqlind < 0
                                  ? std::nullopt
                                  : std::optional<std::string>(buffers[static_cast<std::size_t>(i)].data()));
            set.rows.push_back(std::move(row));
        }
        c.A.free_sqlda(da);
        return set;
    }

    TestDatabase db;
    Client c;
    void (*resume)(SQLCA*, const char*) = nullptr;
    std::vector<std::uint16_t> input_flags; // what the last Call's describe left in the indicators
};

} // namespace enginetest
