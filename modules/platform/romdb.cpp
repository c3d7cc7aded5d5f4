// The ROM database of the Z80 machines.
#include "romdb.h"

#include "messages.h"

namespace platform {

namespace {

constexpr int32_t kRomDbFields = 6;

// One line into a record: 0, or the negative result that ends the load.
int32_t readRomDbLine(char16_t* line, RomDbRecord* record, const RomDbRules& rules) {
    char16_t* fields[kRomDbFields];
    if (host->splitFields(line, fields, kRomDbFields) != kRomDbFields) return NKRESULT_BADARG;
    uint32_t numbers[5];
    for (int32_t k = 0; k < 5; ++k) {
        const int32_t read = host->parseUnsigned(fields[k], 0, &numbers[k]);
        if (read < 0) return read;
    }
    if (numbers[3] >= rules.mapperLimit) return NKRESULT_BADARG;
    record->crc = numbers[0];
    record->romSize = numbers[1];
    record->ramSize = static_cast<uint16_t>(numbers[2]);
    record->mapper = rules.translate ? rules.translate(numbers[3], numbers[2]) : static_cast<uint8_t>(numbers[3]);
    record->flags = numbers[4];
    copyDbTitle(record->title, fields[5]);
    return NKRESULT_OK;
}

}  // namespace

void freeRomDatabase(RomDb* db) {
    if (db->records) host->memFree(db->records);
    db->records = nullptr;
    db->count = 0;
    db->tree.root = nullptr;
    db->tree.count = 0;
}

int32_t loadRomDatabase(RomDb* db, const NKMOD_LANGTABLE* strings, const char16_t* path, const RomDbRules& rules) {
    freeRomDatabase(db);
    char16_t* text = nullptr;
    int32_t lines = 0;
    if (host->readTextFile(path, NKENC_DETECT, &text, nullptr, &lines) != 0 || !text) {
        if (text) host->memFree(text);
        host->logMessage(strings, kMsgNotRead, path);
        return NKRESULT_FAILED;
    }

    int32_t result = NKRESULT_OK;
    if (lines > 0) {
        db->records = allocDbRecords<RomDbRecord>(lines);
        if (!db->records) {
            host->logMessage(strings, kMsgNoMemory);
            result = NKRESULT_NOMEMORY;
        }
    }
    if (result == NKRESULT_OK && db->records) {
        result = forEachDbLine(text, lines, [&](char16_t* line, int32_t number) {
            RomDbRecord* record = &db->records[db->count];
            const int32_t read = readRomDbLine(line, record, rules);
            if (read != NKRESULT_OK) {
                host->logMessage(strings, kMsgDatabaseLine, path, number);
                return read;
            }
            ++db->count;
            chainDbRecord(&db->tree, record);
            return 0;
        });
    }
    host->memFree(text);
    if (result != NKRESULT_OK) {
        host->logMessage(strings, kMsgNotRead, path);
        freeRomDatabase(db);
    }
    return result;
}

const RomDbRecord* findRomDbRecord(const RomDb* db, const uint8_t* image, uint32_t size) {
    if (!db->tree.root || size > 0x7FFFFFFFu) return nullptr;
    const uint32_t crc = host->crc32(image, static_cast<int32_t>(size));
    for (const RomDbRecord* r = findDbChain<RomDbRecord>(db->tree, crc); r; r = r->next) {
        if (r->romSize == size) return r;
    }
    return nullptr;
}

}  // namespace platform
