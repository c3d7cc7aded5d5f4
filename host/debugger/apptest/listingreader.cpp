// A program reader for the debugger's tests, in a module file of its own
// that only the tests' program folders hold: "listingreader" loads a binary
// image and takes its debug information from the listing that z80asm wrote
// beside it (same name, extension "lst"): one source file, one line record
// per source line that produced bytes, one scope over all of them. It stands
// in for the project's own loaders until they exist.
//
// Ports: "parse" (NKCTRL_PARSEFILE). NKCTRL_GETDATA answers the image with
// its debug information.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "nkmod.h"

namespace {

const NKMOD_HOST* host = nullptr;

struct Reader {
    NKMOD_INSTANCE instance; // first: the instance pointer is the block
    NKMOD_DEBUGINFO debug;
    std::vector<uint8_t> image;
    std::u16string path;
    std::u16string sourcePath;
    NKMOD_SRCFILE file{};
    NKMOD_SCOPE scope{};
    std::vector<NKMOD_SRCLINE> lines;
};

Reader* readerOf(NKMOD_DEBUGINFO* info) {
    return reinterpret_cast<Reader*>(reinterpret_cast<char*>(info) - offsetof(Reader, debug));
}

bool readWhole(const std::u16string& path, std::vector<uint8_t>* out) {
    void* buffer = nullptr;
    uint32_t size = 0;
    if (host->readFile(path.c_str(), &buffer, &size) != 0) return false;
    out->assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    host->memFree(buffer);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "AAAA bb bb\t...source" is a line that produced bytes at AAAA;
// "AAAA\t\t\tsource" one that produced none.
void readListing(Reader* r, const std::vector<uint8_t>& listing) {
    r->lines.clear();
    std::string text(listing.begin(), listing.end());
    size_t at = 0;
    int32_t number = 0;
    bool inFile = false;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("# File ", 0) == 0) {
            inFile = true;
            continue;
        }
        if (line.rfind("# End of file", 0) == 0) break;
        if (!inFile) continue;
        ++number;
        if (line.size() < 5) continue;
        uint32_t address = 0;
        bool valid = true;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(line[static_cast<size_t>(i)]);
            if (d < 0) valid = false;
            address = address << 4 | static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        if (valid && line[4] == ' ') r->lines.push_back({&r->file, &r->scope, number, address});
    }
    std::stable_sort(r->lines.begin(), r->lines.end(),
                     [](const NKMOD_SRCLINE& a, const NKMOD_SRCLINE& b) { return a.address < b.address; });
    r->file.lines = r->lines.data();
    r->file.lineCount = static_cast<uint32_t>(r->lines.size());
    r->file.scopes = &r->scope;
    r->file.scopeCount = 1;
    r->scope.file = &r->file;
    r->scope.name = u"program";
    r->scope.first = r->lines.empty() ? 0 : r->lines.front().address;
    r->scope.last = r->lines.empty() ? 0 : r->lines.back().address;
}

int32_t enumSourceFiles(NKMOD_DEBUGINFO* info, NKMOD_SRCFILEFN callback, void* user) {
    Reader* r = readerOf(info);
    if (callback) {
        const int32_t answer = callback(&r->file, user);
        if (answer < 0) return answer;
    }
    return 1;
}

int32_t enumFileLines(NKMOD_DEBUGINFO* info, const NKMOD_SRCFILE* file, NKMOD_SRCLINEFN callback, void* user) {
    Reader* r = readerOf(info);
    if (file != &r->file) return 0;
    for (const NKMOD_SRCLINE& line : r->lines) {
        if (callback) {
            const int32_t answer = callback(&line, user);
            if (answer < 0) return answer;
        }
    }
    return static_cast<int32_t>(r->lines.size());
}

const NKMOD_SRCLINE* findLine(NKMOD_DEBUGINFO* info, uint32_t address) {
    for (const NKMOD_SRCLINE& line : readerOf(info)->lines) {
        if (line.address == address) return &line;
    }
    return nullptr;
}

const NKMOD_SCOPE* findScope(NKMOD_DEBUGINFO* info, uint32_t address) {
    Reader* r = readerOf(info);
    if (r->lines.empty() || address < r->scope.first || address > r->scope.last) return nullptr;
    return &r->scope;
}

int32_t readerControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    auto* r = reinterpret_cast<Reader*>(instance);
    switch (code & 0xFFFF0000u) {
    case NKCTRL_PARSEFILE: {
        auto* request = static_cast<NKMOD_LOADREQUEST*>(inout);
        if (!request || !request->path) return NKRESULT_BADARG;
        const std::u16string path = request->path;
        if (!readWhole(path, &r->image)) return NKRESULT_FAILED;
        r->path = path;
        const size_t slash = path.find_last_of(u'/');
        const size_t dot = path.find_last_of(u'.');
        const std::u16string base = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)
                                        ? path.substr(0, dot)
                                        : path;
        std::vector<uint8_t> listing;
        r->lines.clear();
        if (readWhole(base + u".lst", &listing)) {
            // The source beside the image, under the name the listing gives.
            std::string text(listing.begin(), listing.end());
            const size_t start = text.find("# File ");
            const size_t end = start == std::string::npos ? start : text.find_first_of("\r\n", start);
            std::string named = start == std::string::npos ? std::string() : text.substr(start + 7, end - start - 7);
            const size_t cut = named.find_last_of("/\\");
            if (cut != std::string::npos) named = named.substr(cut + 1);
            r->sourcePath = (slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1)) +
                            std::u16string(named.begin(), named.end());
            r->file.path = r->sourcePath.c_str();
            readListing(r, listing);
        }
        return NKRESULT_OK;
    }
    case NKCTRL_GETDATA: {
        auto* program = static_cast<NKMOD_PROGRAM*>(inout);
        if (!program) return NKRESULT_BADARG;
        *program = NKMOD_PROGRAM{};
        program->flags = NKPROGRAM_LOADED | NKPROGRAM_DEBUGSTEP;
        program->version = 1;
        program->path = r->path.c_str();
        program->name = r->path.c_str();
        program->extension = u"bin";
        program->data = r->image.data();
        program->size = static_cast<uint32_t>(r->image.size());
        program->debugInfo = r->lines.empty() ? nullptr : &r->debug;
        return NKRESULT_OK;
    }
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

void readerRelease(NKMOD_INSTANCE* instance) { delete reinterpret_cast<Reader*>(instance); }

void destroyNothing(NKMOD_DEBUGINFO*) {}
int32_t noSymbols(NKMOD_DEBUGINFO*, const NKMOD_SCOPE*, NKMOD_SYMBOLFN, void*) { return 0; }
const NKMOD_SYMBOL* noSymbol(NKMOD_DEBUGINFO*, uint32_t) { return nullptr; }

NKMOD_INSTANCE* readerCreate(NKMOD_MACHINE*, uint32_t) {
    auto* r = new (std::nothrow) Reader;
    if (!r) return nullptr;
    r->instance = {readerRelease, readerControl};
    r->debug = {destroyNothing, enumSourceFiles, noSymbols, enumFileLines, noSymbol, findLine, findScope};
    return &r->instance;
}

const NKMOD_PORT kPorts[] = {
    {u"parse", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE, 0},
};

}  // namespace

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* services, NKMOD_INFO* records) {
    if (services) host = services;
    if (records) {
        records[0] = NKMOD_INFO{u"listingreader", 0x10000, NKMOD_CATEGORY_PLAIN, 1, kPorts, {}};
        records[0].create.plain = readerCreate;
    }
    return 1;
}
