// The entry of the assembler module file: its one kind, "assembler".
#include "asmkind.h"

extern "C" NKMOD_EXPORT uint32_t nkmod_getModuleInfo(const NKMOD_HOST* host, NKMOD_INFO* records) {
    if (!records) return 1;
    nkasm::host = host;
    nkasm::assemblerInit(&records[0]);
    return 1;
}
