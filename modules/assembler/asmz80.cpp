// The Z80 back end: sections, predefined symbols, operand classification
// and the encoding with the CB, DD, ED and FD prefixes.
#include <string.h>

#include "asmz80.h"

namespace nkasm {

using namespace z80;

namespace {

// Operand kind to the class of the lookup key: one record serves both index
// registers, the prefix picks the register.
struct ClassMap {
    uint8_t c[64];
    constexpr ClassMap() : c{} {
        for (int i = 0; i < 64; ++i) c[i] = static_cast<uint8_t>(i);
        c[kIYH] = kIXH;
        c[kIYL] = kIXL;
        c[kIY] = kIX;
        c[kIIY] = kIIX;
        c[kIdx] = kIIX;
        c[42] = kIIX;
    }
};
constexpr ClassMap kClassMap;

bool isIxForm(uint8_t kind) { return kind == kIXH || kind == kIXL || kind == kIX || kind == kIIX; }
bool isIyForm(uint8_t kind) { return kind == kIYH || kind == kIYL || kind == kIY || kind == kIIY; }

int32_t classify(AsmContext* ctx, AsmStatement* st) {
    char16_t* parts[3];
    const int32_t count = splitOperands(st->operand, parts, 3);
    if (count < 0) return kStatement;
    for (int32_t i = 0; i < count; ++i) {
        char16_t* text = parts[i];
        AsmOperand& op = st->ops[i];
        op.flags = 0;
        if (!text[0]) return kStatement;
        if (const auto* keyword = static_cast<const AsmKeyword*>(host->mapFind(&ctx->keywords, text))) {
            if (keyword->kind == kBack || keyword->kind == kForward) {
                op.kind = kVal;
                op.text = anonymousName(ctx, keyword->kind == kBack);
                if (!op.text) return outOfMemory(ctx);
            } else {
                op.kind = keyword->kind;
                op.text = text;
            }
            continue;
        }
        const size_t n = textLength(text);
        // A memory operand only when the parenthesis at the start closes at the end.
        bool enclosed = n >= 2 && text[0] == u'(' && text[n - 1] == u')';
        if (enclosed) {
            int depth = 0;
            for (size_t k = 0; k < n; ++k) {
                if (text[k] == u'(') ++depth;
                if (text[k] == u')' && --depth == 0 && k != n - 1) enclosed = false;
            }
        }
        if (!enclosed) {
            op.kind = kVal;
            op.text = text;
            continue;
        }
        text[n - 1] = 0;
        char16_t* inner = text + 1;
        if (inner[0] == u'I' && (inner[1] == u'X' || inner[1] == u'Y') && (inner[2] == u'+' || inner[2] == u'-')) {
            if (!inner[3]) return kStatement;
            op.kind = inner[1] == u'X' ? kIIX : kIIY;
            op.text = inner[2] == u'+' ? inner + 3 : inner + 2;
            op.flags = kOperandDisplacement;
            continue;
        }
        op.kind = kMem;
        op.text = inner;
    }
    st->opCount = static_cast<uint8_t>(count);
    // One statement addresses one index register: the prefix cannot mix them.
    bool ix = false;
    bool iy = false;
    for (int32_t i = 0; i < count; ++i) {
        ix = ix || isIxForm(st->ops[i].kind);
        iy = iy || isIyForm(st->ops[i].kind);
    }
    return ix && iy ? kStatement : kOk;
}

int32_t value(AsmContext* ctx, const AsmOperand& op, int32_t* out) {
    if (!op.text || !op.text[0]) {
        *out = 0;
        return kOk;
    }
    return evalAsmExpression(ctx, op.text, out) < 0 ? kStatement : kOk;
}

int32_t z80Encode(AsmContext* ctx, AsmItem* item) {
    const auto* rec = static_cast<const Z80Encoding*>(item->encoding);
    uint8_t prefix[2] = {0, 0};
    uint32_t prefixCount = 0;
    bool iy = false;
    for (uint32_t i = 0; i < 2 && i < item->opCount; ++i) iy = iy || isIyForm(item->ops[i].kind);
    const uint8_t index = iy ? 0xFD : 0xDD;
    switch (rec->prefix) {
    case kPfxCB: prefix[prefixCount++] = 0xCB; break;
    case kPfxDD: prefix[prefixCount++] = index; break;
    case kPfxDDCB: prefix[prefixCount++] = index; prefix[prefixCount++] = 0xCB; break;
    case kPfxED: prefix[prefixCount++] = 0xED; break;
    default: break;
    }
    uint32_t opcode = rec->opcode;
    uint8_t after[4];
    uint32_t afterCount = 0;
    for (uint32_t i = 0; i < 3 && rec->kinds[i]; ++i) {
        const uint8_t kind = rec->kinds[i];
        const AsmOperand& op = item->ops[i];
        int32_t v = 0;
        if (kind == kVal || kind == kMem) {
            if (value(ctx, op, &v) < 0) return kStatement;
            switch (rec->mode) {
            case kModeZero:
                if (v != 0) goto range;
                break;
            case kModeByte:
                after[afterCount++] = static_cast<uint8_t>(v);
                break;
            case kModeWord:
            case kModeAddr:
                after[afterCount++] = static_cast<uint8_t>(v);
                after[afterCount++] = static_cast<uint8_t>(v >> 8);
                break;
            case kModeRel: {
                const int64_t d = static_cast<int64_t>(v) - (static_cast<int64_t>(item->address) + 2);
                if (d < -128 || d > 127) goto range;
                after[afterCount++] = static_cast<uint8_t>(d);
                break;
            }
            case kModeBit:
                if (v < 0 || v > 7) goto range;
                opcode += static_cast<uint32_t>(v) * 8;
                break;
            case kModeRst:
                if (v < 0 || v > 0x38 || (v & 7)) goto range;
                opcode += static_cast<uint32_t>(v);
                break;
            case kModeIm:
                if (v < 0 || v > 2) goto range;
                opcode += v == 0 ? 0 : v == 1 ? 16 : 24;
                break;
            default:
                break;
            }
        } else if (kind == kIdx) {
            // (IX) as written is (IX+0).
            if ((op.flags & kOperandDisplacement) && value(ctx, op, &v) < 0) return kStatement;
            if (v < -128 || v > 127) goto range;
            after[afterCount++] = static_cast<uint8_t>(v);
        }
    }
    {
        uint8_t bytes[8];
        uint32_t n = 0;
        for (uint32_t i = 0; i < prefixCount; ++i) bytes[n++] = prefix[i];
        if (rec->prefix == kPfxDDCB) {
            // DD CB d op: the displacement comes before the opcode.
            bytes[n++] = afterCount ? after[0] : 0;
            bytes[n++] = static_cast<uint8_t>(opcode);
        } else {
            bytes[n++] = static_cast<uint8_t>(opcode);
            for (uint32_t i = 0; i < afterCount; ++i) bytes[n++] = after[i];
        }
        return writeImage(ctx, item, bytes, n);
    }
range:
    report(ctx, kMsgRange);
    return kStatement;
}

int32_t z80Pass1(AsmContext* ctx, AsmStatement* st) {
    const int32_t size = asmFindEncoding(ctx, st);
    return size;
}

} // namespace

int32_t z80Classify(AsmContext* ctx, AsmStatement* st) { return classify(ctx, st); }

// The record's operand that refuses a written displacement: JP (IX) has none.
bool z80RefusesDisplacement(const AsmStatement* st, const void* record) {
    const auto* rec = static_cast<const Z80Encoding*>(record);
    for (int i = 0; i < 3; ++i) {
        if (rec->kinds[i] == kIIX && (st->ops[i].flags & kOperandDisplacement)) return true;
    }
    return false;
}

int32_t z80Select(AsmContext* ctx) {
    ctx->directiveHook = asmNotHandled;
    ctx->pass1Hook = z80Pass1;
    ctx->pass2Hook = z80Encode;
    ctx->classMap = kClassMap.c;
    setSection(&ctx->sections[0], false, 0, 0x0000, 0x8000);
    setSection(&ctx->sections[1], true, 1, 0x8000, 0x8000);
    static const struct {
        const char16_t* name;
        int32_t value;
    } kSymbols[] = {{u"ARG_NONE", 0},   {u"ARG_BREG", 2},  {u"ARG_WREG", 3},
                    {u"ARG_IREG", 4},   {u"ARG_STRING", 5}, {u"ARG_LABEL", 6}};
    for (const auto& s : kSymbols) {
        const int32_t answer = predefine(ctx, s.name, s.value);
        if (answer == kNoMemory) return answer;
    }
    if (addEntries(ctx, kZ80Entries, kZ80EntryCount) < 0 || addKeywords(ctx, kZ80Keywords, kZ80KeywordCount) < 0) {
        return kNoMemory;
    }
    return indexEncodings(ctx, kZ80Encodings, kZ80EncodingCount);
}

} // namespace nkasm
