// Format and FloatToStrF. Specifiers are parsed strictly: any malformed one, or an argument that does
// not suit it, raises EConvertError naming the format; the argument list is never read past its end.
#include "platform/rtl/Format.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

namespace orvan {

namespace {

// A finite non-negative value as decimal digits: Value = 0.D1D2D3... * 10^Exponent.
struct TDecimal {
    bool Negative = false;
    String Digits; // no trailing zeros; empty for zero
    int Exponent = 0;
};

TDecimal ToDecimal(double Value, int Precision) {
    TDecimal R;
    R.Negative = std::signbit(Value);
    const double A = std::fabs(Value);
    if (A == 0) return R;
    if (Precision < 1) Precision = 1;
    if (Precision > 17) Precision = 17;
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%.*e", Precision - 1, A);
    const String S(Buf);
    const std::size_t E = S.find('e');
    for (std::size_t I = 0; I < E; ++I)
        if (S[I] != '.') R.Digits += S[I];
    R.Exponent = std::stoi(S.substr(E + 1)) + 1;
    while (!R.Digits.empty() && R.Digits.back() == '0')
        R.Digits.pop_back();
    return R;
}

// Keeps the first Keep digits, rounding half away from zero on the decimal digits.
void RoundDigits(TDecimal& D, int Keep) {
    if (Keep >= static_cast<int>(D.Digits.size())) return;
    if (Keep < 0) {
        D.Digits.clear();
        return;
    }
    const bool Up = D.Digits[static_cast<std::size_t>(Keep)] >= '5';
    D.Digits.resize(static_cast<std::size_t>(Keep));
    if (Up) {
        int I = Keep - 1;
        while (I >= 0 && D.Digits[static_cast<std::size_t>(I)] == '9') {
            D.Digits[static_cast<std::size_t>(I)] = '0';
            --I;
        }
        if (I < 0) {
            D.Digits.insert(D.Digits.begin(), '1');
            ++D.Exponent;
        } else {
            ++D.Digits[static_cast<std::size_t>(I)];
        }
    }
    while (!D.Digits.empty() && D.Digits.back() == '0')
        D.Digits.pop_back();
}

char DigitAt(const TDecimal& D, int I) {
    return (I >= 0 && I < static_cast<int>(D.Digits.size())) ? D.Digits[static_cast<std::size_t>(I)] : '0';
}

String GroupThousands(const String& IntPart, char Sep) {
    if (Sep == '\0') return IntPart;
    String R;
    const int N = static_cast<int>(IntPart.size());
    for (int I = 0; I < N; ++I) {
        if (I > 0 && (N - I) % 3 == 0) R += Sep;
        R += IntPart[static_cast<std::size_t>(I)];
    }
    return R;
}

// Fixed notation with Decimals places; the sign is left to the caller.
String FixedBody(TDecimal D, int Decimals, char DecSep, char ThousandSep) {
    RoundDigits(D, D.Exponent + Decimals);
    String Int;
    if (D.Digits.empty() || D.Exponent <= 0) {
        Int = "0";
    } else {
        for (int I = 0; I < D.Exponent; ++I)
            Int += DigitAt(D, I);
    }
    String R = GroupThousands(Int, ThousandSep);
    if (Decimals > 0) {
        R += DecSep;
        for (int I = 0; I < Decimals; ++I)
            R += D.Digits.empty() ? '0' : DigitAt(D, D.Exponent + I);
    }
    return R;
}

bool IsZeroBody(const String& Body) {
    for (char C : Body)
        if (C >= '1' && C <= '9') return false;
    return true;
}

String ExponentText(int Exp, int MinDigits, bool AlwaysSign) {
    String Digits = std::to_string(Exp < 0 ? -Exp : Exp);
    if (static_cast<int>(Digits.size()) < MinDigits) Digits.insert(0, MinDigits - Digits.size(), '0');
    return String("E") + (Exp < 0 ? "-" : (AlwaysSign ? "+" : "")) + Digits;
}

String SpecialText(double Value) {
    if (std::isnan(Value)) return "NAN";
    return Value < 0 ? "-INF" : "INF";
}

} // namespace

String FloatToStrF(double Value, TFloatFormat Fmt, int Precision, int Digits) {
    return FloatToStrF(Value, Fmt, Precision, Digits, FormatSettings);
}

String FloatToStrF(double Value, TFloatFormat Fmt, int Precision, int Digits,
                   const TFormatSettings& Settings) {
    if (!std::isfinite(Value)) return SpecialText(Value);
    if (Precision < 1) Precision = 1;
    if (Precision > 17) Precision = 17;
    if (Digits < 0) Digits = 0;
    if (Digits > 18) Digits = 18;
    const TDecimal D = ToDecimal(Value, Precision);
    const String Sign = D.Negative ? "-" : "";
    const char Dec = Settings.DecimalSeparator;

    auto Scientific = [&](int MinExp, bool AlwaysSign, bool PadToPrecision) {
        if (D.Digits.empty()) {
            String Z = "0";
            if (PadToPrecision && Precision > 1)
                Z += Dec + String(static_cast<std::size_t>(Precision - 1), '0');
            return Z + ExponentText(0, MinExp, AlwaysSign);
        }
        String R = Sign;
        R += D.Digits[0];
        String Rest = D.Digits.substr(1);
        if (PadToPrecision && static_cast<int>(Rest.size()) < Precision - 1)
            Rest.append(static_cast<std::size_t>(Precision - 1) - Rest.size(), '0');
        if (!Rest.empty()) R += Dec + Rest;
        return R + ExponentText(D.Exponent - 1, MinExp, AlwaysSign);
    };

    switch (Fmt) {
    case ffExponent:
        return Scientific(Digits, true, true);
    case ffGeneral: {
        if (D.Digits.empty()) return "0";
        if (D.Exponent > Precision || D.Exponent < -3) return Scientific(Digits, false, false);
        const int Decimals = std::max(0, static_cast<int>(D.Digits.size()) - D.Exponent);
        return Sign + FixedBody(D, Decimals, Dec, '\0');
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
        if (D.Exponent > Precision) return Scientific(0, true, true);
        const char Thousands = Fmt == ffFixed ? '\0' : Settings.ThousandSeparator;
        const String Body = FixedBody(D, Digits, Dec, Thousands);
        const String S = (D.Negative && !IsZeroBody(Body)) ? "-" : "";
        if (Fmt != ffCurrency) return S + Body;
        const String& Cur = Settings.CurrencyString;
        String R;
        switch (Settings.CurrencyFormat) {
        case 0:
            R = Cur + Body;
            break;
        case 1:
            R = Body + Cur;
            break;
        case 2:
            R = Cur.empty() ? Body : Cur + " " + Body;
            break;
        default:
            R = Cur.empty() ? Body : Body + " " + Cur;
            break;
        }
        return S + R;
    }
    }
    return Sign + FixedBody(D, Digits, Dec, '\0');
}

namespace {

class TFormatter {
public:
    TFormatter(std::string_view Fmt, std::initializer_list<TVarRec> Args, const TFormatSettings& Settings)
        : FFmt(Fmt), FArgs(Args.begin()), FCount(Args.size()), FSettings(Settings) {}

    String Run() {
        String Out;
        std::size_t I = 0;
        while (I < FFmt.size()) {
            const char C = FFmt[I];
            if (C != '%') {
                Out += C;
                ++I;
                continue;
            }
            ++I;
            if (I < FFmt.size() && FFmt[I] == '%') {
                Out += '%';
                ++I;
                continue;
            }
            Out += Directive(I);
        }
        return Out;
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError("Format '" + String(FFmt) + "' invalid or incompatible with argument");
    }
    [[noreturn]] void Missing() const {
        throw EConvertError("No argument for format '" + String(FFmt) + "'");
    }

    const TVarRec& NextArg() {
        if (FNext >= FCount) Missing();
        return FArgs[FNext++];
    }

    // A number, or '*' taking the next integer argument; -1 when absent.
    int Number(std::size_t& I) {
        if (I < FFmt.size() && FFmt[I] == '*') {
            ++I;
            const TVarRec& A = NextArg();
            if (A.Kind() == TVarRec::vkInteger) return ClampCount(A.AsInt());
            if (A.Kind() == TVarRec::vkUnsigned)
                return ClampCount(static_cast<std::int64_t>(std::min<std::uint64_t>(A.AsUInt(), 1u << 20)));
            Invalid();
        }
        if (I >= FFmt.size() || FFmt[I] < '0' || FFmt[I] > '9') return -1;
        std::int64_t N = 0;
        while (I < FFmt.size() && FFmt[I] >= '0' && FFmt[I] <= '9') {
            N = N * 10 + (FFmt[I] - '0');
            if (N > (1 << 20)) Invalid(); // widths beyond a megabyte are a broken format, not a request
            ++I;
        }
        return static_cast<int>(N);
    }

    int IndexArg() {
        const TVarRec& A = NextArg();
        if (A.Kind() == TVarRec::vkInteger && A.AsInt() >= 0) return ClampCount(A.AsInt());
        if (A.Kind() == TVarRec::vkUnsigned)
            return ClampCount(static_cast<std::int64_t>(std::min<std::uint64_t>(A.AsUInt(), 1u << 21)));
        Invalid();
    }

    int ClampCount(std::int64_t N) const {
        if (N < 0) return -1;
        if (N > (1 << 20)) Invalid();
        return static_cast<int>(N);
    }

    // One format directive starting after its "%": formats the argument it names.
    String Directive(std::size_t& I) {
        // [index ":"] ["-"] [width] ["." prec] type
        std::size_t J = I;
        if (J + 1 < FFmt.size() && FFmt[J] == '*' && FFmt[J + 1] == ':') {
            FNext = static_cast<std::size_t>(IndexArg());
            I = J + 2;
        } else {
            std::int64_t N = 0;
            while (J < FFmt.size() && FFmt[J] >= '0' && FFmt[J] <= '9' && N <= (1 << 20))
                N = N * 10 + (FFmt[J++] - '0');
            if (J > I && J < FFmt.size() && FFmt[J] == ':') {
                FNext = static_cast<std::size_t>(N);
                I = J + 1;
            }
        }
        bool Left = false;
        if (I < FFmt.size() && FFmt[I] == '-') {
            Left = true;
            ++I;
        }
        const int Width = Number(I);
        int Prec = -1;
        if (I < FFmt.size() && FFmt[I] == '.') {
            ++I;
            Prec = Number(I);
            if (Prec < 0) Prec = 0;
        }
        if (I >= FFmt.size()) Invalid();
        const char Type = static_cast<char>(FFmt[I] | 0x20);
        ++I;
        String Body = Convert(Type, Prec);
        const std::size_t Len = Utf16Length(Body);
        if (Width > 0 && Len < static_cast<std::size_t>(Width)) {
            const String Pad(static_cast<std::size_t>(Width) - Len, ' ');
            Body = Left ? Body + Pad : Pad + Body;
        }
        return Body;
    }

    String Convert(char Type, int Prec) {
        switch (Type) {
        case 'd':
        case 'u':
        case 'x':
            return Integer(Type, Prec);
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm':
            return Float(Type, Prec);
        case 's':
            return Text(Prec);
        case 'p': {
            const TVarRec& A = NextArg();
            if (A.Kind() != TVarRec::vkPointer) Invalid();
            return IntToHex(reinterpret_cast<std::uintptr_t>(A.AsPointer()), 16);
        }
        default:
            Invalid();
        }
    }

    String Integer(char Type, int Prec) {
        const TVarRec& A = NextArg();
        bool Neg = false;
        std::uint64_t Mag = 0;
        bool Wide = A.Is64Bit();
        switch (A.Kind()) {
        case TVarRec::vkInteger: {
            const std::int64_t V = A.AsInt();
            if (Type == 'd') {
                Neg = V < 0;
                Mag = Neg ? 0 - static_cast<std::uint64_t>(V) : static_cast<std::uint64_t>(V);
            } else {
                // %u and %x show the two's complement of the argument's own width.
                Mag = Wide ? static_cast<std::uint64_t>(V) : static_cast<std::uint32_t>(V);
            }
            break;
        }
        case TVarRec::vkUnsigned:
            Mag = A.AsUInt();
            break;
        case TVarRec::vkVariant: {
            try {
                const Variant& V = *A.AsVariant();
                if (V.VarType() == varUInt64) {
                    Mag = V.AsUInt64();
                } else {
                    const std::int64_t I = V.AsInt64();
                    Wide = true;
                    if (Type == 'd') {
                        Neg = I < 0;
                        Mag = Neg ? 0 - static_cast<std::uint64_t>(I) : static_cast<std::uint64_t>(I);
                    } else {
                        Mag = static_cast<std::uint64_t>(I);
                    }
                }
            } catch (const EVariantError&) {
                Invalid();
            }
            break;
        }
        default:
            Invalid();
        }
        String Digits = Type == 'x' ? IntToHex(Mag) : UIntToStr(Mag);
        if (Prec > 0 && static_cast<int>(Digits.size()) < Prec) Digits.insert(0, Prec - Digits.size(), '0');
        return Neg ? "-" + Digits : Digits;
    }

    String Float(char Type, int Prec) {
        const TVarRec& A = NextArg();
        double V = 0;
        switch (A.Kind()) {
        case TVarRec::vkFloat:
            V = A.AsFloat();
            break;
        case TVarRec::vkInteger:
            V = static_cast<double>(A.AsInt());
            break;
        case TVarRec::vkUnsigned:
            V = static_cast<double>(A.AsUInt());
            break;
        case TVarRec::vkVariant:
            try {
                V = A.AsVariant()->AsDouble();
            } catch (const EVariantError&) {
                Invalid();
            }
            break;
        default:
            Invalid();
        }
        switch (Type) {
        case 'e':
            return FloatToStrF(V, ffExponent, Prec < 0 ? 15 : std::max(Prec, 1), 3, FSettings);
        case 'f':
            return FloatToStrF(V, ffFixed, 18, Prec < 0 ? 2 : Prec, FSettings);
        case 'g':
            return FloatToStrF(V, ffGeneral, Prec < 0 ? 15 : std::max(Prec, 1), 0, FSettings);
        case 'n':
            return FloatToStrF(V, ffNumber, 18, Prec < 0 ? 2 : Prec, FSettings);
        default:
            return FloatToStrF(V, ffCurrency, 18, Prec < 0 ? FSettings.CurrencyDecimals : Prec, FSettings);
        }
    }

    String Text(int Prec) {
        const TVarRec& A = NextArg();
        String S;
        switch (A.Kind()) {
        case TVarRec::vkString:
            S = String(A.AsStr());
            break;
        case TVarRec::vkUnicode:
            S = Utf16ToUtf8(A.AsUStr());
            break;
        case TVarRec::vkChar:
            S = String(1, static_cast<char>(A.AsInt()));
            break;
        case TVarRec::vkBoolean:
            S = A.AsInt() ? FSettings.TrueBoolStr : FSettings.FalseBoolStr;
            break;
        case TVarRec::vkVariant:
            try {
                S = VarToStr(*A.AsVariant());
            } catch (const EVariantError&) {
                Invalid();
            }
            break;
        default:
            Invalid();
        }
        if (Prec >= 0) S = TruncateUnits(S, static_cast<std::size_t>(Prec));
        return S;
    }

    // The first N UTF-16 code units' worth of S, never splitting a UTF-8 sequence.
    static String TruncateUnits(const String& S, std::size_t N) {
        std::size_t Units = 0;
        std::size_t I = 0;
        while (I < S.size()) {
            const auto B = static_cast<unsigned char>(S[I]);
            const std::size_t Len = B < 0x80 ? 1 : (B >= 0xF0 ? 4 : (B >= 0xE0 ? 3 : (B >= 0xC0 ? 2 : 1)));
            const std::size_t U = Len == 4 ? 2 : 1;
            if (Units + U > N) break;
            Units += U;
            I = std::min(S.size(), I + Len);
        }
        return S.substr(0, I);
    }

    std::string_view FFmt;
    const TVarRec* FArgs;
    std::size_t FCount;
    std::size_t FNext = 0;
    const TFormatSettings& FSettings;
};

} // namespace

String Format(std::string_view Fmt, std::initializer_list<TVarRec> Args) {
    return TFormatter(Fmt, Args, FormatSettings).Run();
}

String Format(std::string_view Fmt, std::initializer_list<TVarRec> Args, const TFormatSettings& Settings) {
    return TFormatter(Fmt, Args, Settings).Run();
}

} // namespace orvan
