// Helpers of the tests of the shell's windows that need the build's English
// language file: a program folder of the test's own holding it, and English
// as the only language and the current one.
#pragma once

#ifdef _WIN32

#include <filesystem>
#include <string>
#include <system_error>

#include "app.h"
#include "resources.h"

namespace nk::test {

// NUVOK_TEST_TMP/name made anew with the build's lang/en-us/resource.dll in
// it. Its path as the host takes it: "/" separators, ending in "/".
inline std::u16string programFolderWithEnglish(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(NUVOK_TEST_TMP) / name;
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder / "lang" / "en-us");
    fs::copy_file(fs::path(NUVOK_PROGRAM_DIR_FOR_TEST) / "lang" / "en-us" / "resource.dll",
                  folder / "lang" / "en-us" / "resource.dll");
    std::u16string path = folder.u16string() + u"/";
    for (char16_t& c : path) {
        if (c == u'\\') c = u'/';
    }
    return path;
}

// English as the shell has it once chosen: the language table of one record,
// which is also the current language. The menu and dialog templates of the
// record are the test's to fill in.
class EnglishLanguage {
public:
    // Reads the resource file (a path as readResources takes it): 0, or
    // readResources' error, and then nothing is set.
    int32_t load(const char16_t* path) {
        NKMOD_RESTABLE* resources = nullptr;
        const int32_t result = readResources(path, &resources);
        if (result != 0) return result;
        record = LanguageRecord{};
        record.resources = resources;
        record.code = u"en-us";
        record.displayName = u"English";
        languageTable = &record;
        languageCount = 1;
        languageStrings = &record;
        return 0;
    }

    void unload() {
        languageStrings = nullptr;
        languageTable = nullptr;
        languageCount = 0;
        if (record.resources) freeResources(record.resources);
        record.resources = nullptr;
    }

    NKMOD_RESTABLE* resources() const { return record.resources; }

    LanguageRecord record{};
};

}  // namespace nk::test

#endif  // _WIN32
