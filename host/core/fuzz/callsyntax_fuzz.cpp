// The argument syntax of system descriptions: "word(arg, ...)" texts split
// and converted by a signature, as the module, assign and setup sections
// are. The first byte gives the signature's length (0-7), the next bytes its
// type codes; the rest is the text, one unit per byte (the text's own units
// come from the settings reader, which allows any of them inside quotes).
#include <cstdint>
#include <string>

#include "fuzz_machine.h"
#include "sysdesc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t count = data[0] % 8;
    if (size < 1 + count) return 0;
    const uint8_t* signature = data + 1;
    std::u16string text;
    for (size_t i = 1 + count; i < size; ++i) {
        if (data[i] == 0) break;
        text += static_cast<char16_t>(data[i]);
    }
    NKMOD_MACHINE* machine = nk::fuzz::fuzzMachine();

    static nk::ParsedCall call;
    if (nk::parseCallSyntax(text.c_str(), &call) == 0) {
        FUZZ_CHECK(call.word != nullptr && call.argCount >= 0 && call.argCount <= nk::kMaxCallArguments);
        for (int32_t i = 0; i < call.argCount; ++i) nk::fuzz::length16(call.args[i]);
        const int32_t rc = nk::parseArguments(machine, &call, signature, static_cast<int32_t>(count));
        FUZZ_CHECK(rc == 0 || rc == -2);
        if (rc == 0) {
            for (int32_t i = 0; i < call.argCount; ++i)
                if (call.values[i].present && call.values[i].text) nk::fuzz::length16(call.values[i].text);
        }
        nk::findMenuName(call.word);
    }

    // The text-argument forms, on the whole text.
    char16_t copy[300];
    nk::copyTextArgument(text.c_str(), copy, sizeof copy / sizeof copy[0]);
    std::u16string inPlace = text;
    if (const char16_t* parsed = nk::parseTextArgument(inPlace.data())) nk::fuzz::length16(parsed);
    inPlace = text;
    if (const char16_t* unquoted = nk::unquoteArgument(inPlace.data())) nk::fuzz::length16(unquoted);
    uint32_t flags = 0;
    nk::parseFileselFlags(text.c_str(), &flags);
    return 0;
}
