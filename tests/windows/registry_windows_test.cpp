/*
 * Exercises the registry layer against the real Windows registry: platform::registry keys and
 * typed values in both hives, and the handlers functions that set a session's values under an
 * uninstall key. The fixture gives each test its own randomly named key under Software and deletes
 * that tree from both hives afterwards. Tests that use the uninstall key point path_ at it, so the
 * same cleanup removes it. readWithApi reads a string directly through RegGetValueW in a chosen
 * 32- or 64-bit view, to check what other readers find.
 */
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <gtest/gtest.h>
#include <sddl.h>

#include <optional>

#include "handlers/registry.hpp"
#include "platform/registry/registry.hpp"
#include "support/os/wide_windows.hpp"
#include "support/random.hpp"
#include "support/text.hpp"

namespace registry = platform::registry;
using registry::Hive;
using registry::ValueType;

namespace {

// A key of its own under Software in both hives, deleted with its values at the end.
class RegistryWindows : public ::testing::Test {
protected:
    // The result is not checked, so a hive in which the test never created the key passes quietly.
    void TearDown() override {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeW(root, support::os::widen(path_).c_str());
        }
    }
    // On failure the test is marked failed but goes on with an empty Key, on which the later
    // writes fail too.
    registry::Key create(Hive hive) {
        auto key = registry::createKey(hive, path_);
        EXPECT_TRUE(key.ok()) << key.error();
        return key.ok() ? std::move(*key) : registry::Key{};
    }
    // The random suffix keeps each test's key apart from others; if randomHex fails, the suffix
    // "0" is used.
    std::string path_ = "Software\\Halvora\\Test-" + support::randomHex(6).valueOr("0");
};

// A value as another program reads it through the API, in the view `view`.
std::optional<std::wstring> readWithApi(HKEY root, const std::string& path, const wchar_t* name,
                                        REGSAM view) {
    wchar_t text[256];
    // RegGetValueW takes the buffer size in bytes, so this is 512 bytes for 256 wide characters,
    // and a longer value fails.
    DWORD size = sizeof text;
    // RRF_RT_REG_SZ refuses any type but a plain string, and any view other than KEY_WOW64_32KEY
    // reads the 64-bit view.
    if (RegGetValueW(root, support::os::widen(path).c_str(), name,
                     RRF_RT_REG_SZ |
                         (view == KEY_WOW64_32KEY ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY),
                     nullptr, text, &size) != ERROR_SUCCESS) {
        // A missing key or value, a wrong type and a value too long for the buffer all end here
        // alike.
        return std::nullopt;
    }
    return std::wstring(text);
}

}  // namespace

TEST_F(RegistryWindows, EveryTypeRoundTripsInBothHives) {
    // The NUL, 0xff and CR LF bytes show that binary data is kept byte for byte and not handled as
    // text.
    const std::string binary("\0\x01\xff\r\n", 5);
    for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
        registry::Key key = create(hive);
        // The top bit is set, so reading it back as a signed 32-bit number would give a different
        // value.
        ASSERT_TRUE(registry::writeDword(key, "Dword", 0xfedcba98u).ok());
        ASSERT_TRUE(registry::writeString(key, "Text", "héllo\\wörld €").ok());
        ASSERT_TRUE(registry::writeBinary(key, "Bytes", binary).ok());
        ASSERT_TRUE(registry::writeBinary(key, "Empty", "").ok());
        // The eight raw bytes are read little-endian, so byte 0x01 is the lowest and 0x88 the
        // highest, giving 0x8807060504030201.
        registry::Value qword{ValueType::Qword, std::string("\x01\x02\x03\x04\x05\x06\x07\x88", 8)};
        registry::Value expand{ValueType::ExpandString, "%SystemRoot%\\x"};
        auto written = registry::writeValues(key, {{"Qword", qword}, {"Expand", expand}});
        ASSERT_TRUE(written.ok()) << written.error();
        registry::closeKey(key);
        // The Key object outlives closeKey, but after closing every read through it fails.
        EXPECT_FALSE(registry::readString(key, "Text").ok()) << "a closed key reads nothing";

        auto reopened = registry::openKey(hive, path_);
        ASSERT_TRUE(reopened.ok()) << reopened.error();
        EXPECT_EQ(registry::readInteger(*reopened, "Dword").valueOr(0), 0xfedcba98u);
        EXPECT_EQ(registry::readInteger(*reopened, "Qword").valueOr(0), 0x8807060504030201u);
        EXPECT_EQ(registry::readString(*reopened, "Text").valueOr(""), "héllo\\wörld €");
        EXPECT_EQ(registry::readString(*reopened, "Expand").valueOr(""), "%SystemRoot%\\x");
        EXPECT_EQ(registry::readValue(*reopened, "Expand")->type, ValueType::ExpandString);
        EXPECT_EQ(registry::readBinary(*reopened, "Bytes").valueOr(""), binary);
        // An empty binary value must read as success with no bytes, not as an error.
        auto empty = registry::readBinary(*reopened, "Empty");
        ASSERT_TRUE(empty.ok()) << empty.error();
        EXPECT_EQ(*empty, "");
    }
    // Other programs see the text as the UTF-16 the API stores.
    EXPECT_EQ(readWithApi(HKEY_CURRENT_USER, path_, L"Text", KEY_WOW64_64KEY),
              std::wstring(L"h\u00e9llo\\w\u00f6rld \u20ac"));
}

// Each typed read accepts only its own types: a string is not an integer, and a DWORD or binary
// value is not a string.
TEST_F(RegistryWindows, TypedReadsAccessAndMissingThingsFail) {
    registry::Key key = create(Hive::CurrentUser);
    ASSERT_TRUE(registry::writeDword(key, "Number", 7).ok());
    ASSERT_TRUE(registry::writeString(key, "Text", "7").ok());
    ASSERT_TRUE(registry::writeBinary(key, "Bytes", "7").ok());
    EXPECT_FALSE(registry::readInteger(key, "Text").ok());
    EXPECT_FALSE(registry::readString(key, "Number").ok());
    EXPECT_FALSE(registry::readString(key, "Bytes").ok());
    EXPECT_FALSE(registry::readBinary(key, "Text").ok());
    EXPECT_EQ(registry::readString(key, "Missing").error(), "registry value not found");
    EXPECT_EQ(registry::openKey(Hive::CurrentUser, path_ + "\\Absent").error(),
              "registry key not found");
    EXPECT_FALSE(registry::createKey(Hive::CurrentUser, "").ok()) << "would open the hive itself";
    // A path with an embedded NUL is refused, since the widened path would otherwise end at the
    // NUL and open "a".
    EXPECT_FALSE(registry::openKey(Hive::CurrentUser, std::string("a\0b", 3)).ok());

    // Without an Access argument openKey opens for reading only, so the write below must fail.
    auto readOnly = registry::openKey(Hive::CurrentUser, path_);
    ASSERT_TRUE(readOnly.ok());
    EXPECT_FALSE(registry::writeString(*readOnly, "Text", "changed").ok());
    auto writable = registry::openKey(Hive::CurrentUser, path_, registry::Access::Write);
    ASSERT_TRUE(writable.ok());
    EXPECT_TRUE(registry::writeString(*writable, "Text", "8").ok());
    EXPECT_EQ(registry::readString(*writable, "Text").valueOr(""), "8");

    // A value that does not fit its type fails the whole write before any is made.
    EXPECT_FALSE(registry::writeValues(
                     key, {{"New", registry::stringValue("x")}, {"Bad", {ValueType::Dword, "123"}}})
                     .ok());
    // "New" comes before the bad value in the list, yet it was never written.
    EXPECT_FALSE(registry::readString(key, "New").ok());
}

// Writing "THEME" replaces "Theme", and the key opened through the lowercased path finds the value
// under any case.
TEST_F(RegistryWindows, NamesIgnoreCase) {
    registry::Key key = create(Hive::CurrentUser);
    ASSERT_TRUE(registry::writeString(key, "Theme", "dark").ok());
    ASSERT_TRUE(registry::writeString(key, "THEME", "light").ok());
    auto upper = registry::openKey(Hive::CurrentUser, support::toLowerAscii(path_));
    ASSERT_TRUE(upper.ok()) << upper.error();
    EXPECT_EQ(registry::readString(*upper, "tHeMe").valueOr(""), "light");
}

TEST_F(RegistryWindows, UninstallKeyIsWhereA32BitGameLooks) {
    // The session start writes below WOW6432Node; a 32-bit program reading its
    // own view of the uninstall key finds the values there.
    const std::string id = "halvora-test-" + support::randomHex(4).valueOr("0");
    const std::string path = handlers::uninstallKeyPath(id);
    // The cleanup in TearDown now removes the uninstall key.
    path_ = path;  // removed at the end
    EXPECT_FALSE(handlers::setRegistryValue(path, "SessionId", "s").ok()) << "never creates keys";
    ASSERT_TRUE(handlers::createRegistryKey(path).ok());
    ASSERT_TRUE(handlers::setRegistryValue(path, "SessionId", "session-1").ok());
    EXPECT_EQ(handlers::getRegistryValue(path, "SessionId").valueOr(""), "session-1");
    // This is the path a 32-bit program names; the registry redirects it into the 32-bit view.
    std::string ownView =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + id + "}_is1";
    EXPECT_EQ(readWithApi(HKEY_LOCAL_MACHINE, ownView, L"SessionId", KEY_WOW64_32KEY),
              std::wstring(L"session-1"));
    // The 64-bit view holds no such value, so the write went to the 32-bit view only.
    EXPECT_EQ(readWithApi(HKEY_LOCAL_MACHINE, ownView, L"SessionId", KEY_WOW64_64KEY),
              std::nullopt);
}

// The session start asks for no more than it does with the uninstall key:
// setting values and creating subkeys. A key whose access list grants only
// that (and refuses full access) still takes the launch's values.
TEST_F(RegistryWindows, UninstallKeyNeedsOnlyTheRightsToSetValues) {
    const std::string path =
        handlers::uninstallKeyPath("halvora-test-" + support::randomHex(4).valueOr("0"));
    path_ = path;  // removed at the end
    ASSERT_TRUE(handlers::createRegistryKey(path).ok());
    std::wstring wide = support::os::widen(path);
    // Everyone: query and set values, create subkeys, read and change the list.
    auto grant = [&](const wchar_t* sddl) {
        // The key is opened with WRITE_DAC alone, which is enough to replace its access list.
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide.c_str(), 0, WRITE_DAC, &key),
                  ERROR_SUCCESS);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                         &descriptor, nullptr));
        EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
        // ConvertStringSecurityDescriptorToSecurityDescriptorW allocates the descriptor with
        // LocalAlloc, so it is freed with LocalFree.
        LocalFree(descriptor);
        RegCloseKey(key);
    };
    // The P flag protects the list from inherited entries, so Everyone gets only the rights given
    // here.
    grant(L"D:P(A;;0x60007;;;WD)");
    HKEY full = nullptr;
    // Full access is refused, which proves the narrowed list is in force before the handlers run.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide.c_str(), 0, KEY_ALL_ACCESS, &full),
              ERROR_ACCESS_DENIED);
    // Creating a key that already exists still succeeds with only these rights.
    EXPECT_TRUE(handlers::createRegistryKey(path).ok());
    EXPECT_TRUE(handlers::setRegistryValue(path, "SessionId", "session-2").ok());
    EXPECT_EQ(handlers::getRegistryValue(path, "SessionId").valueOr(""), "session-2");
    grant(L"D:P(A;;KA;;;WD)");  // so that the key can go
}
