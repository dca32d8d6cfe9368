/*
 * Checks the class registration store by writing real files in a private temporary folder, calling
 * the library on them and reading the result back through it or as raw text. The fixture hands
 * each test a path at which nothing exists yet, and Write puts a starting text there when a test
 * needs one. The failure tests look for the path in the error message as well as for the
 * exception. The last test stands apart from the fixture: it changes process-wide environment
 * variables, so it has to put them back at its end.
 */
#include "platform/automation/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/automation/guid.h"

using namespace korvane::automation;
namespace fs = std::filesystem;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs that run at the same time out of
        // each other's folders.
        dir_ = fs::temp_directory_path() / ("korvane-registry-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that died before TearDown may have left a folder of
        // this name.
        fs::remove_all(dir_);
        path_ = dir_ / "sub" / "registry";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Read() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& text) {
        fs::create_directories(path_.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the code under test opens the file. Opening it also drops any earlier content, which
        // lets a test call Write again for a new case.
        std::ofstream(path_) << text;
    }

    static ClassRegistration Sample(const std::string& server) {
        return {*GuidFromString("{15F18C5A-007E-4E24-813A-35B4120AA1C4}"),
                "VESPIN Object",
                "KORVANE.VESPIN",
                server,
                "Apartment",
                *GuidFromString("{4AA4580C-1CA6-4D3C-AAD3-D8EA85B30636}"),
                "KORVANE",
                "1.0"};
    }

    fs::path dir_;
    fs::path path_;
};

}  // namespace

TEST_F(RegistryTest, RegisterFindReplaceAndRemoveKeepOtherEntries) {
    Write(
        "# another library\n[CLSID\\{00000000-0000-0000-0000-00000000000A}]\nInprocServer32=/opt/other.so\n");

    RegisterClass(Sample("/a/libkorvane.so"), path_);
    auto found = FindClassByProgID("korvane.vespin", path_);  // ProgIDs match without regard to case
    ASSERT_TRUE(found);
    EXPECT_EQ(GuidToString(found->clsid), "{15F18C5A-007E-4E24-813A-35B4120AA1C4}");
    EXPECT_EQ(found->serverPath, "/a/libkorvane.so");
    EXPECT_EQ(found->threadingModel, "Apartment");

    // Registering again replaces the entries rather than adding a second set.
    RegisterClass(Sample("/b/libkorvane.so"), path_);
    EXPECT_EQ(FindClassByProgID("KORVANE.VESPIN", path_)->serverPath, "/b/libkorvane.so");
    const RegistryFile file = RegistryFile::Load(path_);
    // One section belongs to the other library and three to the class: its CLSID, ProgID and
    // TypeLib. A second set added by the repeated registration would give more than four.
    EXPECT_EQ(file.SectionCount(), 4u);
    EXPECT_EQ(file.Get("typelib\\{4AA4580C-1CA6-4D3C-AAD3-D8EA85B30636}", "@"), "KORVANE");
    EXPECT_EQ(file.Get("CLSID\\{15F18C5A-007E-4E24-813A-35B4120AA1C4}", "TypeLib"),
              "{4AA4580C-1CA6-4D3C-AAD3-D8EA85B30636}");

    const auto reg = Sample("");
    // Removal goes by the two ids and the ProgID alone, so the empty server path in this sample
    // plays no part.
    UnregisterClass(reg.clsid, reg.progId, reg.typeLib, path_);
    EXPECT_FALSE(FindClassByProgID("KORVANE.VESPIN", path_));
    const RegistryFile after = RegistryFile::Load(path_);
    EXPECT_EQ(after.SectionCount(), 1u);
    EXPECT_EQ(after.Get("CLSID\\{00000000-0000-0000-0000-00000000000A}", "InprocServer32"), "/opt/other.so");
    // The raw text is searched because a leftover outside the looked-up sections would not show in
    // the checks above.
    EXPECT_EQ(Read().find("KORVANE"), std::string::npos);
}

TEST_F(RegistryTest, MissingFileIsEmptyAndBadFilesAreNamed) {
    EXPECT_FALSE(FindClassByProgID("KORVANE.VESPIN", path_));
    UnregisterClass(Sample("").clsid, "KORVANE.VESPIN", Sample("").typeLib, path_);  // nothing to remove
    // Removing from a registry that does not exist must not create an empty one.
    EXPECT_FALSE(fs::exists(path_));

    Write("[ProgID\\KORVANE.VESPIN]\nCLSID={15F18C5A-007E-4E24-813A-35B4120AA1C4}\nthis line is wrong\n");
    try {
        FindClassByProgID("KORVANE.VESPIN", path_);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path_.string() + ", line 3"), std::string::npos) << e.what();
    }

    // A ProgID whose class has no library is not a usable registration.
    Write("[ProgID\\KORVANE.VESPIN]\nCLSID={15F18C5A-007E-4E24-813A-35B4120AA1C4}\n");
    EXPECT_FALSE(FindClassByProgID("KORVANE.VESPIN", path_));

    RegistryFile f;
    // The file holds one entry a line, so a line break within a value would be read back as a
    // separate line.
    EXPECT_THROW(f.Set("CLSID\\x", {{"InprocServer32", "/a\nb"}}), std::invalid_argument);
}

TEST_F(RegistryTest, UnwritablePlaceIsReportedWithThePath) {
    Write("");
    const fs::path blocked = path_ / "registry";  // a folder below a file
    try {
        RegisterClass(Sample("/a/libkorvane.so"), blocked);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write the registration file " + blocked.string()),
                  std::string::npos)
            << e.what();
    }
}

TEST(RegistryPathTest, EnvironmentDecidesThePlace) {
    const char* keep[] = {"KORVANE_REGISTRY", "XDG_CONFIG_HOME", "HOME"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(keep[i]);
        had[i] = v != nullptr;
        // The text is copied because a later setenv or unsetenv may invalidate the pointer from
        // getenv.
        if (v) saved[i] = v;
    }
    setenv("HOME", "/h", 1);
    setenv("XDG_CONFIG_HOME", "/x", 1);
    setenv("KORVANE_REGISTRY", "/r/reg", 1);
    EXPECT_EQ(RegistryPath(), fs::path("/r/reg"));
    // An empty variable counts as unset, so the choice falls through to the next one.
    setenv("KORVANE_REGISTRY", "", 1);
    EXPECT_EQ(RegistryPath(), fs::path("/x/korvane/registry"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryPath(), fs::path("/h/.config/korvane/registry"));
    unsetenv("HOME");
    EXPECT_THROW(RegistryPath(), std::runtime_error);
    for (int i = 0; i < 3; ++i) {
        // An unset variable must not come back as an empty one, which is why had is kept beside
        // the saved text.
        if (had[i])
            setenv(keep[i], saved[i].c_str(), 1);
        else
            unsetenv(keep[i]);
    }
}
