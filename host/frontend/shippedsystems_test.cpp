// Every system nuvok ships, built as the program builds it from the program
// folder's config/ with the real module files and the "window" kind: its
// first screen is its picture, and it shows when the machine starts, also
// in debugger mode, where every screen has a window of its own that a
// system may leave hidden at start.
#include <gtest/gtest.h>

#include <string>

#include "builder.h"
#include "containers.h"
#include "hostservices.h"
#include "loader.h"
#include "nkmodwindow.h"
#include "sysdesc.h"
#include "testsupport/testing.h"
#include "text.h"

namespace nk {
namespace {

using test::u16;

TEST(ShippedSystems, EachShowsItsFirstScreenWhenItStarts) {
    const std::u16string folder = u16(NUVOK_PROGRAM_DIR_FOR_TEST "/");
    setProgramFolderForTests(folder.c_str());
    ASSERT_EQ(buildHostServices(), 0);
    ASSERT_EQ(registerWindowKind(), 0);
    EntryList<ConfigEntry> systems{};
    ASSERT_EQ(listConfigurations(&systems), 0);
    uint32_t built = 0;
    for (ConfigEntry* entry = systems.first; entry; entry = entry->next) {
        NkSystem* system = entry->system;
        SCOPED_TRACE(test::narrow(system->shortName));
        NKMOD_LANGTABLE strings{};
        loadMachineStrings(&strings, nullptr, system);
        NKMOD_MACHINE* machine = buildMachine(&strings, system);
        EXPECT_NE(machine, nullptr) << "the system does not build";
        if (machine) {
            ++built;
            const CNkmodWindow* screen = firstScreenWindow();
            EXPECT_NE(screen, nullptr) << "the system has no screen";
            if (screen) EXPECT_EQ(screen->shownAtStart, 1u);
            // Nothing of this run is kept in the program folder.
            machine->statePath[0] = 0;
            destroyMachine(machine);
        }
        freeMachineStrings(&strings);
    }
    EXPECT_GE(built, 17u) << "the shipped systems were not all found";
    freeConfigurations(&systems);
    hostResetForTests();
    loaderResetForTests();
    setProgramFolderForTests(nullptr);
}

}  // namespace
}  // namespace nk
