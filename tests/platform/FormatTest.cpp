// Format: each specifier with its width, precision, index and '*' forms, and the failures that must
// raise instead of reading past the argument list.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Variant.h"

using namespace orvan;

// Format runs inside the table's initializer, so all the cases are formatted before the loop
// compares the first one. An exception from any of them ends the test with nothing compared.
TEST(Format, Specifiers) {
    struct Case {
        String Got;
        const char* Want;
    };
    const String Str = "text";
    const Variant V(12);
    // Rounding takes ties away from zero: 2.5 with %.0f gives 3 and -1234.5 gives -1,235. A result
    // that rounds to zero loses its sign, as -0.001 does. %u wraps at the width of the argument,
    // so an int -1 gives 4294967295 and a 64-bit -1 the larger number. An index also moves the
    // position for what follows: after %0:s the plain %s takes argument 1, hence "b a b". Each '*'
    // uses up one argument ahead of the value, so 4 is the width for the first 7.
    const Case Cases[] = {
        {Format("Error %d: %s (%s)", {-101, "Not connected", "08003"}), "Error -101: Not connected (08003)"},
        {Format("%5d|%-5d|%.3d", {42, 42, 7}), "   42|42   |007"},
        {Format("%d", {std::int64_t{-9223372036854775807LL - 1}}), "-9223372036854775808"},
        {Format("%u", {-1}), "4294967295"},
        {Format("%u", {std::int64_t{-1}}), "18446744073709551615"},
        {Format("%x|%.4x|%X", {255, 10, 48879}), "FF|000A|BEEF"},
        {Format("%x", {-1}), "FFFFFFFF"},
        {Format("%f|%.0f|%.3f", {3.14159, 2.5, -0.0005}), "3.14|3|-0.001"},
        {Format("%.2f", {-0.001}), "0.00"},
        {Format("%e", {1234.5}), "1.23450000000000E+003"},
        {Format("%.3e", {-0.000123}), "-1.23E-004"},
        {Format("%g|%g|%g", {0.5, 1e20, 100.0}), "0.5|1E20|100"},
        {Format("%n", {1234567.891}), "1,234,567.89"},
        {Format("%.0n", {-1234.5}), "-1,235"},
        {Format("%m", {12.5}), "12.50"},
        {Format("%s|%6s|%-6s|%.2s", {Str, "ab", "ab", "abcdef"}), "text|    ab|ab    |ab"},
        {Format("%s %s", {'c', true}), "c True"},
        {Format("%s", {u"wide \u00e9"}), "wide \xC3\xA9"},
        {Format("%1:s %0:s %s", {"a", "b", "c"}), "b a b"},
        {Format("%*d|%-*d|%.*f", {4, 7, 3, 7, 1, 2.25}), "   7|7  |2.3"},
        {Format("%d%%", {50}), "50%"},
        {Format("%s=%d", {"v", V}), "v=12"},
        {Format("%.1s", {"\xC3\xA9t\xC3\xA9"}), "\xC3\xA9"}, // precision never splits a character
        {Format("%4s", {"\xC3\xA9"}), "   \xC3\xA9"},        // width counts characters
        {Format("no args", {}), "no args"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(C.Got, C.Want);
}

// The settings go in with the one call, so no global state needs restoring. Currency format 3 puts
// the symbol after the amount with a space between, which turns 7.0 into "7,00 EUR".
TEST(Format, FixedSettingsCanBeReplaced) {
    TFormatSettings S;
    S.DecimalSeparator = ',';
    S.ThousandSeparator = '.';
    S.CurrencyString = "EUR";
    S.CurrencyFormat = 3;
    EXPECT_EQ(Format("%.2f %n %m", {1.5, 1234.5, 7.0}, S), "1,50 1.234,50 7,00 EUR");
}

TEST(Format, InvalidFormatsAndArgumentsRaise) {
    struct Case {
        const char* Name;
        // Held as a callable so that the exception is raised inside the loop's try block and not
        // while the table is being built.
        std::function<String()> Call;
        const char* Message;
    };
    // Two messages are told apart: "No argument" when the position lies past the list, as index 1
    // of a one-element list or index 3 does, and "invalid or incompatible" when the specifier is
    // malformed or the argument has the wrong type.
    const Case Cases[] = {
        {"missing argument", [] { return Format("%d %d", {1}); }, "No argument for format '%d %d'"},
        {"integer for %s", [] { return Format("%s", {1}); },
         "Format '%s' invalid or incompatible with argument"},
        {"text for %d", [] { return Format("%d", {"x"}); },
         "Format '%d' invalid or incompatible with argument"},
        {"float for %d", [] { return Format("%d", {1.5}); },
         "Format '%d' invalid or incompatible with argument"},
        {"unknown type", [] { return Format("%q", {1}); },
         "Format '%q' invalid or incompatible with argument"},
        {"dangling percent", [] { return Format("50%", {}); },
         "Format '50%' invalid or incompatible with argument"},
        {"index past the end", [] { return Format("%3:s", {"a"}); }, "No argument for format '%3:s'"},
        {"star without integer",
         [] {
             // The 1 would suit %d, so the failure can only come from the text that '*' takes as
             // the width.
             return Format("%*d", {"x", 1});
         },
         "Format '%*d' invalid or incompatible with argument"},
        {"absurd width", [] { return Format("%999999999d", {1}); },
         "Format '%999999999d' invalid or incompatible with argument"},
        {"unconvertible Variant", [] { return Format("%d", {Variant("abc")}); },
         "Format '%d' invalid or incompatible with argument"},
        {"Null Variant as integer", [] { return Format("%d", {Variant::Null()}); },
         "Format '%d' invalid or incompatible with argument"},
    };
    for (const Case& C : Cases) {
        try {
            // R is reached by the next line only if nothing was raised, and is printed to show
            // what came back instead.
            const String R = C.Call();
            ADD_FAILURE() << C.Name << ": no exception, got " << R;
        } catch (const EConvertError& E) {
            EXPECT_STREQ(E.what(), C.Message) << C.Name;
        }
    }
}

TEST(FloatToStrF, FormatsAndPrecision) {
    EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 15, 2), "1234.57");
    EXPECT_EQ(FloatToStrF(1234.5678, ffNumber, 15, 1), "1,234.6");
    // For the exponent format the last two numbers are significant digits and exponent digits:
    // four give 5.000, two give E-01.
    EXPECT_EQ(FloatToStrF(0.5, ffExponent, 4, 2), "5.000E-01");
    // Nine integer digits do not fit a precision of 4, so the general format changes to scientific
    // notation.
    EXPECT_EQ(FloatToStrF(123456789.0, ffGeneral, 4, 0), "1.235E8");
    EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2), "1.00000000000000E+20"); // too many digits for fixed
    // The double nearest 9.995 lies slightly below it, so rounding its exact value to two decimals
    // would give 9.99. The expected 10.00 depends on rounding the value as decimal digits within
    // the precision of 15.
    EXPECT_EQ(FloatToStrF(9.995, ffFixed, 15, 2), "10.00");               // carry into a new digit
}
