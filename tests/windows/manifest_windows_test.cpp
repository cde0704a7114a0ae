// The launcher's manifest as the system reads it from the executable.
#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths/paths.hpp"
#include "support/os/wide_windows.hpp"

namespace {

// The manifest resource of the program at `path`, or "" when it has none.
std::string manifestOf(const std::string& path) {
    HMODULE program = LoadLibraryExW(support::os::widen(path).c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (program == nullptr) return "";
    std::string text;
    if (HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
        HGLOBAL loaded = LoadResource(program, found);
        const char* bytes = static_cast<const char*>(LockResource(loaded));
        if (bytes != nullptr) text.assign(bytes, SizeofResource(program, found));
    }
    FreeLibrary(program);
    return text;
}

}  // namespace

TEST(LauncherManifest, AsksForAdministratorUtf8AndLongPaths) {
    std::string manifest = manifestOf(platform::executableDir() + "\\HalvoraLauncher.exe");
    ASSERT_FALSE(manifest.empty());
    for (const char* setting :
         {R"(level="requireAdministrator")", ">UTF-8</activeCodePage>", ">true</longPathAware>"}) {
        EXPECT_NE(manifest.find(setting), std::string::npos) << setting << "\n" << manifest;
    }
}
