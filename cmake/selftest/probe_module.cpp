// Uses threads, exceptions and std::string so that a module file that still
// needed libstdc++, libgcc or winpthread DLLs would fail to load or be caught
// by the import check.
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#define PROBE_EXPORT __declspec(dllexport)
#else
#define PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" int nuvok_probe_hidden(int value)
{
    return value;
}

extern "C" PROBE_EXPORT int nuvok_probe(int value)
{
    int result = 0;
    std::thread worker([&result, value] {
        try {
            throw std::runtime_error(std::to_string(value));
        } catch (const std::exception& e) {
            result = nuvok_probe_hidden(std::stoi(e.what())) * 2 + 1;
        }
    });
    worker.join();
    return result;
}
