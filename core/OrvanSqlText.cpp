// OrvanUtil, SQL text: the tokenizer and the table-name, ORDER BY and parameter extractors.
// The tokenizer works on bytes of UTF-8 text; every byte outside the few ASCII characters it
// reacts to simply belongs to the word it stands in, so names in any script pass through intact.
#include "core/OrvanSqlText.h"

#include <string_view>

namespace orvan {

namespace {

constexpr std::size_t npos = std::string::npos;

// Blank, CR, LF and comma end a word. Tabs and the other ASCII layout characters count as blanks
// too: statements pasted from editors are full of them, and a tab must not glue FROM to its table.
bool IsSeparator(char C) {
    return C == ' ' || C == ',' || C == '\r' || C == '\n' || C == '\t' || C == '\f' || C == '\v';
}
bool IsQuote(char C) {
    return C == '"' || C == '\'' || C == '`';
}
bool IsPredicateChar(char C) {
    return C == '<' || C == '=' || C == '>';
}
bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}
// A semicolon outside literals, quoted names and comments ends a statement: it belongs to no word.
bool IsStatementEnd(char C) {
    return C == ';';
}

// Characters a host-variable name can hold: ASCII letters, digits, the identifier extras of the
// server's dialect, and every byte of a multi-byte UTF-8 sequence.
bool IsNameChar(char C) {
    const auto U = static_cast<unsigned char>(C);
    return (U >= 'a' && U <= 'z') || (U >= 'A' && U <= 'Z') || IsDigit(C) || C == '_' || C == '$' ||
           C == '#' || C == '@' || U >= 0x80;
}

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I) {
        auto L = static_cast<unsigned char>(A[I]);
        auto R = static_cast<unsigned char>(B[I]);
        if (L >= 'a' && L <= 'z') L = static_cast<unsigned char>(L - 'a' + 'A');
        if (R >= 'a' && R <= 'z') R = static_cast<unsigned char>(R - 'a' + 'A');
        if (L != R) return false;
    }
    return true;
}

// The platform's quoted-string extraction: a token that starts with the quote loses the
// surrounding quotes and each doubled quote inside becomes one; a word glued to the quote
// (the token starts earlier) yields empty text.
std::string ExtractQuoted(std::string_view Tok, char Quote) {
    std::string Out;
    if (Tok.empty() || Tok[0] != Quote) return Out;
    for (std::size_t I = 1; I < Tok.size(); ++I) {
        if (Tok[I] == Quote) {
            if (I + 1 < Tok.size() && Tok[I + 1] == Quote) {
                Out += Quote;
                ++I;
                continue;
            }
            break;
        }
        Out += Tok[I];
    }
    return Out;
}

// Position of the quote that closes the one at Open, or npos when the text ends first. A doubled
// quote is an escaped quote inside the literal, so 'it''s' is one token.
std::size_t FindClosingQuote(const std::string& S, std::size_t Open) {
    const char Q = S[Open];
    std::size_t From = Open + 1;
    for (;;) {
        const std::size_t J = S.find(Q, From);
        if (J == npos) return npos;
        if (J + 1 < S.size() && S[J + 1] == Q) {
            From = J + 2;
            continue;
        }
        return J;
    }
}

// One scanned token before keyword classification.
struct TRawToken {
    TOrvanTokenKind Kind = tkUnknown; // decided already for everything that is not a bare word
    std::string Text;
    bool Word = false;       // an unquoted word that still needs classifying
    bool LeadingDot = false; // the token followed a '.'
    bool Quoted = false;     // the token is a quoted name or literal
    bool Bracketed = false;    // a [name] (Kind decided outside the FROM section only)
    bool StatementEnd = false; // a ';' (Kind tkEnd): the extractors stop at the first statement's end
};

// Scans one token from Pos. Bare words come back with Word set and are classified by the caller;
// this split keeps the keyword look-ahead free of recursion, so no text can nest it deeply.
TRawToken Scan(const std::string& S, std::size_t& Pos) {
    TRawToken R;
    const std::size_t N = S.size();
    if (Pos > N) Pos = N;
    std::size_t Start = npos;
    std::size_t I = Pos;
    auto FinishWord = [&](std::size_t End) {
        R.Text = S.substr(Start, End - Start);
        R.Word = true;
        Pos = End;
        return R;
    };
    for (;;) {
        if (I < N && IsStatementEnd(S[I])) {
            if (Start != npos) return FinishWord(I);
            R.Text.assign(1, ';');
            R.Kind = tkEnd;
            R.StatementEnd = true;
            Pos = I + 1;
            return R;
        }
        if (I >= N || IsSeparator(S[I])) {
            if (Start != npos) return FinishWord(I);
            if (I >= N) {
                Pos = N;
                R.Kind = tkEnd;
                return R;
            }
            while (I < N && IsSeparator(S[I]))
                ++I;
            continue;
        }
        const char C = S[I];
        const char Next = I + 1 < N ? S[I + 1] : '\0';
        if (IsQuote(C)) {
            if (Start == npos) Start = I;
            const std::size_t Close = FindClosingQuote(S, I);
            if (Close == npos) { // unterminated: the quote is an ordinary character
                ++I;
                continue;
            }
            R.Text = ExtractQuoted(std::string_view(S).substr(Start, Close + 1 - Start), C);
            R.Quoted = true;
            Pos = Close + 1;
            // A full stop after the name makes it a qualifier even after a leading one, as for bare
            // words: in "dba"."t"."c" only "c" is the column.
            if (Pos < N && S[Pos] == '.')
                R.Kind = tkTableName;
            else if (R.LeadingDot)
                R.Kind = tkFieldName;
            else
                R.Kind = tkValue;
            return R;
        }
        if (C == '[' && Start == npos) {
            // [name]: the server's bracket quoting of an identifier (a doubled ']' stands for one).
            // It is always a name, never a literal; a bracket glued to a word is an ordinary character.
            std::size_t Close = npos;
            std::string Name;
            for (std::size_t J = I + 1; J < N; ++J) {
                if (S[J] != ']') {
                    Name += S[J];
                    continue;
                }
                if (J + 1 < N && S[J + 1] == ']') {
                    Name += ']';
                    ++J;
                    continue;
                }
                Close = J;
                break;
            }
            if (Close != npos) {
                R.Text = std::move(Name);
                R.Quoted = true;
                R.Bracketed = true;
                Pos = Close + 1;
                // Without a full stop after it a name; the caller makes it a table name in the FROM
                // section unless a full stop came before it.
                R.Kind = Pos < N && S[Pos] == '.' ? tkTableName : tkFieldName;
                return R;
            }
        }
        const bool LineComment = (C == '/' && Next == '/') || (C == '-' && Next == '-');
        const bool BlockComment = C == '/' && Next == '*';
        if (LineComment || BlockComment) {
            // A comment glued to a word ends the word first, so "FROM t/*main*/" still names t.
            if (Start != npos) return FinishWord(I);
            std::size_t End;
            if (LineComment) {
                End = S.find_first_of("\r\n", I + 2);
                if (End == npos) End = N;
                R.Text = S.substr(I, End - I);
                Pos = End;
            } else {
                End = S.find("*/", I + 2);
                R.Text = S.substr(I, (End == npos ? N : End) - I);
                Pos = End == npos ? N : End + 2;
            }
            R.Kind = tkComment;
            return R;
        }
        if (C == '.') {
            if (Start != npos) {
                R.Text = S.substr(Start, I - Start);
                R.Kind = tkTableName;
                Pos = I;
                return R;
            }
            R.LeadingDot = true;
            ++I;
            continue;
        }
        if (Start == npos && IsPredicateChar(C)) {
            std::size_t End = I;
            while (End < N && IsPredicateChar(S[End]))
                ++End;
            R.Text = S.substr(I, End - I);
            R.Kind = tkPredicate;
            Pos = End;
            return R;
        }
        if (Start == npos && IsDigit(C)) {
            std::size_t End = I;
            while (End < N && (IsDigit(S[End]) || S[End] == '.'))
                ++End;
            R.Text = S.substr(I, End - I);
            R.Kind = tkNumber;
            Pos = End;
            return R;
        }
        if (Start == npos) Start = I;
        if (C == ':' && Next == '=') {
            R.Text = S.substr(Start, I + 2 - Start);
            R.Kind = tkAssignment;
            Pos = I + 2;
            return R;
        }
        ++I;
    }
}

// The word W followed by the next token of the text when that token is the bare word Expected;
// on a match Pos moves past it, otherwise nothing moves.
bool LookAhead(const std::string& S, std::size_t& Pos, std::string_view Expected, std::string& W) {
    std::size_t P = Pos;
    const TRawToken Next = Scan(S, P);
    if (!Next.Word || Next.LeadingDot || !SameText(Next.Text, Expected)) return false;
    W += ' ';
    W += Next.Text;
    Pos = P;
    return true;
}

TOrvanTokenKind Classify(const std::string& S, std::size_t& Pos, TOrvanTokenKind Section, TRawToken& T) {
    std::string& W = T.Text;
    if (W.empty()) return tkEnd;
    if (Section == tkSelect && W == "*") return tkAllFields;
    if (T.LeadingDot) return tkFieldName;
    if (Section == tkSelect && SameText(W, "DISTINCT")) return tkDistinct;
    if (SameText(W, "ASC") || SameText(W, "ASCENDING")) return tkAscending;
    if (SameText(W, "DESC") || SameText(W, "DESCENDING")) return tkDescending;
    if (SameText(W, "SELECT")) return tkSelect;
    if (SameText(W, "AND")) return tkAnd;
    if (SameText(W, "OR")) return tkOr;
    if (SameText(W, "LIKE")) return tkLike;
    if (SameText(W, "IS")) {
        if (LookAhead(S, Pos, "NULL", W)) return tkIsNull;
        std::size_t P = Pos;
        std::string Joined = W;
        if (LookAhead(S, P, "NOT", Joined) && LookAhead(S, P, "NULL", Joined)) {
            Pos = P;
            W = std::move(Joined);
            return tkIsNotNull;
        }
        return tkValue;
    }
    if (SameText(W, "FROM")) return tkFrom;
    if (SameText(W, "WHERE")) return tkWhere;
    if (SameText(W, "GROUP") && LookAhead(S, Pos, "BY", W)) return tkGroupBy;
    if (SameText(W, "HAVING")) return tkHaving;
    if (SameText(W, "UNION")) return tkUnion;
    if (SameText(W, "PLAN")) return tkPlan;
    if (SameText(W, "FOR") && LookAhead(S, Pos, "UPDATE", W)) return tkForUpdate;
    if (SameText(W, "ORDER") && LookAhead(S, Pos, "BY", W)) return tkOrderBy;
    if (SameText(W, "NULL")) return tkValue;
    return Section == tkFrom ? tkTableName : tkFieldName;
}

// The tokenizer with the scan details the extractors need (whether the token was quoted).
TOrvanTokenKind NextToken(const std::string& S, std::size_t& Pos, TOrvanTokenKind Section, TRawToken& T) {
    T = Scan(S, Pos);
    if (T.Word)
        T.Kind = Classify(S, Pos, Section, T);
    else if (T.Bracketed && !T.LeadingDot && T.Kind == tkFieldName && Section == tkFrom)
        T.Kind = tkTableName;
    return T.Kind;
}

// The bare word of an unquoted token, for keyword tests in the extractors.
bool IsWord(const TRawToken& T, std::string_view Keyword) {
    return T.Word && !T.LeadingDot && SameText(T.Text, Keyword);
}

void AppendItem(std::string& List, std::string_view Item) {
    if (!List.empty()) List += ';';
    List += Item;
}

// Skips tokens, tracking the section, until one of kind Wanted; false at the end of the text.
bool SkipTo(const std::string& S, std::size_t& Pos, TOrvanTokenKind& Section, TOrvanTokenKind Wanted) {
    TRawToken T;
    for (;;) {
        const TOrvanTokenKind K = NextToken(S, Pos, Section, T);
        if (K == tkEnd) return false;
        if (OrvanIsSectionToken(K)) Section = K;
        if (K == Wanted) return true;
    }
}

} // namespace

TOrvanTokenKind OrvanNextToken(const std::string& SQL, std::size_t& Pos, TOrvanTokenKind Section,
                               std::string& Token) {
    TRawToken T;
    TOrvanTokenKind K;
    // A statement's ';' separates like a blank here; only the extractors stop at it.
    do
        K = NextToken(SQL, Pos, Section, T);
    while (T.StatementEnd);
    Token = std::move(T.Text);
    return K;
}

std::string OrvanGetTableNameFromSQL(const std::string& SQL) {
    std::size_t Pos = 0;
    TOrvanTokenKind Section = tkUnknown;
    if (!SkipTo(SQL, Pos, Section, tkFrom)) return {};
    TRawToken T;
    for (;;) {
        const TOrvanTokenKind K = NextToken(SQL, Pos, Section, T);
        if (K == tkEnd) return {};
        if (OrvanIsSectionToken(K)) {
            Section = K;
            if (Section != tkFrom) return {};
            continue;
        }
        if (K == tkTableName || K == tkValue) {
            std::string Name = std::move(T.Text);
            if (T.Word) {
                // A parenthesis in front: a derived table "(SELECT ...) dt" is no table that could
                // be updated, so there is no name; "(t1 JOIN t2 ...)" names t1.
                const std::size_t Open = Name.find_first_not_of('(');
                if (Open != 0) {
                    Name.erase(0, Open == npos ? Name.size() : Open);
                    if (Name.empty()) continue; // a lone "(": the next word decides
                    if (SameText(Name, "SELECT")) return {};
                }
                while (!Name.empty() && Name.back() == ')')
                    Name.pop_back();
            }
            // "owner.table" (or "db.owner.table"): every part after a full stop replaces the one
            // before it, so the last part is the table.
            for (;;) {
                const TOrvanTokenKind Part = NextToken(SQL, Pos, Section, T);
                if (!T.LeadingDot || (Part != tkFieldName && Part != tkTableName)) break;
                Name = std::move(T.Text);
            }
            return Name;
        }
    }
}

std::string OrvanGetOrderByFromSQL(const std::string& SQL, std::string& Directions) {
    Directions.clear();
    std::string Columns;
    std::size_t Pos = 0;
    TOrvanTokenKind Section = tkUnknown;
    if (!SkipTo(SQL, Pos, Section, tkOrderBy)) return Columns;
    TRawToken T;
    bool Pending = false; // the last column has no direction yet
    for (;;) {
        const TOrvanTokenKind K = NextToken(SQL, Pos, Section, T);
        if (K == tkEnd) break;
        if (OrvanIsSectionToken(K)) {
            Section = K;
            if (Section != tkOrderBy) break;
            continue;
        }
        // Words of the clause that name no column: NULLS FIRST / NULLS LAST, a COLLATE with its
        // collation, and the clauses that may follow the list (FOR READ ONLY, FOR XML, LIMIT ...).
        // Each is taken as such only after a column, so a column of one of these names still counts.
        if (!Columns.empty()) {
            if (IsWord(T, "NULLS")) {
                std::size_t P = Pos;
                TRawToken Next;
                NextToken(SQL, P, Section, Next);
                if (IsWord(Next, "FIRST") || IsWord(Next, "LAST")) {
                    Pos = P;
                    continue;
                }
            } else if (IsWord(T, "COLLATE")) {
                std::size_t P = Pos;
                TRawToken Next;
                const TOrvanTokenKind Collation = NextToken(SQL, P, Section, Next);
                if (Collation != tkEnd && !OrvanIsSectionToken(Collation)) Pos = P;
                continue;
            } else if (IsWord(T, "FOR") || IsWord(T, "LIMIT") || IsWord(T, "OFFSET")) {
                break;
            }
        }
        if (K == tkFieldName || K == tkValue || K == tkNumber) {
            if (Pending) AppendItem(Directions, "ASC");
            AppendItem(Columns, T.Text);
            Pending = true;
        } else if (K == tkDescending && Pending) {
            // A DESC without a column before it is ignored, so both lists stay pairwise aligned.
            AppendItem(Directions, "DESC");
            Pending = false;
        }
    }
    if (Pending) AppendItem(Directions, "ASC");
    return Columns;
}

std::string OrvanGetParamsFromSQL(const std::string& SQL) {
    std::string Params;
    std::size_t Pos = 0;
    TOrvanTokenKind Section = tkUnknown;
    TRawToken T;
    for (;;) {
        const TOrvanTokenKind K = NextToken(SQL, Pos, Section, T);
        if (T.StatementEnd) continue; // markers of every statement of a batch count
        if (K == tkEnd) break;
        if (OrvanIsSectionToken(K)) Section = K;
        // Markers stand in words: field names, and words of the FROM section too, where a join
        // condition or a procedure's argument list carries them. Quoted text never holds one.
        if (T.Quoted || (K != tkFieldName && K != tkTableName)) continue;
        const std::string& W = T.Text;
        for (std::size_t I = 0; I < W.size(); ++I) {
            if (W[I] != ':' || I + 1 >= W.size() || !IsNameChar(W[I + 1])) continue;
            std::size_t End = I + 1;
            while (End < W.size() && IsNameChar(W[End]))
                ++End;
            AppendItem(Params, std::string_view(W).substr(I + 1, End - I - 1));
            I = End - 1;
        }
    }
    return Params;
}

} // namespace orvan
