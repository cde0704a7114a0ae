/*
 * Checks that freeDiskSpace gives a positive byte count for an existing folder and, for a missing
 * path, an error naming GetDiskFreeSpaceExW.
 */
#include <gtest/gtest.h>

#include "platform/disk_space/disk_space.hpp"
#include "testlib/test_support.hpp"

TEST(DiskSpaceWindows, FreeBytesOfAFolderAndAFailureForAMissingOne) {
    testing_support::TempDir dir;
    auto free = platform::freeDiskSpace(dir.path());
    ASSERT_TRUE(free) << free.error();
    EXPECT_GT(*free, 0u);

    auto missing = platform::freeDiskSpace(dir.file("missing\\deeper"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("GetDiskFreeSpaceExW"), std::string::npos) << missing.error();
}
