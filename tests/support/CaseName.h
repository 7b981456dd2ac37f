// Names for the cases of parameterised tests. Without a name a case shows in CTest's list under the
// bytes of its parameter; with PrintedCaseName it shows under what PrintTo prints for it.
//
//   void PrintTo(const TMyCase& C, std::ostream* Os) { *Os << C.SQL; }   // beside the case struct
//   INSTANTIATE_TEST_SUITE_P(Texts, MyTest, ::testing::Values(...), orvan::test::PrintedCaseName());
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

namespace orvan::test {

// "03_SELECT_FROM_t": the case's index (so that cases printing alike stay apart), then the words of
// the printed parameter joined by underscores, the only characters a test name may hold besides
// letters and digits. Long descriptions are cut; the index keeps the name unique.
struct PrintedCaseName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& Info) const {
        const std::string Printed = ::testing::PrintToString(Info.param);
        std::string Name = (Info.index < 10 ? "0" : "") + std::to_string(Info.index);
        bool Gap = true;
        for (char Ch : Printed) {
            if (Name.size() >= MaxLength) break;
            if (std::isalnum(static_cast<unsigned char>(Ch))) {
                if (Gap) Name += '_';
                Name += Ch;
                Gap = false;
            } else {
                Gap = true;
            }
        }
        return Name;
    }

    static constexpr std::size_t MaxLength = 72;
};

} // namespace orvan::test
