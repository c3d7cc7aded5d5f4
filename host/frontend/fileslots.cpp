// File slots without the window system: extensions and filters, the slot of
// a code or of an extension, the opened program and its source files.
#include "fileslots.h"

#include <cstring>

#include "builder.h"
#include "hostservices.h"
#include "nullif.h"
#include "platform.h"
#include "program.h"
#include "shellutil.h"
#include "statefile.h"
#include "text.h"

namespace nk {

SourceFileItem* sourceFiles = nullptr;
uint32_t sourceFileCount = 0;
bool programOpen = false;

namespace {

// Appends text to out[*used..capacity); false when it does not fit.
bool append(char16_t* out, size_t capacity, size_t* used, const char16_t* text, size_t units) {
    if (units > capacity - *used) return false;
    std::memcpy(out + *used, text, units * sizeof(char16_t));
    *used += units;
    return true;
}

bool appendText(char16_t* out, size_t capacity, size_t* used, const char16_t* text) {
    return append(out, capacity, used, text, textLength(text));
}

bool appendZero(char16_t* out, size_t capacity, size_t* used) {
    const char16_t zero = 0;
    return append(out, capacity, used, &zero, 1);
}

// The patterns of one filter ("*.a;*.b") without terminator into out; false
// when they do not fit.
bool writePatterns(const char16_t* filter, char16_t* out, size_t capacity, size_t* used) {
    const char16_t* entry = filter ? filter : u"";
    for (;;) {
        const char16_t* end = entry;
        while (*end && *end != u';') ++end;
        if (!appendText(out, capacity, used, u"*.")) return false;
        if (!append(out, capacity, used, entry, static_cast<size_t>(end - entry))) return false;
        if (!*end) return true;
        if (!appendText(out, capacity, used, u";")) return false;
        entry = end + 1;
    }
}

uint32_t selectionCount(const NKMOD_FILESELINFO* first, uint32_t count) {
    uint32_t n = 0;
    for (const NKMOD_FILESELINFO* s = first; s && n < count && n < kMaxFileSelections; s = s->next) ++n;
    return n;
}

struct SourceCollector {
    SourceFileItem* items;
    uint32_t capacity;
    uint32_t count;
};

int32_t addSourceFileItem(const NKMOD_SRCFILE* file, void* user) {
    auto* collector = static_cast<SourceCollector*>(user);
    // The second walk may list more files than the count promised.
    if (collector->count >= collector->capacity || !file) return 0;
    SourceFileItem& item = collector->items[collector->count++];
    textCopy(item.path, NKMOD_PATH_UNITS, file->path ? file->path : u"");
    item.file = file;
    item.name = fileNamePart(item.path);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Extensions and filters
// ---------------------------------------------------------------------------

bool filterHasExtension(const char16_t* filter, const char16_t* extension) {
    if (!filter || !extension) return false;
    const size_t length = textLength(extension);
    const char16_t* entry = filter;
    for (;;) {
        const char16_t* end = entry;
        while (*end && *end != u';') ++end;
        if (static_cast<size_t>(end - entry) == length) {
            size_t i = 0;
            while (i < length && foldAscii(entry[i]) == foldAscii(extension[i])) ++i;
            if (i == length) return true;
        }
        if (!*end) return false;
        entry = end + 1;
    }
}

int32_t buildFilterText(const NKMOD_FILESELINFO* first, uint32_t count, TitleResolver resolve, void* context,
                        char16_t* out, size_t capacity) {
    if (!out || capacity == 0) return -1;
    out[0] = 0;
    if (capacity > kFilterTextUnits) capacity = kFilterTextUnits;
    const uint32_t n = selectionCount(first, count);
    if (n == 0) return -1;
    char16_t patterns[kFilterTextUnits];
    size_t used = 0;
    const NKMOD_FILESELINFO* s = first;
    for (uint32_t i = 0; i < n; ++i, s = s->next) {
        size_t patternUnits = 0;
        if (!writePatterns(s->filter, patterns, kFilterTextUnits - 1, &patternUnits)) {
            out[0] = 0;
            return -1;
        }
        patterns[patternUnits] = 0;
        const char16_t* title = resolve ? resolve(s->title, context) : s->title;
        if (!title) title = u"???";
        // The final 0 must still fit after this pair.
        const bool fits = appendText(out, capacity - 1, &used, title) && appendText(out, capacity - 1, &used, u"(") &&
                          append(out, capacity - 1, &used, patterns, patternUnits) &&
                          appendText(out, capacity - 1, &used, u")") && appendZero(out, capacity - 1, &used) &&
                          append(out, capacity - 1, &used, patterns, patternUnits) &&
                          appendZero(out, capacity - 1, &used);
        if (!fits) {
            out[0] = 0;
            return -1;
        }
    }
    out[used++] = 0;
    return static_cast<int32_t>(used);
}

bool defaultExtension(const NKMOD_FILESELINFO* first, uint32_t count, char16_t* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = 0;
    const uint32_t n = selectionCount(first, count);
    if (n == 0) return false;
    const NKMOD_FILESELINFO* last = first;
    for (uint32_t i = 1; i < n; ++i) last = last->next;
    const char16_t* filter = last->filter ? last->filter : u"";
    size_t length = 0;
    while (filter[length] && filter[length] != u';') ++length;
    if (length == 0 || length >= capacity) return false;
    std::memcpy(out, filter, length * sizeof(char16_t));
    out[length] = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Finding slots
// ---------------------------------------------------------------------------

const NKMOD_FILESELINFO* fileSelectionAt(const NKMOD_MENUITEM* item, uint32_t index) {
    if (!item || index >= item->fileSelCount) return nullptr;
    const NKMOD_FILESELINFO* s = item->fileSels;
    for (uint32_t i = 0; s && i < index; ++i) s = s->next;
    return s;
}

NKMOD_MENUINFO* menuBlock(const NKMOD_MACHINE* machine, uint32_t menu, uint32_t block) {
    if (!machine || menu >= NKMENU_HOST_COUNT) return nullptr;
    NKMOD_MENUINFO* record = machine->menus[menu];
    for (uint32_t b = 0; record && b < block; ++b) record = record->next;
    return record;
}

int32_t planSlotOpen(const NKMOD_MACHINE* machine, uint32_t itemIndex, uint32_t code, SlotPlan* out) {
    *out = SlotPlan{};
    const uint32_t block = (code >> 16) & 0xFF;
    NKMOD_MENUINFO* record = menuBlock(machine, code >> 24, block);
    if (!record || itemIndex >= record->itemCount) return kHrInvalidArg;
    NKMOD_MENUITEM* item = &record->items[itemIndex];
    const uint32_t selection = code & 0xFF;
    const NKMOD_FILESELINFO* slot = fileSelectionAt(item, selection);
    if (!slot) return kHrInvalidArg;
    out->record = record;
    out->item = item;
    out->slot = slot;
    out->selection = selection;
    out->loader = (slot->flags & NKFILESEL_LOADER) != 0;
    out->programBlock = block == 0;
    const NKMOD_MENUITEM* heading = item->heading;
    if (!(item->flags & NKMENU_ENABLED) || (heading && !(heading->flags & NKMENU_ENABLED))) return kHrAbort;
    if (out->loader && !slot->reader) return kHrInvalidArg;
    return kHrOk;
}

namespace {

// The first selection of the file menu (records, items, selections in
// order) that accepted takes and whose filter holds path's extension.
template <typename Accept>
bool findFileMenuSelection(const NKMOD_MACHINE* machine, const char16_t* path, SlotMatch* out, Accept accepted) {
    if (!machine || !path) return false;
    const char16_t* extension = fileExtension(path);
    for (NKMOD_MENUINFO* record = machine->menus[NKMENU_HOST_FILE]; record; record = record->next) {
        for (uint32_t i = 0; i < record->itemCount; ++i) {
            const NKMOD_MENUITEM& item = record->items[i];
            uint32_t j = 0;
            for (const NKMOD_FILESELINFO* s = item.fileSels; s && j < item.fileSelCount; s = s->next, ++j) {
                if (!accepted(s->flags) || !filterHasExtension(s->filter, extension)) continue;
                *out = SlotMatch{record, i, j, item.slotCode | j};
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool findSlotByExtension(const NKMOD_MACHINE* machine, const char16_t* path, SlotMatch* out) {
    return findFileMenuSelection(machine, path, out, [](uint32_t flags) { return (flags & NKFILESEL_LOADER) != 0; });
}

bool findModuleSlotByExtension(const NKMOD_MACHINE* machine, const char16_t* path, SlotMatch* out) {
    return findFileMenuSelection(machine, path, out, [](uint32_t flags) {
        return !(flags & NKFILESEL_LOADER) && (flags & NKFILESEL_OPEN);
    });
}

// ---------------------------------------------------------------------------
// The opened program
// ---------------------------------------------------------------------------

int32_t collectSourceFiles(NKMOD_DEBUGINFO* info, SourceFileItem** items, uint32_t* count) {
    *items = nullptr;
    *count = 0;
    if (!info || !info->enumSourceFiles) return kHrOk;
    const int32_t total = info->enumSourceFiles(info, nullptr, nullptr);
    if (total <= 0) return kHrOk;
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(total)} * sizeof(SourceFileItem);
    if (bytes > 0xFFFFFFFFu) return kHrOutOfMemory;
    auto* list = static_cast<SourceFileItem*>(memAllocZero(static_cast<uint32_t>(bytes)));
    if (!list) return kHrOutOfMemory;
    SourceCollector collector{list, static_cast<uint32_t>(total), 0};
    info->enumSourceFiles(info, addSourceFileItem, &collector);
    if (collector.count == 0) {
        memFree(list);
        return kHrOk;
    }
    *items = list;
    *count = collector.count;
    return kHrOk;
}

void freeSourceFiles(SourceFileItem* items, uint32_t count, void (*destroyView)(SourceFileItem* item)) {
    if (!items) return;
    for (uint32_t i = 0; i < count; ++i) {
        SourceFileItem& item = items[i];
        if (item.sourceView && destroyView) destroyView(&item);
        item.sourceView = nullptr;
        memFree(item.lines);
        item.lines = nullptr;
        item.lineCount = 0;
    }
    memFree(items);
}

int32_t openProgram(NKMOD_MACHINE* machine, const char16_t* path, const NKMOD_FILESELINFO* slot) {
    const int32_t loaded = loadIntoMachine(machine, path, slot);
    if (loaded < 0) return loaded;
    // Whatever list an earlier program left belongs to it.
    freeSourceFiles(sourceFiles, sourceFileCount, nullptr);
    sourceFiles = nullptr;
    sourceFileCount = 0;
    programOpen = true;
    return collectSourceFiles(machine->debugInfo, &sourceFiles, &sourceFileCount);
}

bool releaseProgram(NKMOD_MACHINE* machine, void (*destroyView)(SourceFileItem* item)) {
    bool held = false;
    if (machine && machine->programPath[0]) {
        held = true;
        machine->programPath[0] = 0;
        if (machine->programSavePath[0]) saveMachineState(machine, machine->programSavePath, u"image");
        machine->programSavePath[0] = 0;
    }
    // A closed program's debug information must not outlive it, whether or
    // not it had a save file.
    if (machine && (held || programOpen)) machine->debugInfo = nullDebugInfo();
    freeSourceFiles(sourceFiles, sourceFileCount, destroyView);
    sourceFiles = nullptr;
    sourceFileCount = 0;
    programOpen = false;
    return held;
}

HeldProgram holdProgram(const NKMOD_MACHINE* machine) {
    HeldProgram held;
    if (!machine) return held;
    held.open = programOpen;
    textCopy(held.path, NKMOD_PATH_UNITS, machine->programPath);
    textCopy(held.savePath, NKMOD_PATH_UNITS, machine->programSavePath);
    return held;
}

void restoreProgram(NKMOD_MACHINE* machine, const HeldProgram& held) {
    if (!machine || !held.path[0]) return;
    textCopy(machine->programPath, NKMOD_PATH_UNITS, held.path);
    textCopy(machine->programSavePath, NKMOD_PATH_UNITS, held.savePath);
    programOpen = held.open;
}

void resetAfterClose(NKMOD_MACHINE* machine) {
    if (!machine || !hostReady()) return;
    // resetMachine stops after a failed "reset" section, as the close does.
    resetMachine(machine, 1);
    broadcastControl(machine, NKCTRL_UPDATE, 0, nullptr);
}

}  // namespace nk
