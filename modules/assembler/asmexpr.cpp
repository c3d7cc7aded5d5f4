// Expressions of the assembler front end: number forms, symbols, character
// constants, DEFINED and text functions, unary and binary operators, turned
// into postfix code with fixed bounds and evaluated. Values are signed 32-bit
// and wrap.
#include <string.h>

#include "asmcore.h"

namespace nkasm {

namespace {

enum : uint8_t {
    kOpMul = 1, kOpDiv, kOpMod, kOpAdd, kOpSub, kOpShl, kOpShr, kOpAnd, kOpXor, kOpOr,
    kOpNe, kOpEq, kOpLe, kOpGe, kOpLt, kOpGt,
    kOpNeg, kOpCpl, kOpNot // unary
};

// Binding levels: a lower level binds tighter; unary operators bind tightest.
constexpr uint8_t kLevel[] = {255, 1, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 0, 0, 0};

constexpr uint32_t kValues = 128;
constexpr uint32_t kOperators = 128;
constexpr uint32_t kOutput = 256;

struct Work {
    int32_t values[kValues];
    uint8_t operators[kOperators]; // 0 marks an open parenthesis
    uint8_t output[kOutput];       // bit 7: an operand (index into values)
    uint32_t valueCount;
    uint32_t operatorCount;
    uint32_t outputCount;
    uint32_t depth;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

const char16_t* skip(const char16_t* p) {
    while (isBlank(*p)) ++p;
    return p;
}

int32_t fail(AsmContext* ctx, uint32_t id, const char16_t* name = nullptr) {
    report(ctx, id, name);
    return kStatement;
}

// Digits of one base filling the whole text (count units).
bool parseDigits(const char16_t* text, size_t count, int32_t base, uint32_t* out) {
    char16_t digits[kNameMax + 2];
    if (count == 0 || count > kNameMax) return false;
    memcpy(digits, text, count * sizeof(char16_t));
    digits[count] = 0;
    return host->parseUnsigned(digits, base, out) > 0;
}

uint32_t locationCounter(const AsmContext* ctx) { return ctx->sections[ctx->current].lc; }

// A number of the house dialect; false when the token is no number form.
int32_t houseNumber(AsmContext* ctx, const char16_t* token, int32_t* value) {
    const size_t n = textLength(token);
    uint32_t v = 0;
    bool ok = false;
    if (token[0] == u'$') {
        if (n == 1) {
            *value = static_cast<int32_t>(locationCounter(ctx));
            return kOk;
        }
        ok = parseDigits(token + 1, n - 1, 16, &v);
    } else if (token[0] == u'%') {
        ok = parseDigits(token + 1, n - 1, 2, &v);
    } else if (isDigit(token[0])) {
        if (n == 1) {
            v = static_cast<uint32_t>(token[0] - u'0');
            ok = true;
        } else if (token[n - 1] == u'H') {
            ok = parseDigits(token, n - 1, 16, &v);
        } else if (token[0] == u'0' && token[1] == u'X') {
            ok = parseDigits(token + 2, n - 2, 16, &v);
        } else if (token[0] == u'0' && token[1] == u'Y') {
            ok = parseDigits(token + 2, n - 2, 2, &v);
        } else if (token[0] == u'0' && token[1] == u'B' && parseDigits(token + 2, n - 2, 2, &v)) {
            ok = true;
        } else if (token[0] == u'0' && parseDigits(token, n, 8, &v)) {
            ok = true;
        } else if (token[n - 1] == u'B') {
            ok = parseDigits(token, n - 1, 2, &v);
        } else {
            ok = parseDigits(token, n, 10, &v);
        }
    } else {
        return kNotHandled;
    }
    if (!ok) return fail(ctx, kMsgBadText);
    *value = static_cast<int32_t>(v);
    return kOk;
}

int32_t number6502(AsmContext* ctx, const char16_t* token, int32_t* value) {
    const size_t n = textLength(token);
    uint32_t v = 0;
    bool ok = false;
    if (token[0] == u'$') {
        if (n == 1) {
            *value = static_cast<int32_t>(locationCounter(ctx));
            return kOk;
        }
        ok = parseDigits(token + 1, n - 1, 16, &v);
    } else if (token[0] == u'%') {
        ok = parseDigits(token + 1, n - 1, 2, &v);
    } else if (isDigit(token[0])) {
        if (n >= 2 && token[0] == u'0' && token[1] == u'X') {
            ok = parseDigits(token + 2, n - 2, 16, &v);
        } else if (n >= 2 && token[0] == u'0' && token[1] == u'B') {
            ok = parseDigits(token + 2, n - 2, 2, &v);
        } else if (token[0] == u'0' && n > 1) {
            ok = parseDigits(token + 1, n - 1, 8, &v);
        } else {
            ok = parseDigits(token, n, 10, &v);
        }
    } else if (n == 1 && (token[0] == u'A' || token[0] == u'X' || token[0] == u'Y')) {
        *value = static_cast<int32_t>(0x80000000u + (token[0] == u'A' ? 0 : token[0] == u'X' ? 1 : 2));
        return kOk;
    } else {
        return kNotHandled;
    }
    if (!ok) return fail(ctx, kMsgBadText);
    *value = static_cast<int32_t>(v);
    return kOk;
}

int32_t numberOrSymbol(AsmContext* ctx, const char16_t* token, int32_t* value) {
    const bool m6502 = ctx->dialect == kDialect6502;
    const int32_t number = m6502 ? number6502(ctx, token, value) : houseNumber(ctx, token, value);
    if (number != kNotHandled) return number;
    const AsmSymbol* symbol = findSymbol(ctx, token);
    if (!symbol) return fail(ctx, kMsgUndefined, token);
    if (symbol->kind == kSymMacro || symbol->kind == kSymFunction || !symbol->defined) {
        return m6502 ? fail(ctx, kMsgUndefined, token) : fail(ctx, kMsgNotValue);
    }
    *value = symbol->value;
    return kOk;
}

struct Argument {
    const char16_t* text;
    size_t length;
};

// Arguments of a text-function call: at most nine, split at commas outside
// parentheses; a quoted argument runs to its closing quote.
int32_t splitArguments(AsmContext* ctx, const char16_t* text, size_t length, Argument* args, uint32_t* count) {
    *count = 0;
    if (ctx->dialect == kDialect6502) {
        // As the host's splitFields: a quoted field keeps its quotes and may
        // hold commas; nothing but blanks may follow its closing quote.
        const char16_t* p = text;
        const char16_t* end = text + length;
        while (p < end && isBlank(*p)) ++p;
        if (p == end) return kStatement;
        for (;;) {
            while (p < end && isBlank(*p)) ++p;
            if (*count == 9) return kStatement;
            const char16_t* start = p;
            const char16_t* stop;
            if (p < end && *p == u'"') {
                ++p;
                while (p < end && *p != u'"') ++p;
                if (p == end) return kStatement;
                stop = ++p;
                while (p < end && isBlank(*p)) ++p;
                if (p < end && *p != u',') return kStatement;
            } else {
                while (p < end && *p != u',') ++p;
                stop = p;
                while (stop > start && isBlank(stop[-1])) --stop;
            }
            args[*count].text = start;
            args[*count].length = static_cast<size_t>(stop - start);
            ++*count;
            if (p == end) return kOk;
            ++p;
        }
    }
    const char16_t* p = text;
    const char16_t* end = text + length;
    for (;;) {
        while (p < end && isBlank(*p)) ++p;
        if (*count == 9) return kStatement;
        const char16_t* start = p;
        if (p < end && *p == u'"') {
            ++p;
            while (p < end && *p != u'"') ++p;
            if (p == end) return kStatement;
            ++p;
            if (p < end && *p != u',') return kStatement;
        } else {
            int depth = 0;
            while (p < end && (depth > 0 || *p != u',')) {
                if (*p == u'(') ++depth;
                if (*p == u')' && --depth < 0) return kStatement;
                ++p;
            }
            if (depth != 0) return kStatement;
        }
        args[*count].text = start;
        args[*count].length = static_cast<size_t>(p - start);
        ++*count;
        if (p == end) break;
        ++p; // the comma
    }
    if (*count == 1 && args[0].length == 0) return kStatement;
    return kOk;
}

int32_t callTextFunction(AsmContext* ctx, const AsmTextFunction* function, const char16_t* text, size_t length,
                         int32_t* value) {
    if (ctx->functionDepth >= kFunctionDepth) return fail(ctx, kMsgComplex);
    Argument args[9];
    uint32_t count = 0;
    if (splitArguments(ctx, text, length, args, &count) < 0) return fail(ctx, kMsgBadText);
    char16_t* buffer = functionBuffer(ctx, ctx->functionDepth);
    if (!buffer) return outOfMemory(ctx);
    size_t used = 0;
    for (const char16_t* p = function->body; *p; ++p) {
        const char16_t* piece = p;
        size_t n = 1;
        if (*p == u'\\') {
            const uint32_t index = static_cast<uint32_t>(p[1] - u'1');
            if (p[1] < u'1' || p[1] > u'9' || index >= count) return fail(ctx, kMsgBadText);
            piece = args[index].text;
            n = args[index].length;
            ++p;
        }
        if (used + n >= kExpandUnits) return fail(ctx, kMsgBadText);
        memcpy(buffer + used, piece, n * sizeof(char16_t));
        used += n;
    }
    buffer[used] = 0;
    ++ctx->functionDepth;
    const int32_t result = evalAsmExpression(ctx, buffer, value);
    --ctx->functionDepth;
    return result;
}

int32_t evalCall(AsmContext* ctx, const char16_t* name, const char16_t* args, size_t length, int32_t* value) {
    const bool m6502 = ctx->dialect == kDialect6502;
    char16_t inner[kNameMax + 2];
    auto argumentName = [&]() -> const char16_t* {
        const char16_t* p = args;
        size_t n = length;
        while (n > 0 && isBlank(*p)) {
            ++p;
            --n;
        }
        while (n > 0 && isBlank(p[n - 1])) --n;
        if (n > kNameMax) n = kNameMax + 1;
        memcpy(inner, p, n * sizeof(char16_t));
        inner[n] = 0;
        return inner;
    };
    if (sameText(name, u"DEFINED") || (m6502 && host->mapFind(&ctx->builtins, name) && !sameText(name, u"HIGH") &&
                                       !sameText(name, u"LOW") && !sameText(name, u"BANK") &&
                                       !sameText(name, u"PAGE"))) {
        *value = findSymbol(ctx, argumentName()) ? 1 : 0;
        return kOk;
    }
    if (m6502 && (sameText(name, u"HIGH") || sameText(name, u"LOW"))) {
        if (ctx->functionDepth >= kFunctionDepth) return fail(ctx, kMsgComplex);
        if (length >= kExpandUnits) return fail(ctx, kMsgBadText);
        char16_t* copy = functionBuffer(ctx, ctx->functionDepth);
        if (!copy) return outOfMemory(ctx);
        memcpy(copy, args, length * sizeof(char16_t));
        copy[length] = 0;
        int32_t v = 0;
        ++ctx->functionDepth;
        const int32_t result = evalAsmExpression(ctx, copy, &v);
        --ctx->functionDepth;
        if (result < 0) return result;
        *value = sameText(name, u"HIGH") ? ((v >> 8) & 0xFF) : (v & 0xFF);
        return kOk;
    }
    if (m6502 && (sameText(name, u"BANK") || sameText(name, u"PAGE"))) {
        const char16_t* label = argumentName();
        const AsmSymbol* symbol = findSymbol(ctx, label);
        if (!symbol || (symbol->kind != kSymLabel && symbol->kind != kSymBareLabel)) {
            return fail(ctx, kMsgUndefined, label);
        }
        *value = sameText(name, u"BANK") ? symbol->bank : static_cast<int32_t>(static_cast<uint32_t>(symbol->value) / 0x2000);
        return kOk;
    }
    const NKMOD_STRMAP* map = (name[0] == u'.' && ctx->file) ? &ctx->file->functions : &ctx->functions;
    const auto* function = static_cast<const AsmTextFunction*>(host->mapFind(map, name));
    if (!function) return fail(ctx, kMsgUndefined, name);
    return callTextFunction(ctx, function, args, length, value);
}

// Reads one operand at *cursor: a character constant, a call, a number or a
// symbol; leaves the cursor after it and its blanks.
int32_t readOperand(AsmContext* ctx, const char16_t** cursor, int32_t* value) {
    const char16_t* p = *cursor;
    if (*p == u'\'') {
        if (p[1] == 0 || p[2] != u'\'') return fail(ctx, kMsgBadText);
        *value = p[1];
        *cursor = skip(p + 3);
        return kOk;
    }
    if (ctx->dialect == kDialect6502 && *p == u'#') ++p;
    char16_t token[kNameMax + 2];
    size_t n = 0;
    if (p[0] == u'.' && p[1] == u'@' && p[2] == u'@' && p[3] == u'_') {
        for (int i = 0; i < 8 && p[i]; ++i) token[n++] = p[i];
        p += n;
    } else {
        if (*p == u'.') token[n++] = *p++;
        if (ctx->backend == kBackendTms9995 && *p == u'>') {
            token[n++] = u'$';
            ++p;
        }
        // "$", "%" and "#" begin a token (hexadecimal, binary, immediate);
        // further on they are operators, so that 5%3 reads as a remainder.
        while (charClass(*p) & kClassToken) {
            if (n > 0 && (*p == u'$' || *p == u'%' || *p == u'#')) break;
            if (n >= kNameMax) return fail(ctx, kMsgTooLong);
            token[n++] = *p++;
        }
    }
    token[n] = 0;
    if (*p && !(charClass(*p) & kClassDelimiter)) return fail(ctx, kMsgBadText);
    if (n == 0) return fail(ctx, kMsgBadText);
    p = skip(p);
    if (*p == u'(') {
        // A call: the text up to the matching parenthesis.
        const char16_t* open = p;
        int depth = 0;
        const char16_t* q = p;
        for (; *q; ++q) {
            if (*q == u'(') ++depth;
            if (*q == u')' && --depth == 0) break;
        }
        if (!*q) return fail(ctx, kMsgSyntax);
        const int32_t result = evalCall(ctx, token, open + 1, static_cast<size_t>(q - open - 1), value);
        if (result < 0) return result;
        *cursor = skip(q + 1);
        return kOk;
    }
    const int32_t result = numberOrSymbol(ctx, token, value);
    if (result < 0) return result;
    *cursor = p;
    return kOk;
}

// The binary operator at p; its code and length, or 0.
uint8_t readOperator(const char16_t* p, int* length) {
    *length = 1;
    switch (p[0]) {
    case u'*': return kOpMul;
    case u'/': return kOpDiv;
    case u'%': return kOpMod;
    case u'+': return kOpAdd;
    case u'-': return kOpSub;
    case u'&': return kOpAnd;
    case u'^': return kOpXor;
    case u'|': return kOpOr;
    case u'=': return kOpEq;
    case u'!':
        if (p[1] != u'=') return 0;
        *length = 2;
        return kOpNe;
    case u'<':
        if (p[1] == u'<') { *length = 2; return kOpShl; }
        if (p[1] == u'=') { *length = 2; return kOpLe; }
        return kOpLt;
    case u'>':
        if (p[1] == u'>') { *length = 2; return kOpShr; }
        if (p[1] == u'=') { *length = 2; return kOpGe; }
        return kOpGt;
    default:
        return 0;
    }
}

bool pushOperator(Work& w, uint8_t code) {
    if (w.operatorCount >= kOperators) return false;
    w.operators[w.operatorCount++] = code;
    return true;
}

bool emit(Work& w, uint8_t code) {
    if (w.outputCount >= kOutput) return false;
    w.output[w.outputCount++] = code;
    return true;
}

int32_t toPostfix(AsmContext* ctx, const char16_t* text, Work& w) {
    const char16_t* p = skip(text);
    for (;;) {
        // Opening parentheses, and unary operators in front of them.
        for (;;) {
            if (*p == u'(') {
                if (!pushOperator(w, 0)) return fail(ctx, kMsgComplex);
                ++w.depth;
                p = skip(p + 1);
                if (ctx->dialect == kDialect6502 && *p == u')') return fail(ctx, kMsgSyntax);
                continue;
            }
            const char16_t* q = p;
            bool logicalNot = false;
            uint8_t sign = 0;
            if (*q == u'!' && q[1] != u'=') {
                logicalNot = true;
                q = skip(q + 1);
            }
            while (*q == u'-' || *q == u'~') {
                sign = *q == u'-' ? kOpNeg : kOpCpl;
                q = skip(q + 1);
            }
            if ((logicalNot || sign) && *q == u'(') {
                // The sign applies first, then "!": "!" lies deeper on the stack.
                if (logicalNot && !pushOperator(w, kOpNot)) return fail(ctx, kMsgComplex);
                if (sign && !pushOperator(w, sign)) return fail(ctx, kMsgComplex);
                p = q;
                continue;
            }
            int32_t value = 0;
            if (!*q) return fail(ctx, kMsgBadText);
            const int32_t read = readOperand(ctx, &q, &value);
            if (read < 0) return read;
            if (sign == kOpNeg) value = static_cast<int32_t>(0u - static_cast<uint32_t>(value));
            if (sign == kOpCpl) value = ~value;
            if (logicalNot) value = value == 0 ? 1 : 0;
            if (w.valueCount >= kValues) return fail(ctx, kMsgComplex);
            w.values[w.valueCount] = value;
            if (!emit(w, static_cast<uint8_t>(0x80 | w.valueCount))) return fail(ctx, kMsgComplex);
            ++w.valueCount;
            p = q;
            break;
        }
        // Closing parentheses.
        while (*p == u')') {
            if (w.depth == 0) return fail(ctx, kMsgSyntax);
            while (w.operatorCount > 0 && w.operators[w.operatorCount - 1] != 0) {
                if (!emit(w, w.operators[--w.operatorCount])) return fail(ctx, kMsgComplex);
            }
            --w.operatorCount; // the marker
            --w.depth;
            p = skip(p + 1);
        }
        if (!*p) {
            if (w.depth > 0) return fail(ctx, kMsgSyntax);
            while (w.operatorCount > 0) {
                if (!emit(w, w.operators[--w.operatorCount])) return fail(ctx, kMsgComplex);
            }
            return kOk;
        }
        int length = 0;
        const uint8_t code = readOperator(p, &length);
        if (!code) return fail(ctx, kMsgSyntax);
        while (w.operatorCount > 0) {
            const uint8_t top = w.operators[w.operatorCount - 1];
            if (top == 0 || kLevel[top] > kLevel[code]) break;
            if (!emit(w, top)) return fail(ctx, kMsgComplex);
            --w.operatorCount;
        }
        if (!pushOperator(w, code)) return fail(ctx, kMsgComplex);
        p = skip(p + length);
    }
}

int32_t apply(uint8_t code, int32_t a, int32_t b) {
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    switch (code) {
    case kOpMul: return static_cast<int32_t>(ua * ub);
    case kOpDiv:
        if (b == 0) return 0;
        if (a == INT32_MIN && b == -1) return INT32_MIN;
        return a / b;
    case kOpMod:
        if (b == 0 || b == -1) return 0;
        return a % b;
    case kOpAdd: return static_cast<int32_t>(ua + ub);
    case kOpSub: return static_cast<int32_t>(ua - ub);
    case kOpShl: return static_cast<int32_t>(ua << (ub & 31));
    case kOpShr: {
        const uint32_t shift = ub & 31;
        const uint32_t shifted = ua >> shift;
        // Arithmetic: the sign fills the vacated bits.
        return static_cast<int32_t>(a < 0 && shift ? shifted | ~(0xFFFFFFFFu >> shift) : shifted);
    }
    case kOpAnd: return a & b;
    case kOpXor: return a ^ b;
    case kOpOr: return a | b;
    case kOpNe: return a != b;
    case kOpEq: return a == b;
    case kOpLe: return a <= b;
    case kOpGe: return a >= b;
    case kOpLt: return a < b;
    case kOpGt: return a > b;
    default: return 0;
    }
}

} // namespace

int32_t evalAsmExpression(AsmContext* ctx, const char16_t* text, int32_t* value) {
    Work w;
    w.valueCount = w.operatorCount = w.outputCount = w.depth = 0;
    const int32_t converted = toPostfix(ctx, text, w);
    if (converted < 0) return converted;
    int32_t stack[kValues];
    uint32_t n = 0;
    for (uint32_t i = 0; i < w.outputCount; ++i) {
        const uint8_t code = w.output[i];
        if (code & 0x80) {
            if (n >= kValues) return fail(ctx, kMsgComplex);
            stack[n++] = w.values[code & 0x7F];
            continue;
        }
        if (code >= kOpNeg) {
            if (n < 1) return fail(ctx, kMsgComplex);
            int32_t& v = stack[n - 1];
            if (code == kOpNeg) v = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
            if (code == kOpCpl) v = ~v;
            if (code == kOpNot) v = v == 0 ? 1 : 0;
            continue;
        }
        if (n < 2) return fail(ctx, kMsgComplex);
        const int32_t b = stack[--n];
        const int32_t a = stack[--n];
        stack[n++] = apply(code, a, b);
    }
    if (n == 0) return fail(ctx, kMsgComplex);
    *value = stack[0];
    return kOk;
}

} // namespace nkasm
