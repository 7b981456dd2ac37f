// A source for provider tests: the in-memory dataset, told its table name and quote character, whose
// PSExecuteStatement writes down every statement with its parameters and then carries it out on its
// own rows. It understands exactly the statement shapes a resolver writes (INSERT INTO t (c, ...)
// VALUES (?, ...); UPDATE t SET c = ?, ... WHERE ...; DELETE FROM t WHERE ...; conditions c = ? and
// c IS NULL joined by AND), names quoted with its quote character, and refuses anything else, so a
// malformed statement fails the test instead of passing unseen. Transactions snapshot the rows.
#pragma once

#include <functional>
#include <optional>

#include "MemDataSet.h"
#include "platform/db/Params.h"

namespace orvan::test {

// One statement as it was handed over. Values and Names run in parallel: index 0 of both belongs
// to the first parameter.
struct TExecuted {
    String SQL;
    std::vector<Variant> Values; // the parameters' values, in order
    std::vector<String> Names;   // and their names
};

// Parsing, the row changes and the transaction snapshot all work on this dataset's own cursor, so
// running a statement or starting a transaction also moves the current record.
class TSqlMemDataSet : public TMemDataSet {
public:
    using TMemDataSet::TMemDataSet;
    // Closes while this class's overrides are still in place; in the base destructor virtual calls
    // would no longer reach them. Exceptions are swallowed because one leaving a destructor ends
    // the program.
    ~TSqlMemDataSet() override {
        Destroying();
        try {
            Close();
        } catch (...) {
        }
    }

    // Compared with the unquoted name in the statement exactly, letter case included.
    String Table = "T";
    String Quote = "\"";
    // Left empty, the base class's key fields are answered instead.
    String KeyFields;
    std::vector<TExecuted> Executed;
    std::vector<String> Transactions; // "start", "commit", "rollback"
    // Called before a statement runs (a test changes the rows behind the client's back here).
    std::function<void(const String& SQL)> BeforeExecute;
    // Answers PSUpdateRecord: true applies the update without SQL.
    std::function<bool(TUpdateKind, TDataSet*)> UpdateRecord;

    String PSGetTableName() const override { return Table; }
    String PSGetQuoteChar() const override { return Quote; }
    bool PSIsSQLBased() const override { return true; }
    bool PSIsSQLSupported() const override { return true; }
    String PSGetKeyFields() const override { return KeyFields.empty() ? TMemDataSet::PSGetKeyFields() : KeyFields; }
    // The snapshot doubles as the transaction flag. One taken of an empty dataset still counts as
    // a value, so the transaction is open then too.
    bool PSInTransaction() const override { return FSnapshot.has_value(); }
    // With no function set the answer is false, and the test for it comes first because calling an
    // empty std::function throws.
    bool PSUpdateRecord(TUpdateKind Kind, TDataSet* Delta) override { return UpdateRecord && UpdateRecord(Kind, Delta); }

    // Taking the snapshot walks the rows to the end, so the cursor does not stay where it was.
    void PSStartTransaction() override {
        Transactions.push_back("start");
        FSnapshot = Snapshot();
    }
    // The call is noted even when no transaction is open; the rows are put back just for a
    // rollback that has a snapshot.
    void PSEndTransaction(bool Commit) override {
        Transactions.push_back(Commit ? "commit" : "rollback");
        if (!Commit && FSnapshot)
            Restore(*FSnapshot);
        // Dropped last, because Restore reads the rows out of it.
        FSnapshot.reset();
    }

    // Copies the parameters, records the statement, calls the hook, then runs it. A null AParams
    // counts as no parameters, and the result dataset argument is ignored. The answer is the
    // number of rows affected.
    int PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* = nullptr) override {
        TExecuted E{ASQL, {}, {}};
        for (int I = 0; AParams && I < AParams->Count(); ++I) {
            E.Values.push_back(AParams->Items(I)->Value());
            E.Names.push_back(AParams->Items(I)->Name());
        }
        // Recorded before it runs, so a statement that Run refuses is in the list as well.
        Executed.push_back(E);
        // The hook comes after the values were copied but before any row is searched. If it
        // changes a NAME that the WHERE compares with its old value, Run finds no match and
        // answers 0.
        if (BeforeExecute)
            BeforeExecute(ASQL);
        return Run(ASQL, E.Values);
    }

    // The rows as values, in order.
    std::vector<std::vector<Variant>> Snapshot() {
        std::vector<std::vector<Variant>> Rows;
        // Starts at the first row wherever the cursor stood, and leaves it at the end; callers
        // that need a position must set it again.
        First();
        while (!Eof()) {
            std::vector<Variant> Row;
            // One value per field in field order, the order in which Restore hands them to
            // AppendRecord.
            for (int I = 0; I < FieldCount(); ++I)
                Row.push_back(Fields().Fields(I)->AsVariant());
            Rows.push_back(Row);
            Next();
        }
        return Rows;
    }

private:
    // One term of a WHERE. Value is left unset when IsNull is true, as that form takes no
    // parameter.
    struct TCondition {
        String Column;
        bool IsNull = false;
        Variant Value;
    };

    // Tokens: quoted names, '?', and words and punctuation.
    class TScanner {
    public:
        // Keeps references to both strings, so they must outlive the scanner; Run passes its own
        // argument and the Quote member.
        TScanner(const String& Text, const String& Quote) : FText(Text), FQuote(Quote) {}
        void Blanks() {
            while (FPos < FText.size() && FText[FPos] == ' ')
                ++FPos;
        }
        // Matches W literally, with its case and inner blanks. On a mismatch just the leading
        // blanks are consumed, so the caller can try another word at the same place.
        bool Word(const String& W) {
            Blanks();
            if (FText.compare(FPos, W.size(), W) != 0)
                return false;
            FPos += W.size();
            return true;
        }
        void Expect(const String& W) {
            if (!Word(W))
                Fail("expected '" + W + "'");
        }
        // Reads a quoted name and undoes doubled quotes. With the double quote as quote character,
        // "a""b" gives a"b: the pair in the middle adds one quote and moves on by two, and the
        // single one after b ends the name.
        String Name() {
            Blanks();
            if (FText.compare(FPos, FQuote.size(), FQuote) != 0)
                Fail("expected a quoted name");
            FPos += FQuote.size();
            String Result;
            for (;;) {
                if (FPos >= FText.size())
                    Fail("unterminated name");
                if (FText.compare(FPos, FQuote.size(), FQuote) == 0) {
                    // FPos plus the quote's length is at most the text's length here, since the
                    // quote just matched, so compare cannot throw for its position.
                    if (FText.compare(FPos + FQuote.size(), FQuote.size(), FQuote) == 0) {
                        Result += FQuote;
                        FPos += 2 * FQuote.size();
                        continue;
                    }
                    FPos += FQuote.size();
                    return Result;
                }
                Result += FText[FPos++];
            }
        }
        bool AtEnd() {
            Blanks();
            return FPos == FText.size();
        }
        // Being noreturn, it lets Name end its branches without a return value. The position in
        // the message is where scanning stopped.
        [[noreturn]] void Fail(const String& Why) const {
            throw EDatabaseError("statement not understood (" + Why + " at " + std::to_string(FPos) + "): " + FText);
        }

    private:
        const String& FText;
        const String& FQuote;
        std::size_t FPos = 0;
    };

    // Parses the whole statement before touching a row, so a refused one leaves the rows as they
    // were.
    int Run(const String& SQL, const std::vector<Variant>& Values) {
        TScanner S(SQL, Quote);
        std::size_t Used = 0;
        // Binds by position, left to right. For SET "A" = ?, "B" = ? WHERE "ID" = ? with values 7,
        // 8, 1, A gets 7, B gets 8 and ID is compared with 1.
        auto Param = [&]() -> Variant {
            S.Expect("?");
            if (Used >= Values.size())
                S.Fail("more places than parameters");
            return Values[Used++];
        };
        auto TableName = [&] {
            if (S.Name() != Table)
                S.Fail("another table");
        };
        // WHERE is required, so an UPDATE or DELETE without conditions is refused and cannot hit
        // all rows.
        auto Where = [&] {
            std::vector<TCondition> Conditions;
            S.Expect("WHERE");
            do {
                TCondition C;
                C.Column = S.Name();
                if (S.Word("IS NULL")) {
                    C.IsNull = true;
                } else {
                    S.Expect("=");
                    C.Value = Param();
                }
                Conditions.push_back(C);
            } while (S.Word("AND"));
            return Conditions;
        };
        int Count = 0;
        if (S.Word("INSERT INTO")) {
            TableName();
            S.Expect("(");
            std::vector<String> Columns;
            do
                Columns.push_back(S.Name());
            while (S.Word(","));
            S.Expect(")");
            S.Expect("VALUES");
            S.Expect("(");
            std::vector<Variant> Row;
            // Reads as many places as there are columns: one too few fails at the expected comma,
            // one too many at the closing bracket.
            for (std::size_t I = 0; I < Columns.size(); ++I) {
                if (I > 0)
                    S.Expect(",");
                Row.push_back(Param());
            }
            S.Expect(")");
            // Checked before Append, so a bad statement does not leave a half-made record.
            Finish(S, Used, Values);
            Append();
            for (std::size_t I = 0; I < Columns.size(); ++I)
                FieldByName(Columns[I])->SetValue(Row[I]);
            Post();
            return 1;
        }
        bool Update = S.Word("UPDATE");
        std::vector<std::pair<String, Variant>> Sets;
        if (Update) {
            TableName();
            S.Expect("SET");
            do {
                String Column = S.Name();
                S.Expect("=");
                Sets.emplace_back(Column, Param());
            } while (S.Word(","));
        } else {
            S.Expect("DELETE FROM");
            TableName();
        }
        // For an UPDATE the SET places have already taken their values, so the conditions get the
        // ones after them.
        std::vector<TCondition> Conditions = Where();
        Finish(S, Used, Values);
        // Matches are collected first and changed afterwards. Changing rows during the walk could
        // alter what Next reaches, and an update of a column named in the WHERE could alter what
        // matches.
        std::vector<TBookmark> Matches;
        First();
        while (!Eof()) {
            if (RowMatches(Conditions))
                Matches.push_back(GetBookmark());
            Next();
        }
        // Relies on a bookmark still finding its row after earlier matches were edited or deleted.
        for (const TBookmark& B : Matches) {
            GotoBookmark(B);
            if (Update) {
                Edit();
                for (const auto& [Column, Value] : Sets)
                    FieldByName(Column)->SetValue(Value);
                Post();
            } else {
                Delete();
            }
            ++Count;
        }
        return Count;
    }

    // Param refuses too few values and this refuses too many, so places and parameters must agree
    // exactly.
    static void Finish(TScanner& S, std::size_t Used, const std::vector<Variant>& Values) {
        if (!S.AtEnd())
            S.Fail("text after the statement");
        if (Used != Values.size())
            S.Fail("parameters left over");
    }

    bool RowMatches(const std::vector<TCondition>& Conditions) {
        for (const TCondition& C : Conditions) {
            TField* Field = FieldByName(C.Column);
            // A null field satisfies IS NULL alone; compared with = it does not match, even
            // against a null value, as in SQL.
            if (C.IsNull ? !Field->IsNull() : Field->IsNull() || !VarSameValue(Field->AsVariant(), C.Value))
                return false;
        }
        return true;
    }

    // Empties the dataset, then appends the saved rows in their old order. The cursor ends on the
    // first row, not where it was when the transaction began.
    void Restore(const std::vector<std::vector<Variant>>& Rows) {
        while (!IsEmpty()) {
            First();
            Delete();
        }
        for (const auto& Row : Rows)
            AppendRecord(Row);
        First();
    }

    std::optional<std::vector<std::vector<Variant>>> FSnapshot;
};

} // namespace orvan::test
