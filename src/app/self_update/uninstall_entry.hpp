#pragma once
// The launcher's own uninstall entry, written by the Windows installer (not
// the game's, which the session start uses).
#include <string>

namespace app::self_update {

// Under HKEY_LOCAL_MACHINE, in the 64-bit view.
inline constexpr const char* kUninstallEntryKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HalvoraLauncher";

// A self-update replaces the executable but not the entry, whose
// "DisplayVersion" then names the installed version. When the entry exists and
// its "InstallLocation" is the folder `exeDir`, writes `version` there unless
// it already stands there. Does nothing without such an entry (a copy run from
// elsewhere, and every Linux machine); a failed write is logged. Called once at
// start; callable from any thread.
void refreshUninstallEntry(const std::string& exeDir, const std::string& version);

}  // namespace app::self_update
