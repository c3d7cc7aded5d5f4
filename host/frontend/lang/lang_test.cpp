// The language files as the program reads them: every built
// lang/<code>/resource.dll of the program folder goes through the host's own
// reader, and its strings, menus and dialogs are checked against what the
// front end and the debugger rely on. In the Windows build the templates are
// also handed to the system's menu and dialog functions.
#ifdef _WIN32
#include <windows.h>
#include <commctrl.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dialogstyles.h"
#include "format.h"
#include "hostservices.h"
#include "loader.h"
#include "platform.h"
#include "resource_ids.h"
#include "resources.h"
#include "sysdesc.h"

namespace fs = std::filesystem;

namespace {

struct Language {
    const char* code;
    const char16_t* name;
};

const Language kLanguages[] = {{"en-us", u"English"}, {"ja", u"日本語"}};

std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit < 0x80) out += static_cast<char>(unit);
        else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit));
            out += buffer;
        }
    }
    return out;
}

fs::path programFolder() { return fs::u8path(NUVOK_PROGRAM_DIR_FOR_TEST); }

fs::path languageFile(const char* code) { return programFolder() / "lang" / code / "resource.dll"; }

// Resource table -----------------------------------------------------------

struct Table {
    NKMOD_RESTABLE* table = nullptr;
    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() {
        if (table) nk::freeResources(table);
    }

    const char16_t* string(uint32_t id) const { return nk::findResourceString(table, NKMOD_RESSTRING(id)); }

    std::vector<uint8_t> data(int32_t type, int32_t id) const {
        int32_t size = 0;
        const void* bytes = nk::resourceData(table, type, id, &size);
        if (!bytes || size <= 0) return {};
        const uint8_t* begin = static_cast<const uint8_t*>(bytes);
        return std::vector<uint8_t>(begin, begin + size);
    }

    // Every string id the file holds.
    std::set<uint16_t> stringIds() const {
        std::set<uint16_t> ids;
        std::vector<const NKMOD_TREENODE*> stack;
        if (table->tree.root) stack.push_back(table->tree.root);
        while (!stack.empty()) {
            const NKMOD_TREENODE* node = stack.back();
            stack.pop_back();
            if ((node->key >> 16) == 6) ids.insert(static_cast<uint16_t>(node->key & 0xFFFF));
            if (node->left) stack.push_back(node->left);
            if (node->right) stack.push_back(node->right);
        }
        return ids;
    }
};

constexpr int32_t kMenu = 4;
constexpr int32_t kDialog = 5;

// The printf conversions of a text --------------------------------------

// The argument letters (see format.h) that the host's formatter reads for a
// text, in order. A conversion that the formatter would print literally
// (unknown, or cut off at the end) makes *literal true: no message text of
// ours should hold one.
std::string formatArguments(const std::u16string& text, bool* literal) {
    std::string letters;
    *literal = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        size_t p = i + 1;
        while (p < text.size() && std::u16string(u"-0+ #").find(text[p]) != std::u16string::npos) ++p;
        if (p < text.size() && text[p] == u'*') {
            letters += 'd';
            ++p;
        } else {
            while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') ++p;
        }
        if (p < text.size() && text[p] == u'.') {
            ++p;
            if (p < text.size() && text[p] == u'*') {
                letters += 'd';
                ++p;
            } else {
                while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') ++p;
            }
        }
        enum { kPlain, kNarrow, kWide64, kSize } length = kPlain;
        const std::u16string rest = text.substr(p);
        if (rest.rfind(u"hh", 0) == 0) length = kNarrow, p += 2;
        else if (rest.rfind(u"h", 0) == 0) length = kNarrow, p += 1;
        else if (rest.rfind(u"ll", 0) == 0) length = kWide64, p += 2;
        else if (rest.rfind(u"l", 0) == 0) p += 1;
        else if (rest.rfind(u"I64", 0) == 0) length = kWide64, p += 3;
        else if (rest.rfind(u"I32", 0) == 0) p += 3;
        else if (rest.rfind(u"z", 0) == 0) length = kSize, p += 1;
        if (p >= text.size()) {
            *literal = true;
            return letters;
        }
        const char16_t c = text[p];
        i = p;
        switch (c) {
        case u'%': break;
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
            letters += length == kWide64 || (length == kSize && sizeof(size_t) == 8) ? 'q' : 'd';
            break;
        case u'c': letters += 'd'; break;
        case u's': letters += length == kNarrow ? 'a' : 's'; break;
        case u'p': letters += 'p'; break;
        case u'f': case u'e': case u'E': case u'g': case u'G': letters += 'f'; break;
        default: *literal = true; break;
        }
    }
    return letters;
}

int32_t formatWith(char16_t* out, size_t capacity, const char16_t* format, const char* signature, ...) {
    va_list args;
    va_start(args, signature);
    const int32_t length = nk::formatChecked(out, capacity, format, signature, args);
    va_end(args);
    return length;
}

const int kPointerTarget = 0;

// Formats with sample arguments of the classes the signature names; check is
// the signature the formatter verifies against, or null to trust the text.
// Lists of up to three arguments may hold every class; the longer ones (a
// cartridge's database record) hold numbers and texts only, which keeps the
// instantiations of this template few.
constexpr size_t kShortList = 3;
constexpr size_t kLongList = 6;

template <size_t kMost, typename... Args>
std::u16string render(const char* rest, const char16_t* format, const char* check, Args... args) {
    if (*rest == 0) {
        char16_t out[1024];
        formatWith(out, sizeof out / sizeof out[0], format, check, args...);
        return out;
    }
    if constexpr (sizeof...(Args) < kMost) {
        switch (*rest) {
        case 'd': return render<kMost>(rest + 1, format, check, args..., -1234);
        case 's': return render<kMost>(rest + 1, format, check, args..., static_cast<const char16_t*>(u"<text>"));
        default: break;
        }
        if constexpr (kMost <= kShortList) {
            switch (*rest) {
            case 'q': return render<kMost>(rest + 1, format, check, args..., static_cast<long long>(123456789012LL));
            case 'f': return render<kMost>(rest + 1, format, check, args..., 2.5);
            case 'a': return render<kMost>(rest + 1, format, check, args..., static_cast<const char*>("<narrow>"));
            case 'p':
                return render<kMost>(rest + 1, format, check, args..., static_cast<const void*>(&kPointerTarget));
            default: break;
            }
        }
    }
    ADD_FAILURE() << "no sample arguments for the signature";
    return {};
}

std::u16string render(const std::string& signature, const char16_t* format, const char* check) {
    if (signature.size() <= kShortList) return render<kShortList>(signature.c_str(), format, check);
    return render<kLongList>(signature.c_str(), format, check);
}

// The argument lists that the callers of each message pass, as the host and
// the modules log them (and the front end formats them). The host's own
// table, when it lists an id, must say the same.
const std::map<uint16_t, std::string> kMessageArguments = {
    {IDS_EXIT_CAPTION, ""},          {IDS_EXIT_QUESTION, ""},         {IDS_ERROR_CAPTION, ""},
    {IDS_WARNING_CAPTION, ""},       {IDS_MSG_LOAD_WARNING, "s"},
    {IDS_MSG_BUILD_STARTED, "s"},    {IDS_MSG_BUILD_FINISHED, "s"},   {IDS_MSG_STATE_INVALID, "s"},
    {IDS_MSG_FILE_WARNING, "s"},     {IDS_MSG_UNKNOWN_DIRECTIVE, "ds"}, {IDS_MSG_NO_MEMORY, ""},
    {IDS_MSG_OPEN_FAILED, "s"},      {IDS_MSG_LOAD_FAILED, "s"},      {IDS_MSG_WRITE_FAILED, "s"},
    {IDS_MSG_BUILD_FAILED, "s"},     {IDS_MSG_NO_SECTION, "s"},       {IDS_MSG_NOT_CREATED, "ds"},
    {IDS_MSG_MALFORMED, "d"},        {IDS_MSG_REFUSED, "d"},          {IDS_MSG_VALUE_REFUSED, "d"},
    {IDS_MSG_UNDEFINED_LABEL, "ds"}, {IDS_MSG_NO_KIND, "ds"},         {IDS_MSG_NO_POINT, "ds"},
    {IDS_MSG_FILE_NOT_READ, "ds"},   {IDS_MSG_LABEL_TWICE, "ds"},     {IDS_MSG_TOO_LARGE, "d"},
    {IDS_MSG_BAD_OPERAND, "d"},      {IDS_MSG_WRITTEN_TWICE, "d"},    {IDS_MSG_SAMPLE_REFUSED, "s"},
    {IDS_MSG_NO_TRANSLATION, "s"},   {IDS_MSG_PIN_TAKEN, "ds"},       {IDS_MSG_NO_SUCH_FILE, ""},
    {IDS_MSG_NO_SYSTEM, "ss"},
    {IDS_MSG_ASM_OUTPUT_NOT_WRITTEN, "s"},
    {IDS_MSG_ASM_INCLUDE_NOT_READ, "sds"},
    {IDS_MSG_ASM_TOO_LONG, "sd"},
    {IDS_MSG_ASM_BAD_TEXT, "sd"},
    {IDS_MSG_ASM_RESERVED, "sds"},
    {IDS_MSG_ASM_UNDEFINED, "sds"},
    {IDS_MSG_ASM_RANGE, "sd"},
    {IDS_MSG_ASM_TWICE, "sds"},
    {IDS_MSG_ASM_SYNTAX, "sd"},
    {IDS_MSG_ASM_SECTION, "sd"},
    {IDS_MSG_ASM_COMPLEX, "sd"},
    {IDS_MSG_ASM_NOT_VALUE, "sd"},
    {IDS_MSG_ASM_STILL_OPEN, "sds"},
    {IDS_MSG_ASM_SYNTAX_IN, "sds"},
    {IDS_MSG_ASM_SECTION_SET, "sds"},
};

bool isMessageId(uint16_t id) { return id >= 0x2000 && id <= 0x3FFF; }

// The argument list of a message id: the host's table first, else ours.
std::optional<std::string> messageArguments(uint16_t id) {
    if (const char* registered = nk::messageSignature(id)) return std::string(registered);
    auto found = kMessageArguments.find(id);
    if (found != kMessageArguments.end()) return found->second;
    return std::nullopt;
}

// resource_ids.h ------------------------------------------------------------

// The ids of the header's "#define <prefix>... <number>" lines.
std::map<std::string, uint32_t> headerIds(const std::string& prefix) {
    std::ifstream in(fs::u8path(NUVOK_SOURCE_DIR) / "host" / "frontend" / "resources" / "resource_ids.h");
    EXPECT_TRUE(in) << "resource_ids.h not found";
    std::map<std::string, uint32_t> ids;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string directive, name, value;
        if (!(words >> directive >> name >> value) || directive != "#define" || name.rfind(prefix, 0) != 0) continue;
        size_t used = 0;
        const unsigned long number = std::stoul(value, &used, 0);
        EXPECT_EQ(used, value.size()) << line;
        ids[name] = static_cast<uint32_t>(number);
    }
    return ids;
}

// Templates ---------------------------------------------------------------

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    size_t position() const { return position_; }

    uint16_t word() {
        if (position_ + 2 > bytes_.size()) return fail();
        const uint16_t value = static_cast<uint16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
        position_ += 2;
        return value;
    }
    uint32_t dword() {
        const uint32_t low = word();
        return low | static_cast<uint32_t>(word()) << 16;
    }
    uint8_t byte() {
        if (position_ + 1 > bytes_.size()) return static_cast<uint8_t>(fail());
        return bytes_[position_++];
    }
    std::u16string text() {
        std::u16string out;
        while (ok_) {
            const char16_t unit = word();
            if (unit == 0 || !ok_) break;
            out += unit;
        }
        return out;
    }
    // A name or an ordinal, as in dialog templates; an ordinal reads as
    // "#<number>".
    std::u16string nameOrOrdinal() {
        const size_t start = position_;
        const uint16_t first = word();
        if (first == 0) return {};
        if (first == 0xFFFF) {
            const std::string ordinal = "#" + std::to_string(word());
            return std::u16string(ordinal.begin(), ordinal.end());
        }
        position_ = start;
        return text();
    }
    void alignDword() {
        position_ = (position_ + 3) & ~size_t{3};
        if (position_ > bytes_.size()) fail();
    }
    void skip(size_t count) {
        if (position_ + count > bytes_.size()) fail();
        else position_ += count;
    }
    bool atEnd() const { return position_ == bytes_.size(); }

private:
    uint16_t fail() {
        ok_ = false;
        position_ = bytes_.size();
        return 0;
    }

    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
    bool ok_ = true;
};

constexpr uint16_t kGrayed = 0x01;
constexpr uint16_t kPopup = 0x10;
constexpr uint16_t kEnd = 0x80;

struct MenuItem {
    uint16_t flags = 0;
    uint16_t id = 0;
    std::u16string text;
    std::vector<MenuItem> children;

    bool popup() const { return (flags & kPopup) != 0; }
    bool separator() const { return !popup() && id == 0 && text.empty(); }
    bool grayed() const { return (flags & kGrayed) != 0; }
};

bool readMenuItems(Reader& in, std::vector<MenuItem>& items, int depth) {
    for (;;) {
        MenuItem item;
        item.flags = in.word();
        if (!(item.flags & kPopup)) item.id = in.word();
        item.text = in.text();
        if (!in.ok()) return false;
        if (item.popup() && (depth > 8 || !readMenuItems(in, item.children, depth + 1))) return false;
        const bool last = (item.flags & kEnd) != 0;
        items.push_back(std::move(item));
        if (last) return true;
    }
}

// The top-level items of a standard menu template.
std::optional<std::vector<MenuItem>> parseMenu(const std::vector<uint8_t>& bytes) {
    Reader in(bytes);
    const uint16_t version = in.word();
    const uint16_t offset = in.word();
    if (!in.ok() || version != 0) return std::nullopt;
    in.skip(offset);
    std::vector<MenuItem> items;
    if (!readMenuItems(in, items, 0)) return std::nullopt;
    return items;
}

struct Control {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    int32_t id = 0;
    std::string cls; // lower case; predefined classes by name
    std::u16string text;
};

struct Dialog {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t cx = 0, cy = 0;
    std::u16string caption;
    uint16_t pointSize = 0;
    std::u16string face;
    std::vector<Control> controls;

    const Control* control(int32_t id) const {
        for (const Control& c : controls) {
            if (c.id == id) return &c;
        }
        return nullptr;
    }
};

std::string className(const std::u16string& raw) {
    static const std::map<std::string, std::string> ordinals = {
        {"#128", "button"}, {"#129", "edit"}, {"#130", "static"},
        {"#131", "listbox"}, {"#132", "scrollbar"}, {"#133", "combobox"}};
    std::string name;
    for (char16_t unit : raw) name += static_cast<char>(unit < 0x80 ? std::tolower(unit) : '?');
    auto found = ordinals.find(name);
    return found != ordinals.end() ? found->second : name;
}

// An extended dialog template (the only kind the language files hold).
std::optional<Dialog> parseDialog(const std::vector<uint8_t>& bytes) {
    Reader in(bytes);
    Dialog dialog;
    if (in.word() != 1 || in.word() != 0xFFFF) return std::nullopt;
    in.dword(); // help id
    dialog.exStyle = in.dword();
    dialog.style = in.dword();
    const uint16_t count = in.word();
    in.word();
    in.word();
    dialog.cx = static_cast<int16_t>(in.word());
    dialog.cy = static_cast<int16_t>(in.word());
    in.nameOrOrdinal(); // menu
    in.nameOrOrdinal(); // class
    dialog.caption = in.text();
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = in.word();
        in.word();
        in.byte();
        in.byte();
        dialog.face = in.text();
    }
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        in.alignDword();
        Control c;
        in.dword(); // help id
        c.exStyle = in.dword();
        c.style = in.dword();
        c.x = static_cast<int16_t>(in.word());
        c.y = static_cast<int16_t>(in.word());
        c.cx = static_cast<int16_t>(in.word());
        c.cy = static_cast<int16_t>(in.word());
        c.id = static_cast<int32_t>(in.dword());
        c.cls = className(in.nameOrOrdinal());
        c.text = in.nameOrOrdinal();
        in.skip(in.word());
        dialog.controls.push_back(std::move(c));
    }
    if (!in.ok()) return std::nullopt;
    return dialog;
}

// The fixture: one language file read by the host's reader ----------------

class LanguageFile : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        const fs::path path = languageFile(GetParam().code);
        ASSERT_TRUE(fs::exists(path)) << path.string();
        ASSERT_EQ(nk::readResources(path.u16string().c_str(), &file_.table), 0) << path.string();
    }

    std::vector<MenuItem> menu(int id) {
        const auto parsed = parseMenu(file_.data(kMenu, id));
        EXPECT_TRUE(parsed) << "menu " << id;
        return parsed ? *parsed : std::vector<MenuItem>{};
    }

    Dialog dialog(int id) {
        const auto parsed = parseDialog(file_.data(kDialog, id));
        EXPECT_TRUE(parsed) << "dialog " << id;
        return parsed ? *parsed : Dialog{};
    }

    Table file_;
};

std::string languageName(const ::testing::TestParamInfo<Language>& info) {
    std::string name = info.param.code;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

const int kMenus[] = {IDR_MENU_PLAYER, IDR_MENU_DEBUGGER, IDR_MENU_DISASM,
                      IDR_MENU_SOURCE, IDR_MENU_LOG,      IDR_MENU_VARIABLE};
const int kDialogs[] = {IDD_SETUP,       IDD_SETUP_SYSTEM, IDD_SETUP_FILES,  IDD_SETUP_DISPLAY,
                        IDD_SETUP_MODE,  IDD_SETUP_ABOUT,  IDD_SAVE,         IDD_GOTO_ADDRESS,
                        IDD_GOTO_LINE};

TEST_P(LanguageFile, NamesItselfAndItsLanguage) {
    ASSERT_NE(file_.string(IDS_RESOURCE_SIGNATURE), nullptr);
    EXPECT_EQ(std::u16string(file_.string(IDS_RESOURCE_SIGNATURE)), u"nuvok resource");
    const std::string code = GetParam().code;
    ASSERT_NE(file_.string(IDS_LANGUAGE_CODE), nullptr);
    EXPECT_EQ(std::u16string(file_.string(IDS_LANGUAGE_CODE)), std::u16string(code.begin(), code.end()));
    ASSERT_NE(file_.string(IDS_LANGUAGE_NAME), nullptr);
    EXPECT_EQ(std::u16string(file_.string(IDS_LANGUAGE_NAME)), GetParam().name);
}

// The front end accepts a language file only with all of these.
TEST_P(LanguageFile, HoldsEveryTemplateTheProgramRequires) {
    for (int id : kMenus) EXPECT_FALSE(file_.data(kMenu, id).empty()) << "menu " << id;
    for (int id : kDialogs) EXPECT_FALSE(file_.data(kDialog, id).empty()) << "dialog " << id;
    for (const auto& [name, id] : headerIds("IDR_MENU_")) {
        EXPECT_FALSE(file_.data(kMenu, static_cast<int32_t>(id)).empty()) << name;
    }
    for (const auto& [name, id] : headerIds("IDD_")) {
        EXPECT_FALSE(file_.data(kDialog, static_cast<int32_t>(id)).empty()) << name;
    }
}

TEST_P(LanguageFile, HoldsEveryStringOfTheIdHeader) {
    const auto ids = headerIds("IDS_");
    // The header was read: its first and last strings are there.
    ASSERT_EQ(ids.count("IDS_RESOURCE_SIGNATURE"), 1u);
    EXPECT_EQ(ids.at("IDS_RESOURCE_SIGNATURE"), 16384u);
    ASSERT_EQ(ids.count("IDS_PORTKIND_DEVICE"), 1u);
    for (const auto& [name, id] : ids) {
        const char16_t* text = file_.string(id);
        EXPECT_TRUE(text && text[0]) << name << " (" << id << ")";
    }
}

// Every message text reads exactly the arguments that its callers pass, so
// the formatter never prints a conversion literally or skips an argument.
TEST_P(LanguageFile, MessageFormatsMatchTheirArguments) {
    std::set<uint16_t> required;
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        if (nk::messageSignature(id)) required.insert(static_cast<uint16_t>(id));
    }
    for (const auto& [id, arguments] : kMessageArguments) {
        required.insert(id);
        if (const char* registered = nk::messageSignature(id)) {
            EXPECT_EQ(std::string(registered), arguments) << "the host's table and the callers disagree on " << id;
        }
    }
    for (uint16_t id : required) EXPECT_NE(file_.string(id), nullptr) << "message " << id << " has no text";

    for (uint16_t id : file_.stringIds()) {
        SCOPED_TRACE(testing::Message() << "string " << id);
        const std::u16string text = file_.string(id);
        bool literal = false;
        const std::string letters = formatArguments(text, &literal);
        EXPECT_FALSE(literal) << narrow(text);
        if (!isMessageId(id)) {
            EXPECT_EQ(letters, "") << "a caption or name with a conversion: " << narrow(text);
            continue;
        }
        const auto expected = messageArguments(id);
        if (!expected) {
            ADD_FAILURE() << "a message whose arguments nobody lists: " << narrow(text);
            continue;
        }
        if (letters != *expected) {
            ADD_FAILURE() << "reads \"" << letters << "\", callers pass \"" << *expected << "\": " << narrow(text);
            continue;
        }
        // The formatter agrees: checked against the signature it converts
        // exactly as a trusted format would.
        const std::u16string checked = render(*expected, text.c_str(), expected->c_str());
        const std::u16string trusted = render(*expected, text.c_str(), nullptr);
        EXPECT_EQ(checked, trusted) << narrow(checked);
        if (expected->find('s') != std::string::npos) {
            EXPECT_NE(checked.find(u"<text>"), std::u16string::npos) << narrow(checked);
        }
    }
}

// Menus ---------------------------------------------------------------------

struct Place {
    int submenu = -1;
    int position = -1;
    const MenuItem* item = nullptr;
};

// Where the program finds an item by id: in the first top-level submenu that
// holds it directly.
Place find(const std::vector<MenuItem>& menu, uint16_t id) {
    for (size_t s = 0; s < menu.size(); ++s) {
        for (size_t p = 0; p < menu[s].children.size(); ++p) {
            const MenuItem& item = menu[s].children[p];
            if (!item.popup() && item.id == id) return {static_cast<int>(s), static_cast<int>(p), &item};
        }
    }
    return {};
}

bool containsAnywhere(const std::vector<MenuItem>& items, uint16_t id) {
    for (const MenuItem& item : items) {
        if ((!item.popup() && item.id == id) || containsAnywhere(item.children, id)) return true;
    }
    return false;
}

// Deletes an anchor as the program does: the item before it goes too when it
// is a separator (or the item now at position 0 when the anchor was first).
void removeAnchor(std::vector<MenuItem>& menu, uint16_t id) {
    const Place place = find(menu, id);
    if (!place.item) return;
    auto& items = menu[place.submenu].children;
    items.erase(items.begin() + place.position);
    const int before = place.position > 0 ? place.position - 1 : 0;
    if (before < static_cast<int>(items.size()) && items[before].separator()) items.erase(items.begin() + before);
}

void expectTidySubmenus(const std::vector<MenuItem>& menu, const char* situation) {
    for (size_t s = 0; s < menu.size(); ++s) {
        const auto& items = menu[s].children;
        SCOPED_TRACE(testing::Message() << situation << ", submenu " << s);
        ASSERT_FALSE(items.empty());
        EXPECT_FALSE(items.front().separator());
        EXPECT_FALSE(items.back().separator());
        for (size_t p = 1; p < items.size(); ++p) {
            EXPECT_FALSE(items[p - 1].separator() && items[p].separator()) << "two separators at " << p;
        }
    }
}

void expectPopupOf(const MenuItem& item, std::vector<uint16_t> ids) {
    ASSERT_TRUE(item.popup());
    EXPECT_TRUE(item.grayed()) << "enabled only once a system is loaded";
    std::vector<uint16_t> found;
    for (const MenuItem& child : item.children) found.push_back(child.id);
    EXPECT_EQ(found, ids);
}

void expectMainMenuLayout(const std::vector<MenuItem>& menu, bool player) {
    ASSERT_GE(menu.size(), 3u);
    for (const MenuItem& top : menu) ASSERT_TRUE(top.popup());

    // Items the program finds by id, directly in a top-level submenu.
    std::vector<uint16_t> direct = {IDM_FILEMENU, IDM_SETUPMENU, IDM_DEBUGMENU, IDM_REOPEN, IDM_RECENT,
                                    IDM_EXIT,     IDM_RESET,     IDM_COLDRESET, IDM_WINDOWS, IDM_SETUP,
                                    IDM_LANGUAGE, IDM_SYNC};
    if (player) {
        direct.insert(direct.end(), {IDM_FULLSCREEN, IDM_PAUSE});
    } else {
        direct.insert(direct.end(), {IDM_EDITMENU, IDM_SAVE, IDM_GOTO, IDM_REFRESH, IDM_RUN, IDM_BREAK, IDM_STEPIN,
                                     IDM_STEPOVER, IDM_BREAKPOINT, IDM_MODULES});
    }
    for (uint16_t id : direct) EXPECT_NE(find(menu, id).item, nullptr) << "item " << id;
    EXPECT_EQ(find(menu, IDM_FILEMENU).submenu, 0);

    // The program turns these into popups itself; they start grayed where
    // nothing fills them yet.
    for (uint16_t id : {IDM_RECENT, IDM_WINDOWS}) {
        const MenuItem* item = find(menu, id).item;
        ASSERT_NE(item, nullptr) << id;
        EXPECT_TRUE(item->grayed()) << id;
    }

    // The view submenu follows the edit menu when there is an edit anchor.
    const bool hasEdit = containsAnywhere(menu, IDM_EDITMENU);
    EXPECT_EQ(hasEdit, !player);
    const size_t view = hasEdit ? 2 : 1;
    ASSERT_LT(view, menu.size());
    const auto& viewItems = menu[view].children;
    const size_t scale = player ? 2 : 0;
    ASSERT_LT(scale + 1, viewItems.size());
    expectPopupOf(viewItems[scale], {IDM_SCALE50, IDM_SCALE100, IDM_SCALE200, IDM_SCALE300, IDM_SCALE400});
    expectPopupOf(viewItems[scale + 1], {IDM_STRETCH, IDM_SMOOTH, IDM_INTEGERSCALE});

    if (player) {
        const Place fullScreen = find(menu, IDM_FULLSCREEN);
        ASSERT_NE(fullScreen.item, nullptr);
        EXPECT_EQ(fullScreen.submenu, 1);
        EXPECT_TRUE(fullScreen.item->grayed());
        EXPECT_EQ(find(menu, IDM_PAUSE).submenu, 2);
        EXPECT_EQ(find(menu, IDM_WINDOWS).submenu, static_cast<int>(menu.size()) - 2);
    }

    // With every module menu, and with none: no stray separators either way.
    expectTidySubmenus(menu, "all anchors kept");
    std::vector<MenuItem> bare = menu;
    for (uint16_t id : {IDM_FILEMENU, IDM_EDITMENU, IDM_SETUPMENU, IDM_DEBUGMENU, IDM_REOPEN}) removeAnchor(bare, id);
    expectTidySubmenus(bare, "every anchor removed");
}

TEST_P(LanguageFile, PlayerMenuHasItsItemsWhereTheProgramLooks) {
    expectMainMenuLayout(menu(IDR_MENU_PLAYER), true);
}

TEST_P(LanguageFile, DebuggerMenuHasItsItemsWhereTheProgramLooks) {
    expectMainMenuLayout(menu(IDR_MENU_DEBUGGER), false);
}

TEST_P(LanguageFile, ContextMenusShowTheirCommandInTheFirstSubmenu) {
    struct Case {
        int menu;
        uint16_t command;
        bool grayed;
    };
    const Case cases[] = {{IDR_MENU_DISASM, IDM_GOTOSOURCE, true},
                          {IDR_MENU_SOURCE, IDM_GOTODISASM, true},
                          {IDR_MENU_LOG, IDM_CLEARLOG, false},
                          {IDR_MENU_VARIABLE, IDM_HEXDISPLAY, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        const auto items = menu(c.menu);
        ASSERT_FALSE(items.empty());
        ASSERT_TRUE(items[0].popup());
        const Place place = find(items, c.command);
        ASSERT_NE(place.item, nullptr);
        EXPECT_EQ(place.submenu, 0);
        EXPECT_EQ(place.item->grayed(), c.grayed);
    }
}

// Dialogs -------------------------------------------------------------------

struct Expect {
    int32_t id;
    const char* cls;
    uint32_t required;
    uint32_t forbidden;
};

void expectControls(const Dialog& dialog, std::initializer_list<Expect> expected) {
    for (const Expect& e : expected) {
        SCOPED_TRACE(testing::Message() << "control " << e.id);
        const Control* c = dialog.control(e.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->cls, e.cls);
        EXPECT_EQ(c->style & e.required, e.required);
        EXPECT_EQ(c->style & e.forbidden, 0u);
    }
}

uint32_t buttonType(const Control* c) { return c ? (c->style & 0x0F) : 0xFFFFFFFFu; }

// Rules for every dialog: ids are unique, every list is addressed by index
// (no sorting, combo boxes are drop-down lists), and no control refers to an
// image (the templates are created with the program's own module).
void expectGeneralRules(const Dialog& dialog) {
    std::set<int32_t> ids;
    for (const Control& c : dialog.controls) {
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        if (c.id != IDC_STATIC) {
            EXPECT_TRUE(ids.insert(c.id).second) << "id used twice";
        }
        if (c.cls == "combobox") {
            EXPECT_EQ(c.style & 0x03, static_cast<uint32_t>(CBS_DROPDOWNLIST));
            EXPECT_EQ(c.style & CBS_SORT, 0u);
        }
        if (c.cls == "listbox") {
            EXPECT_EQ(c.style & LBS_SORT, 0u);
        }
        if (c.cls == "static") {
            const uint32_t type = c.style & 0x1F;
            EXPECT_NE(type, 0x03u) << "icon";
            EXPECT_NE(type, 0x0Eu) << "bitmap";
        }
    }
}

constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

TEST_P(LanguageFile, SetupDialogHasItsFrameAndFivePages) {
    const Dialog frame = dialog(IDD_SETUP);
    expectGeneralRules(frame);
    EXPECT_EQ(frame.style & kModal, kModal);
    expectControls(frame, {{IDC_SETUP_PAGELIST, "listbox", LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, LBS_SORT},
                           {IDC_SETUP_PAGEAREA, "static", 0, WS_VISIBLE},
                           {IDOK, "button", 0, 0},
                           {IDCANCEL, "button", 0, 0}});
    EXPECT_EQ(buttonType(frame.control(IDOK)), static_cast<uint32_t>(BS_DEFPUSHBUTTON));
    const Control* area = frame.control(IDC_SETUP_PAGEAREA);
    ASSERT_NE(area, nullptr);

    for (int id : {IDD_SETUP_SYSTEM, IDD_SETUP_FILES, IDD_SETUP_DISPLAY, IDD_SETUP_MODE, IDD_SETUP_ABOUT}) {
        SCOPED_TRACE(testing::Message() << "page " << id);
        const Dialog page = dialog(id);
        expectGeneralRules(page);
        EXPECT_EQ(page.style & (WS_CHILD | DS_CONTROL), static_cast<uint32_t>(WS_CHILD | DS_CONTROL));
        EXPECT_EQ(page.style & (WS_VISIBLE | WS_CAPTION | WS_POPUP), 0u) << "the frame shows one page at a time";
        // Pages measure in the frame's font and must fit its page area.
        EXPECT_EQ(page.face, frame.face);
        EXPECT_EQ(page.pointSize, frame.pointSize);
        EXPECT_LE(page.cx, area->cx);
        EXPECT_LE(page.cy, area->cy);
        for (const Control& c : page.controls) {
            // A combo box's height includes its drop-down list, which may
            // reach beyond the page.
            if (c.cls == "combobox") continue;
            EXPECT_LE(c.x + c.cx, page.cx) << "control " << c.id;
            EXPECT_LE(c.y + c.cy, page.cy) << "control " << c.id;
        }
    }

    const uint32_t list = CBS_DROPDOWNLIST | WS_VSCROLL;
    expectControls(dialog(IDD_SETUP_SYSTEM),
                   {{IDC_SETUP_SYSTEM, "combobox", list, 0},
                    {IDC_SETUP_KEYLIST, "syslistview32",
                     LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, 0}});

    const Dialog files = dialog(IDD_SETUP_FILES);
    for (int slot = 0; slot < 8; ++slot) {
        expectControls(files, {{IDC_SETUP_PATH0 + slot, "edit", ES_AUTOHSCROLL, 0},
                               {IDC_SETUP_SLOTTITLE0 + slot, "static", 0, 0},
                               {IDC_SETUP_BROWSE0 + slot, "button", 0, 0}});
    }

    expectControls(dialog(IDD_SETUP_DISPLAY),
                   {{IDC_SETUP_SCREENMODE, "combobox", list, 0},
                    {IDC_SETUP_SOUNDDEVICE, "combobox", list, 0},
                    {IDC_SETUP_LATENCY, "edit", ES_NUMBER, 0},
                    {IDC_SETUP_LATENCYSPIN, "msctls_updown32",
                     UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0},
                    {IDC_SETUP_SAMPLERATE, "combobox", list, 0},
                    {IDC_SETUP_VOLUME, "msctls_trackbar32", 0, 0}});

    expectControls(dialog(IDD_SETUP_ABOUT), {{IDC_SETUP_VERSION, "static", SS_NOPREFIX, 0}});

    const Dialog mode = dialog(IDD_SETUP_MODE);
    expectControls(mode, {{IDC_SETUP_DEBUGGER, "button", 0, 0},
                          {IDC_SETUP_FONTROLE, "combobox", list, 0},
                          {IDC_SETUP_FONTFACE, "combobox", list, 0},
                          {IDC_SETUP_FONTSIZE, "combobox", list, 0},
                          {IDC_SETUP_FONTPREVIEW, "static", 0, 0}});
    EXPECT_EQ(buttonType(mode.control(IDC_SETUP_DEBUGGER)), static_cast<uint32_t>(BS_AUTOCHECKBOX));
}

TEST_P(LanguageFile, SaveDialogLeavesTheFieldsToTheProgram) {
    const Dialog save = dialog(IDD_SAVE);
    expectGeneralRules(save);
    EXPECT_EQ(save.style & kModal, kModal);
    // The program prints hexadecimal into the fields itself: no up-down may
    // write its position there in decimal.
    const uint32_t noBuddyInt = UDS_SETBUDDYINT;
    expectControls(save, {{IDC_SAVE_LISTSTART, "edit", 0, 0},
                          {IDC_SAVE_LISTSTARTSPIN, "msctls_updown32", 0, noBuddyInt},
                          {IDC_SAVE_LISTEND, "edit", 0, 0},
                          {IDC_SAVE_LISTENDSPIN, "msctls_updown32", 0, noBuddyInt},
                          {IDC_SAVE_LISTING, "button", 0, 0},
                          {IDC_SAVE_SPACE, "combobox", WS_DISABLED, 0},
                          {IDC_SAVE_MEMSTART, "edit", WS_DISABLED, 0},
                          {IDC_SAVE_MEMSTARTSPIN, "msctls_updown32", WS_DISABLED, noBuddyInt},
                          {IDC_SAVE_MEMEND, "edit", WS_DISABLED, 0},
                          {IDC_SAVE_MEMENDSPIN, "msctls_updown32", WS_DISABLED, noBuddyInt},
                          {IDC_SAVE_MEMORY, "button", WS_DISABLED, 0},
                          {IDCANCEL, "button", 0, 0}});
}

TEST_P(LanguageFile, JumpDialogPromptsTakeTheRangeOnce) {
    for (int id : {IDD_GOTO_ADDRESS, IDD_GOTO_LINE}) {
        SCOPED_TRACE(testing::Message() << "dialog " << id);
        const Dialog jump = dialog(id);
        expectGeneralRules(jump);
        EXPECT_EQ(jump.style & kModal, kModal);
        expectControls(jump, {{IDC_JUMP_VALUE, "edit", WS_TABSTOP, 0},
                              {IDC_JUMP_PROMPT, "static", 0, 0},
                              {IDOK, "button", 0, 0},
                              {IDCANCEL, "button", 0, 0}});
        const Control* prompt = jump.control(IDC_JUMP_PROMPT);
        ASSERT_NE(prompt, nullptr);
        bool literal = false;
        EXPECT_EQ(formatArguments(prompt->text, &literal), "s") << narrow(prompt->text);
        EXPECT_FALSE(literal);
        EXPECT_LT(prompt->text.size(), 128u);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageFile, ::testing::ValuesIn(kLanguages), languageName);

// Across languages ------------------------------------------------------------

void expectSameMenus(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].flags, b[i].flags);
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].separator(), b[i].separator());
        expectSameMenus(a[i].children, b[i].children);
    }
}

// A language switch changes texts only: every language holds the same
// strings, the same menus and the same dialog controls.
TEST(LanguageFiles, AllLanguagesHoldTheSameIdsAndStructure) {
    Table first;
    const fs::path firstPath = languageFile(kLanguages[0].code);
    ASSERT_EQ(nk::readResources(firstPath.u16string().c_str(), &first.table), 0);
    for (size_t i = 1; i < sizeof kLanguages / sizeof kLanguages[0]; ++i) {
        SCOPED_TRACE(kLanguages[i].code);
        Table other;
        const fs::path path = languageFile(kLanguages[i].code);
        ASSERT_EQ(nk::readResources(path.u16string().c_str(), &other.table), 0);
        EXPECT_EQ(first.stringIds(), other.stringIds());
        for (int id : kMenus) {
            SCOPED_TRACE(testing::Message() << "menu " << id);
            const auto a = parseMenu(first.data(kMenu, id));
            const auto b = parseMenu(other.data(kMenu, id));
            ASSERT_TRUE(a && b);
            expectSameMenus(*a, *b);
        }
        for (int id : kDialogs) {
            SCOPED_TRACE(testing::Message() << "dialog " << id);
            const auto a = parseDialog(first.data(kDialog, id));
            const auto b = parseDialog(other.data(kDialog, id));
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->style, b->style);
            ASSERT_EQ(a->controls.size(), b->controls.size());
            for (size_t c = 0; c < a->controls.size(); ++c) {
                EXPECT_EQ(a->controls[c].id, b->controls[c].id);
                EXPECT_EQ(a->controls[c].cls, b->controls[c].cls);
                EXPECT_EQ(a->controls[c].style, b->controls[c].style) << "control " << a->controls[c].id;
            }
        }
    }
}

// The host lists both folders as languages, in a program folder that holds
// nothing but the two files.
TEST(LanguageFiles, HostListsEveryLanguage) {
    const fs::path folder = fs::u8path(NUVOK_TEST_TMP) / "program";
    std::error_code error;
    fs::remove_all(folder, error);
    for (const Language& language : kLanguages) {
        fs::create_directories(folder / "lang" / language.code);
        fs::copy_file(languageFile(language.code), folder / "lang" / language.code / "resource.dll");
    }
    char16_t saved[4096];
    ASSERT_GT(nk::getCurrentDirectory(saved, 4096), 0);
    nk::hostResetForTests();
    nk::setProgramFolderForTests(folder.u16string().c_str());
    ASSERT_EQ(nk::buildHostServices(), 0);
    ASSERT_EQ(nk::setCurrentDirectory(folder.u16string().c_str()), 0);

    nk::EntryList<nk::LanguageEntry> list;
    EXPECT_EQ(nk::listLanguages(&list), 0);
    std::map<std::u16string, std::u16string> listed;
    for (nk::LanguageEntry* entry = list.first; entry; entry = entry->next) {
        listed[entry->folderName] = entry->displayName;
        const char16_t* code = nk::findResourceString(entry->resources, NKMOD_RESSTRING(IDS_LANGUAGE_CODE));
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(std::u16string(code), std::u16string(entry->folderName));
    }
    nk::freeLanguages(&list);
    std::map<std::u16string, std::u16string> expected;
    for (const Language& language : kLanguages) {
        const std::string code = language.code;
        expected[std::u16string(code.begin(), code.end())] = language.name;
    }
    EXPECT_EQ(listed, expected);

    nk::hostResetForTests();
    nk::setProgramFolderForTests(nullptr);
    nk::setCurrentDirectory(saved);
    fs::remove_all(folder, error);
}

#ifdef _WIN32
// The system's own menu and dialog code takes every template: the program
// creates its menus and dialogs from these same bytes.
INT_PTR CALLBACK quietDialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

HWND createDialog(const std::vector<uint8_t>& bytes, HWND parent) {
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                      parent, quietDialog, 0);
}

TEST(LanguageFilesOnWindows, SystemCreatesEveryMenuAndDialog) {
    INITCOMMONCONTROLSEX classes{sizeof classes,
                                 ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&classes));
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        Table file;
        const fs::path path = languageFile(language.code);
        ASSERT_EQ(nk::readResources(path.u16string().c_str(), &file.table), 0);
        for (int id : kMenus) {
            SCOPED_TRACE(testing::Message() << "menu " << id);
            const std::vector<uint8_t> bytes = file.data(kMenu, id);
            const auto parsed = parseMenu(bytes);
            ASSERT_TRUE(parsed);
            HMENU menu = LoadMenuIndirectW(bytes.data());
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(GetMenuItemCount(menu), static_cast<int>(parsed->size()));
            DestroyMenu(menu);
        }
        const std::vector<uint8_t> frameBytes = file.data(kDialog, IDD_SETUP);
        HWND frame = createDialog(frameBytes, nullptr);
        ASSERT_NE(frame, nullptr);
        for (int id : kDialogs) {
            SCOPED_TRACE(testing::Message() << "dialog " << id);
            const std::vector<uint8_t> bytes = file.data(kDialog, id);
            const auto parsed = parseDialog(bytes);
            ASSERT_TRUE(parsed);
            const bool page = (parsed->style & WS_CHILD) != 0;
            HWND window = id == IDD_SETUP ? frame : createDialog(bytes, page ? frame : nullptr);
            ASSERT_NE(window, nullptr);
            for (const Control& c : parsed->controls) {
                if (c.id != IDC_STATIC) {
                    EXPECT_NE(GetDlgItem(window, c.id), nullptr) << "control " << c.id;
                }
            }
            if (window != frame) DestroyWindow(window);
        }
        DestroyWindow(frame);
    }
}

// The pixels of a window's menu-bar item as the window shows it.
std::vector<uint32_t> menuItemPixels(HWND window, int item) {
    MENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    RECT frame{};
    if (!GetMenuBarInfo(window, OBJID_MENU, item + 1, &bar) || !GetWindowRect(window, &frame)) return {};
    const int width = bar.rcBar.right - bar.rcBar.left;
    const int height = bar.rcBar.bottom - bar.rcBar.top;
    if (width <= 0 || height <= 0) return {};
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, bar.rcBar.left - frame.left, bar.rcBar.top - frame.top, SRCCOPY);
        GdiFlush();
        std::memcpy(pixels.data(), bits, pixels.size() * 4);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window, source);
    return pixels;
}

// The Japanese menu as the system draws it shows glyphs, not the boxes of a
// font without them (the Wine test runs give their prefix a Japanese font).
// Boxes look alike whatever the character: the first title written with one
// character and then with another must differ.
TEST(LanguageFilesOnWindows, TheJapaneseMenuBarShowsGlyphs) {
    Table file;
    ASSERT_EQ(nk::readResources(languageFile("ja").u16string().c_str(), &file.table), 0);
    const std::vector<uint8_t> bytes = file.data(kMenu, IDR_MENU_PLAYER);
    HMENU menu = LoadMenuIndirectW(bytes.data());
    ASSERT_NE(menu, nullptr);
    HWND window = CreateWindowExW(0, L"STATIC", L"menu", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 120, nullptr,
                                  menu, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    auto title = [&](const wchar_t* text) {
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_STRING;
        item.dwTypeData = const_cast<wchar_t*>(text);
        SetMenuItemInfoW(menu, 0, TRUE, &item);
        DrawMenuBar(window);
        UpdateWindow(window);
        return menuItemPixels(window, 0);
    };
    const std::vector<uint32_t> fu = title(L"\u30D5\u30D5\u30D5\u30D5");  // フフフフ
    const std::vector<uint32_t> i = title(L"\u30A4\u30A4\u30A4\u30A4");   // イイイイ
    const std::vector<uint32_t> ru = title(L"\u30EB\u30EB\u30EB\u30EB");  // ルルルル
    ASSERT_FALSE(fu.empty());
    ASSERT_EQ(fu.size(), i.size()) << "full-width characters take the same room";
    EXPECT_TRUE(fu != i && i != ru && fu != ru) << "different characters look alike: boxes, or no text at all";
    DestroyWindow(window);
}
#endif

}  // namespace
