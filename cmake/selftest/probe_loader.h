#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using ProbeFn = int (*)(int);

// LoadLibraryW wants backslashes; a path with '/' can fail on real Windows.
inline void* probeOpen(const std::string& path)
{
#ifdef _WIN32
    std::wstring wide;
    for (char c : path)
        wide += (c == '/') ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return reinterpret_cast<void*>(
        LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
#else
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

inline void* probeSymbol(void* module, const char* name)
{
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

inline void probeClose(void* module)
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}
