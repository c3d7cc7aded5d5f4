// The runner's module kinds: "testimage" and "testconsole" (see kinds.h).
#include "kinds.h"

#include <cstddef>
#include <string>

#include "log.h"
#include "platform.h"
#include "text.h"
#include "wholefile.h"

namespace nk::runner {

namespace {

ConsoleRecord record;

template <typename Block, typename Member>
Block* blockOf(Member* member, size_t offset) {
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(member) - offset);
}

// ---------------------------------------------------------------------------
// testimage
// ---------------------------------------------------------------------------

struct Image {
    NKMOD_INSTANCE instance; // first: the instance pointer is the block
    NKMOD_PROGRAM program;
    std::u16string path;
    void* data;
};

void imageForget(Image* image) {
    memFree(image->data);
    image->data = nullptr;
    image->program = NKMOD_PROGRAM{};
    image->path.clear();
}

int32_t imageParse(Image* image, NKMOD_LOADREQUEST* request) {
    if (!request || !request->path) return NKRESULT_BADARG;
    // The texts and data of the last load stay valid until this one.
    imageForget(image);
    void* data = nullptr;
    uint32_t size = 0;
    if (nk::readFile(request->path, &data, &size) != NKRESULT_OK) {
        logPrintf(u"\003testimage : %s cannot be read", request->path);
        return NKRESULT_FAILED;
    }
    if (request->maxSize != 0 && size > request->maxSize) {
        logPrintf(u"\003testimage : %s has %u bytes, the slot takes %u", request->path, size, request->maxSize);
        memFree(data);
        return NKRESULT_BADARG;
    }
    image->data = data;
    image->path = request->path;
    image->program.flags = NKPROGRAM_LOADED | NKPROGRAM_DEBUGSTEP;
    image->program.version = 1;
    image->program.path = image->path.c_str();
    image->program.name = fileNamePart(image->program.path);
    image->program.extension = fileExtension(image->program.path);
    image->program.data = static_cast<uint8_t*>(data);
    image->program.size = size;
    image->program.debugInfo = nullptr;
    return NKRESULT_OK;
}

int32_t imageControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    auto* image = reinterpret_cast<Image*>(instance);
    switch (code) {
    case NKCTRL_PARSEFILE:
        return imageParse(image, static_cast<NKMOD_LOADREQUEST*>(inout));
    case NKCTRL_GETDATA:
        if (!inout) return NKRESULT_BADARG;
        if (!(image->program.flags & NKPROGRAM_LOADED)) return NKRESULT_UNSUPPORTED;
        *static_cast<NKMOD_PROGRAM*>(inout) = image->program;
        return NKRESULT_OK;
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

void imageRelease(NKMOD_INSTANCE* instance) {
    auto* image = reinterpret_cast<Image*>(instance);
    imageForget(image);
    delete image;
}

NKMOD_INSTANCE* imageCreate(NKMOD_MACHINE*, uint32_t) {
    auto* image = new Image{};
    image->instance = {imageRelease, imageControl};
    return &image->instance;
}

const NKMOD_PORT kImagePorts[] = {
    {u"parse", NKPORT_CONTROL, 0, NKCTRL_PARSEFILE, 0},
};

// ---------------------------------------------------------------------------
// testconsole
// ---------------------------------------------------------------------------

struct Console {
    NKMOD_INSTANCE instance; // first
    NKMOD_ADDRESSBUS bus;
    NKMOD_CLOCKGEN* clock;
};

Console* consoleOf(NKMOD_ADDRESSBUS* bus) { return blockOf<Console>(bus, offsetof(Console, bus)); }

void consoleEnd(Console* console) {
    record.ended = true;
    if (console->clock) console->clock->stop(console->clock, NKSTOP_PAUSE);
}

uint32_t consoleRead(NKMOD_ADDRESSBUS*, uint32_t) { return 0; }

void consoleWrite(NKMOD_ADDRESSBUS* bus, uint32_t address, uint32_t value) {
    Console* console = consoleOf(bus);
    if (record.ended) return;
    const char c = static_cast<char>(value & 0xFF);
    switch (address & 3) {
    case 0:
        record.text += c;
        if (record.output && !record.output(c)) consoleEnd(console);
        break;
    case 1:
        record.exitCode = value & 0xFF;
        consoleEnd(console);
        break;
    default:
        break;
    }
}

int32_t consoleControl(NKMOD_INSTANCE* instance, uint32_t code, uint64_t, void* inout) {
    auto* console = reinterpret_cast<Console*>(instance);
    switch (code) {
    case NKCTRL_GETADDRESSBUS:
        if (!inout) return NKRESULT_BADARG;
        *static_cast<NKMOD_ADDRESSBUS**>(inout) = &console->bus;
        return NKRESULT_OK;
    case NKCTRL_SETCLOCKGEN:
        console->clock = static_cast<NKMOD_CLOCKGEN*>(inout);
        return NKRESULT_OK;
    default:
        return NKRESULT_UNSUPPORTED;
    }
}

void consoleRelease(NKMOD_INSTANCE* instance) { delete reinterpret_cast<Console*>(instance); }

NKMOD_INSTANCE* consoleCreate(NKMOD_MACHINE*, uint32_t) {
    auto* console = new Console{};
    console->instance = {consoleRelease, consoleControl};
    console->bus = {consoleRead, consoleWrite, consoleWrite, consoleWrite};
    return &console->instance;
}

const NKMOD_PORT kConsolePorts[] = {
    {u"io", NKPORT_ADDRESSBUS, NKPORT_GET | NKPORT_A16 | NKPORT_W8, 0, 0},
};

}  // namespace

ConsoleRecord& consoleRecord() { return record; }

uint32_t runnerModuleInfo(const NKMOD_HOST*, NKMOD_INFO* records) {
    if (records) {
        records[0] = NKMOD_INFO{u"testimage", 10, NKMOD_CATEGORY_PLAIN, 1, kImagePorts, {}};
        records[0].create.plain = imageCreate;
        records[1] = NKMOD_INFO{u"testconsole", 10, NKMOD_CATEGORY_PLAIN, 1, kConsolePorts, {}};
        records[1].create.plain = consoleCreate;
    }
    return 2;
}

}  // namespace nk::runner
