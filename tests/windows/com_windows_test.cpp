// COM on the calling thread for a scope: what ShellExecuteW and WMI are
// called with.
#include <windows.h>
// windows.h first: objbase.h needs its types.
#include <gtest/gtest.h>
#include <objbase.h>

#include <thread>

#include "support/os/com_windows.hpp"

namespace {

// The apartment of this thread's COM, or -1 when COM is not initialised.
int apartment() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? static_cast<int>(type) : -1;
}

}  // namespace

TEST(ComScope, InitialisesForItsScopeAndKeepsAnApartmentFoundThere) {
    std::thread([] {
        {
            support::os::ComScope com(support::os::kShellApartment);
            EXPECT_TRUE(com.ready());
            // The first single-threaded apartment of a process is its main one.
            EXPECT_TRUE(apartment() == APTTYPE_STA || apartment() == APTTYPE_MAINSTA)
                << apartment();
        }
        EXPECT_EQ(apartment(), -1) << "undone at the end of the scope";
    }).join();

    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            support::os::ComScope com(support::os::kShellApartment);
            EXPECT_TRUE(com.ready()) << "COM works in the thread's own apartment";
        }
        EXPECT_EQ(apartment(), APTTYPE_MTA) << "the thread's own COM stays";
        CoUninitialize();
    }).join();
}
