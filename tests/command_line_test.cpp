// How the programs read their command line, apart from any run.
#include "explorer_launch.h"

#include <gtest/gtest.h>

namespace
{

TEST(ExplorerLaunch, DroppedArchiveFilesAreTheirBaseName)
{
    struct CASE {
        const char *argument;
        bool dropped;
        const char *base_name;
    };
    const CASE cases[] = {
        {"C:\\games\\DATA.IDX", true, "C:\\games\\DATA"},
        {"C:\\games\\data.wad", true, "C:\\games\\data"},
        {"x.Idx", true, "x"},
        {"C:\\games\\DATA", false, ""},
        {"C:\\games\\DATA.TXT", false, ""},
        {"C:\\games\\.IDX", false, ""},
        {".IDX", false, ""},
        {"IDX", false, ""},
    };
    for (const CASE &c : cases) {
        std::string base_name;
        EXPECT_EQ(dropped_archive_base(c.argument, base_name), c.dropped) << c.argument;
        EXPECT_EQ(base_name, c.base_name) << c.argument;
    }
}

} // namespace
