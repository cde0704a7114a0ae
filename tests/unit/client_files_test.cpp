/*
 * Unit checks for the client file helpers: speed and disk-space texts, which files skip hashing,
 * manifest decoding, and keeping manifest names inside the game folder. They also cover the
 * download addresses built from those names, file verification, and the DigestAhead reader that
 * hashes files ahead of use on worker threads. Each case table puts inputs beside the exact output
 * expected, and each failure message carries the input.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "app/client_files/client_files.hpp"
#include "app/client_files/digest_ahead.hpp"
#include "net/url.hpp"
#include "support/hash.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

using testing_support::TempDir;
using testing_support::writeFile;

TEST(ClientFiles, FormatSpeedPicksTheUnitBeforeRounding) {
    struct Case {
        double rate;
        const char* text;
    } cases[] = {{0, "0.00 B/s"},        {512.25, "512.25 B/s"},       {1023.999, "1024.00 B/s"},
                 {1024, "1.00 KB/s"},    {1536, "1.50 KB/s"},          {1048575, "1024.00 KB/s"},
                 {1048576, "1.00 MB/s"}, {5.5 * 1048576, "5.50 MB/s"}, {3e12, "2861022.95 MB/s"}};
    // The unit is chosen from the raw rate, then the value is printed with two decimals. So
    // 1023.999 stays in B/s and reads 1024.00 B/s. MB/s is the largest unit, so 3e12 becomes 3e12
    // / 1048576 ≈ 2861022.95 MB/s.
    for (const Case& c : cases) EXPECT_EQ(app::client_files::formatSpeed(c.rate), c.text) << c.rate;

    // The window toolkit sets the locale from the environment; the text keeps its ".".
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        EXPECT_EQ(app::client_files::formatSpeed(1536), "1.50 KB/s");
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(ClientFiles, TheSpaceRefusalShowsSizesInUnitsOf1024) {
    struct Case {
        uint64_t needed, free;
        const char* text;
    } cases[] = {
        {3435973837, 1181116006, "Not enough disk space: 3.2 GB needed, 1.1 GB free"},
        {1048576, 0, "Not enough disk space: 1.0 MB needed, 0 B free"},
        {1023, 1024, "Not enough disk space: 1023 B needed, 1.0 KB free"},
        {uint64_t{5} << 50, 1048575, "Not enough disk space: 5120.0 TB needed, 1024.0 KB free"},
    };
    // Bytes are whole numbers; larger units get one decimal. For example, 3435973837 / 1024³ ≈ 3.2
    // GB. TB is the largest unit, so 5 × 2^50 bytes is 5120.0 TB. 1048575 bytes is 1024.0 KB
    // because the unit is chosen before rounding.
    for (const Case& c : cases)
        EXPECT_EQ(app::client_files::notEnoughSpaceText(c.needed, c.free), c.text);
}

TEST(ClientFiles, ShouldIgnoreHashOnlyForEmptyHashesAndPages) {
    struct Case {
        const char* path;
        const char* hash;
        bool ignored;
    } cases[] = {{"/g/a.dat", "", true},        {"/g/index.html", "abc", true},
                 {"/g/Index.HTM", "abc", true}, {"/g/notes.HtMl", "abc", true},
                 {"/g/a.dat", "abc", false},    {"/g/page.html.bak", "abc", false},
                 {"/g/html", "abc", false},     {"/g/dir.html/file", "abc", false},
                 {"/g/.htm", "abc", true},      {"/g/a.xhtml", "abc", false}};
    // A file is skipped when its hash is empty or its last path part ends in .html or .htm in any
    // letter case. An extension earlier in the path, a name that is just html, or .xhtml does not
    // count; a bare .htm does.
    for (const Case& c : cases) {
        EXPECT_EQ(app::client_files::shouldIgnoreHash(c.path, c.hash), c.ignored)
            << c.path << " " << c.hash;
    }
}

TEST(ClientFiles, DecodeManifestMatchesMemberNamesWithoutCase) {
    // Member names match in any letter case, and unknown members are ignored. A null entry decodes
    // to an empty one, a null Hash reads as empty, and a missing Bytes stays unset.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so Bytes must be read as
    // an integer.
    auto entries = app::client_files::decodeManifest(
        R"([{"Name":"a.dat","Bytes":10,"Hash":"AB"},{"name":"b/c.dat","BYTES":9007199254740993,)"
        R"("hash":"cd","Extra":[1]},null,{"nAmE":"d","Hash":null}])");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 4u);
    EXPECT_EQ((*entries)[0].Name, "a.dat");
    EXPECT_EQ((*entries)[0].Bytes, 10);
    EXPECT_EQ((*entries)[0].Hash, "AB");
    EXPECT_EQ((*entries)[1].Name, "b/c.dat");
    EXPECT_EQ((*entries)[1].Bytes, 9007199254740993);
    EXPECT_EQ((*entries)[1].Hash, "cd");
    EXPECT_EQ((*entries)[2].Name, "");
    EXPECT_EQ((*entries)[3].Name, "d");
    EXPECT_EQ((*entries)[3].Hash, "");
    EXPECT_FALSE((*entries)[3].Bytes.has_value()) << "no size listed";

    // An empty list, with or without whitespace, and null are both valid manifests with no
    // entries.
    for (const char* empty : {"null", "[]", " [ ] "}) {
        auto none = app::client_files::decodeManifest(empty);
        ASSERT_TRUE(none.has_value()) << empty;
        EXPECT_TRUE(none->empty()) << empty;
    }
    // Rejected: anything that is not a list of objects, members of the wrong type, and fractional,
    // negative or out-of-range sizes. 9223372036854775808 is one past the largest signed 64-bit
    // value. Truncated JSON is rejected too.
    for (const char* bad :
         {"", "not json", "{}", "\"a\"", "42", "[1]", "[\"a.dat\"]", R"([{"Name":5}])",
          R"([{"Bytes":"10"}])", R"([{"Bytes":1.5}])", R"([{"Bytes":9223372036854775808}])",
          R"([{"Hash":true}])", "[{\"Name\":\"a\"}", R"([{"Bytes":-1}])",
          // Sizes that add up beyond 64 bits: no such files can be fetched.
          R"([{"Bytes":9223372036854775807},{"Bytes":9223372036854775807},{"Bytes":1}])"}) {
        EXPECT_FALSE(app::client_files::decodeManifest(bad).has_value()) << bad;
    }
}

TEST(ClientFiles, NamesResolveInsideTheGameFolderOnly) {
    struct Case {
        const char* name;
        const char* path;  // nullptr: outside
    } cases[] = {{"a.dat", "/g/client/a.dat"},
                 {"/a.dat", "/g/client/a.dat"},
                 {"//a.dat", "/g/client/a.dat"},
                 {"x/./y//z.dat", "/g/client/x/y/z.dat"},
                 {"caf\xc3\xa9/\xe5\x85\xa8.dat", "/g/client/caf\xc3\xa9/\xe5\x85\xa8.dat"},
                 {"x/../a.dat", "/g/client/a.dat"},
                 {"x/", "/g/client/x"},
                 {"x/..", "/g/client"},
                 {"../client/a.dat", "/g/client/a.dat"},
                 {"..", nullptr},
                 {"../a.dat", nullptr},
                 {"/../../etc/passwd", nullptr},
                 {"x/../../clientele/a", nullptr}};
    // Names are relative to the game folder even with leading slashes, and . and .. are folded
    // before the check, so x/../a.dat lands inside while climbing above the folder fails. Whole
    // path parts are compared: ../client/a.dat comes back in and is accepted, but clientele is a
    // different folder, not a prefix match.
    for (const Case& c : cases) {
        auto path = app::client_files::resolveInGameFolder("/g/client/", c.name);
        if (c.path == nullptr) {
            EXPECT_FALSE(path.has_value()) << c.name << " -> " << path.value_or("");
        } else {
            // Written with the system's own separator.
            EXPECT_EQ(path.value_or("(outside)"),
                      support::utf8Text(support::utf8Path(c.path).make_preferred()))
                << c.name;
        }
    }
    // A name with an embedded NUL byte is refused rather than cut short at the NUL.
    EXPECT_FALSE(
        app::client_files::resolveInGameFolder("/g/client", std::string("a\0b", 3)).has_value());
    // A relative game folder stays relative, and a leading slash in the name does not make the
    // result absolute.
    EXPECT_EQ(app::client_files::resolveInGameFolder("client", "/a/b").value_or(""),
              support::utf8Text(support::utf8Path("client/a/b").make_preferred()));
    EXPECT_FALSE(app::client_files::resolveInGameFolder("client", "../x").has_value());
}

TEST(ClientFiles, ClientFileAddressesAreCleanedAndEscaped) {
    struct Case {
        const char* base;
        const char* name;
        const char* url;
    } cases[] = {
        {"http://127.0.0.1:8080", "/x/y.dat", "http://127.0.0.1:8080/downloads/client/x/y.dat"},
        {"http://h/", "a b.dat", "http://h/downloads/client/a%20b.dat"},
        {"http://h/api/", "x//./y/../z", "http://h/api/downloads/client/x/z"},
        {"http://h/my%20api", "a", "http://h/my%20api/downloads/client/a"},
        {"https://h", "q?#%.dat", "https://h/downloads/client/q%3f%23%25.dat"},
        {"http://h", "caf\xc3\xa9 (1).dat", "http://h/downloads/client/caf%c3%a9%20%281%29.dat"},
        {"http://h", "dir/", "http://h/downloads/client/dir"},
        {"http://h", "../../x", "http://h/x"},
    };
    for (const Case& c : cases) {
        config::Config config;
        config.BaseURL = c.base;
        auto url = app::client_files::clientFileURL(config, c.name);
        ASSERT_TRUE(url.ok()) << c.base << " " << c.name << ": " << url.error();
        EXPECT_EQ(*url, c.url);
    }
    // These go straight to joinURLPath: empty text, text that is not a URL, text without a scheme,
    // and an unclosed IPv6 bracket. Each is refused with a non-empty message.
    for (const char* bad : {"", "not a url", "127.0.0.1:8080", "http://[::1"}) {
        auto url = net::joinURLPath(bad, "/downloads/client/a");
        EXPECT_FALSE(url.ok()) << bad;
        EXPECT_FALSE(url.error().empty());
    }
}

TEST(ClientFiles, VerifyFileJudgesExistenceDirectoriesAndHashes) {
    TempDir dir;
    writeFile(dir.file("a.dat"), "hello");
    writeFile(dir.file("page.HTML"), "anything");
    std::filesystem::create_directory(dir.file("sub"));
    const std::string digest = support::md5Hex("hello");
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // verifyFile is true for a matching MD5 in either letter case, for an empty hash on an
    // existing file, and for pages and directories whatever the hash. A missing path, or one below
    // a regular file, is false even with an empty hash.
    EXPECT_TRUE(app::client_files::verifyFile(dir.file("a.dat"), digest));
    EXPECT_TRUE(app::client_files::verifyFile(dir.file("a.dat"), upper));
    EXPECT_FALSE(app::client_files::verifyFile(dir.file("a.dat"), support::md5Hex("other")));
    EXPECT_TRUE(app::client_files::verifyFile(dir.file("a.dat"), ""));
    EXPECT_TRUE(app::client_files::verifyFile(dir.file("page.HTML"), digest));
    EXPECT_TRUE(app::client_files::verifyFile(dir.file("sub"), digest));
    EXPECT_FALSE(app::client_files::verifyFile(dir.file("missing.dat"), ""));
    EXPECT_FALSE(app::client_files::verifyFile(dir.file("a.dat/below"), digest));

    // A file that cannot be read counts as changed.
    bool asked = false;
    using app::client_files::FileCheck;
    // checkFileWith takes the digest from the given function. A result that opened the file but
    // carries an error means Replace.
    EXPECT_EQ(app::client_files::checkFileWith(
                  dir.file("a.dat"), digest,
                  [&] {
                      asked = true;
                      return app::client_files::FileDigest{true, "", "read failed"};
                  }),
              FileCheck::Replace);
    EXPECT_TRUE(asked);
    // Only what is there needs to go before its download.
    auto unread = [] { return app::client_files::FileDigest{}; };
    // A missing path, including one below a regular file, reports Missing. unread returns an empty
    // FileDigest, so this outcome does not come from a digest.
    EXPECT_EQ(app::client_files::checkFileWith(dir.file("missing.dat"), digest, unread),
              FileCheck::Missing);
    EXPECT_EQ(app::client_files::checkFileWith(dir.file("a.dat/below"), digest, unread),
              FileCheck::Missing);
    // md5File reports opened as false for a missing file, and gives an error for a directory.
    EXPECT_EQ(app::client_files::md5File(dir.file("missing.dat")).opened, false);
    EXPECT_FALSE(app::client_files::md5File(dir.file("sub")).error.empty());
}

TEST(ClientFiles, DigestsAheadMatchTheFilesWhateverTheThreads) {
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    // Entries 4, 9, 14 and so on are left empty and skipped. Sizes grow by 7919 bytes per entry,
    // so entry 0 is an empty file. The final missing path is taken too and must give an empty
    // digest.
    for (int i = 0; i < 40; ++i) {
        std::string content(static_cast<size_t>(i) * 7919, static_cast<char>('a' + i % 26));
        if (i % 5 == 4) {
            paths.emplace_back();  // needs no digest
            expected.emplace_back();
            continue;
        }
        std::string path = dir.file(std::to_string(i));
        writeFile(path, content);
        paths.push_back(path);
        expected.push_back(support::md5Hex(content));
    }
    paths.push_back(dir.file("missing"));
    expected.emplace_back();

    // Every worker count from zero to four must give the same digests, taken in index order.
    for (unsigned workers : {0u, 1u, 2u, 4u}) {
        app::client_files::DigestAhead ahead(paths, workers);
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].empty()) continue;
            app::client_files::FileDigest digest = ahead.take(i);
            EXPECT_EQ(digest.hex, expected[i]) << "entry " << i << " with " << workers;
        }
    }
    // Stopping early leaves no thread behind.
    app::client_files::DigestAhead abandoned(paths, 2);
    // Only entry 0 is taken, leaving 40 entries untaken when abandoned goes out of scope.
    EXPECT_EQ(abandoned.take(0).hex, expected[0]);
}
