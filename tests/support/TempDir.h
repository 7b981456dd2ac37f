// TTempDir: a fresh, empty directory for one test, removed with everything in it when the test ends.
// Tests run in parallel, so every test that touches files makes its own.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/rtl/FileNames.h"

namespace orvan::test {

class TTempDir {
public:
    explicit TTempDir(const std::string& Prefix = "orvan-test") : FPath(CreateTempDirectory(Prefix)) {}
    ~TTempDir() {
        std::error_code Ec;
        std::filesystem::remove_all(FPath, Ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return FPath; }
    // Full name of a file in the directory.
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

} // namespace orvan::test
