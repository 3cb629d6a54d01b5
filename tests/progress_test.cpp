// The progress line as the work goes: the bytes of a copy counted as each
// of its steps is done, so that the line moves within a large member, and
// a member counted once it is finished.
#include "archive_builder.h"
#include "member_extract.h"
#include "quillmar_common.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace
{

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

// One drawing of the line: "5.0 MiB of 9.0 MiB (56%), 1 of 3 files, ...".
struct DRAWN_LINE {
    std::string text;
    double done = 0; // bytes, as the line rounds them
    std::size_t members = 0;
};

// The drawings in what the line's stream got: each after a CR, an erasure
// (spaces alone) left out.
std::vector<DRAWN_LINE> lines_drawn(const std::string &stream)
{
    std::vector<DRAWN_LINE> lines;
    std::size_t at = 0;
    while ((at = stream.find('\r', at)) != std::string::npos) {
        const std::size_t end = stream.find_first_of("\r\n", at + 1);
        std::string text = stream.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        at = end == std::string::npos ? stream.size() : end;
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.empty())
            continue;
        DRAWN_LINE line{text, 0, 0};
        double value = 0;
        char unit[8] = {};
        const std::size_t files = text.find("), ");
        if (std::sscanf(text.c_str(), "%lf %7s of", &value, unit) != 2 ||
            files == std::string::npos ||
            std::sscanf(text.c_str() + files + 3, "%zu of", &line.members) != 1) {
            ADD_FAILURE() << "not a progress line: " << text;
            continue;
        }
        const std::string units[] = {"B", "KiB", "MiB", "GiB"};
        for (std::size_t u = 0; u < std::size(units); ++u) {
            if (unit == units[u])
                line.done = value * std::pow(1024.0, static_cast<double>(u));
        }
        lines.push_back(line);
    }
    return lines;
}

// A clock one second later at every reading: every count draws the line.
PROGRESS_CLOCK clock_of_seconds()
{
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    return [now] {
        *now += std::chrono::seconds(1);
        return *now;
    };
}

// A member copied (into a file, by one thread and by four; and read to its
// end) with its line drawn at every count: the line shows its bytes before
// it ends.
TEST(ProgressLine, MovesWithinAMember)
{
    const TEMP_DIR dir;
    const CWD_GUARD in_dir(dir.path);
    const std::uint64_t size = 40 * MIB;
    write_bytes("DATA.WAD", std::string(size, 'd'));
    const FILE_PTR wad(std::fopen("DATA.WAD", "rb"));
    ASSERT_TRUE(wad);
    for (const unsigned threads : {1u, 4u, 0u}) {
        SCOPED_TRACE(threads == 0 ? "read to its end" : std::to_string(threads) + " threads");
        const FILE_PTR line(std::tmpfile());
        ASSERT_TRUE(line);
        PROGRESS progress;
        progress.stream = line.get();
        progress.clock = clock_of_seconds();
        progress_begin(progress, PROGRESS_MODE::ALWAYS, 1, size);
        EXTRACT_CONTEXT context;
        context.wad_fd = fileno(wad.get());
        context.progress = &progress;
        context.settings.copy_threads = std::max(threads, 1u);
        const EXTRACT_ITEMINFO item{"M" + std::to_string(threads), 0,
                                    static_cast<std::uint32_t>(size)};
        const MEMBER_OUTCOME outcome =
            threads == 0 ? test_member(item, context) : extract_member(item, context);
        ASSERT_EQ(outcome.result, MEMBER_RESULT::WRITTEN);
        progress_erase(progress);
        const std::vector<DRAWN_LINE> lines = lines_drawn(read_back(line.get()));
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const DRAWN_LINE &drawn) {
            return drawn.done > 0 && drawn.done < size - 0.05 * MIB;
        }));
        const std::string last = "40.0 MiB of 40.0 MiB (100%), 0 of 1 files, ";
        EXPECT_EQ(lines.back().text.substr(0, last.size()), last);
    }
}

// pairrip, pairpack and pairpack --compact, whose line is drawn after a
// second, reading the second of three members (or the data file) slowly, a
// chunk every 200 ms: a line shows the first member counted, once it is
// finished, and bytes of the second before it ends.
TEST(ProgressLine, ShowsAMemberAsItIsCopiedAndTheOnesBeforeIt)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the fault library slows the disk, and wine does not load it";
    const TEMP_DIR dir;
    write_bytes(dir.path + "/A", std::string(MIB, 'a'));
    write_bytes(dir.path + "/B", std::string(8 * MIB, 'b'));
    write_bytes(dir.path + "/C", "c");
    std::filesystem::create_directory(dir.path + "/out");
    const auto slow = [&](const std::string &file) {
        return with_faults(slow_reads(dir.path + "/" + file, 200));
    };
    const struct {
        const char *what;
        const char *program;
        std::vector<std::string> args;
        std::string slow_file;
    } runs[] = {
        {"packing", PAIRPACK_PROGRAM, {"--progress", "P", "A", "B", "C"}, "B"},
        {"extracting", PAIRRIP_PROGRAM, {"--progress", "-C", "out", "P"}, "P.WAD"},
        {"compacting", PAIRPACK_PROGRAM, {"--progress", "--compact", "P"}, "P.WAD"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.what);
        const RUN_RESULT result = run_program(run.program, run.args, dir.path, slow(run.slow_file));
        ASSERT_EQ(result.status, 0) << result.output << result.errors;
        const std::vector<DRAWN_LINE> lines = lines_drawn(result.errors);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const DRAWN_LINE &drawn) {
            return drawn.members == 1 && drawn.done > 1.05 * MIB && drawn.done < 8.95 * MIB;
        })) << result.errors;
    }
}

} // namespace
