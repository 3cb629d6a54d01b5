// pairmount: the mounted folder against extraction, its reads, and its
// refusal of every change.  Mounting needs root (or a user FUSE may
// mount for) and /dev/fuse; without them the tests skip, but not under CI.
#include "archive_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

bool can_mount()
{
    return access("/dev/fuse", R_OK | W_OK) == 0 && geteuid() == 0 &&
           (access("/usr/bin/fusermount3", X_OK) == 0 || access("/bin/fusermount3", X_OK) == 0);
}

#define SKIP_UNLESS_MOUNTING_WORKS()                                                               \
    do {                                                                                           \
        if (!can_mount() && !under_ci())                                                           \
            GTEST_SKIP() << "mounting needs root, /dev/fuse and fusermount3 (Debian: fuse3)";      \
    } while (0)

// base_name mounted on folder/mnt for the guard's lifetime.
struct MOUNTED {
    std::string path;
    RUN_RESULT run;

    MOUNTED(const std::string &folder, const std::string &base_name,
            const std::vector<std::string> &options = {})
        : path(folder + "/mnt")
    {
        fs::create_directory(path);
        std::vector<std::string> args = options;
        args.push_back(base_name);
        args.push_back(path);
        run = run_program(PAIRMOUNT_PROGRAM, args, folder);
    }
    MOUNTED(const MOUNTED &) = delete;
    MOUNTED &operator=(const MOUNTED &) = delete;
    ~MOUNTED()
    {
        if (run.status == 0)
            run_program("/bin/fusermount3", {"-u", path}, "/");
    }
};

std::string pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + seed + (i >> 11));
    return bytes;
}

// Every file of folder and its bytes.
std::map<std::string, std::string> files_of(const std::string &folder)
{
    std::map<std::string, std::string> files;
    for (const std::string &name : list_dir(folder))
        files[name] = read_bytes(folder + "/" + name);
    return files;
}

// Polls done every interval until it holds, for a few seconds at most.
// Result: whether it did.
bool eventually(const std::function<bool()> &done,
                std::chrono::milliseconds interval = std::chrono::milliseconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// files_of, or nothing while a file cannot be read.
std::map<std::string, std::string> files_now(const std::string &folder)
{
    try {
        return files_of(folder);
    } catch (const std::exception &) {
        return {};
    }
}

// True when path is a folder that nothing is mounted on.
bool not_mounted(const std::string &path)
{
    struct stat folder = {};
    struct stat above = {};
    return stat(path.c_str(), &folder) == 0 && stat((path + "/..").c_str(), &above) == 0 &&
           folder.st_dev == above.st_dev;
}

// The modification time of path.
struct timespec mtime_of(const std::string &path)
{
    struct stat file = {};
    return stat(path.c_str(), &file) == 0 ? file.st_mtim : timespec{};
}

// The bytes the open file fd reads from its start to its end, or, when a
// read fails, nothing and errno in error.
std::string read_to_end(int fd, int &error)
{
    std::string bytes;
    char buffer[65536];
    error = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (got < 0) {
            error = errno;
            return {};
        }
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Unmounts path on destruction.
struct UNMOUNT_GUARD {
    std::string path;

    explicit UNMOUNT_GUARD(std::string mounted) : path(std::move(mounted)) {}
    UNMOUNT_GUARD(const UNMOUNT_GUARD &) = delete;
    UNMOUNT_GUARD &operator=(const UNMOUNT_GUARD &) = delete;
    ~UNMOUNT_GUARD() { run_program("/bin/fusermount3", {"-u", path}, "/"); }
};

// A descriptor, closed on destruction.
struct OPEN_FD {
    int fd = -1;

    explicit OPEN_FD(int opened) : fd(opened) {}
    OPEN_FD(const OPEN_FD &) = delete;
    OPEN_FD &operator=(const OPEN_FD &) = delete;
    ~OPEN_FD()
    {
        if (fd >= 0)
            close(fd);
    }
};

TEST(Pairmount, FolderHoldsWhatPairripWrites)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    ARCHIVE_BUILDER damaged;
    add_member(damaged, "README.TXT", "readme");
    add_member(damaged, "readme.txt", "other case");
    add_member(damaged, "README.TXT", "repeated");
    add_member(damaged, "", "nameless");
    add_member(damaged, "a/b", "slash");
    add_member(damaged, "file0003.dat", "named like a generated one");
    add_record(damaged, "PAST.END", 100000, 4);
    add_record(damaged, "CUT", 3, 1000);
    add_member(damaged, "EMPTY", "");
    for (const ARCHIVE_BUILDER &archive : {damaged, ARCHIVE_BUILDER{}}) {
        const TEMP_DIR dir;
        write_archive(archive, dir.path + "/D");
        const RUN_RESULT extracted = run_program(PAIRRIP_PROGRAM, {"-C", "out", "D"}, dir.path);
        ASSERT_EQ(extracted.status, 0);
        const MOUNTED mounted(dir.path, "D");
        ASSERT_EQ(mounted.run.status, 0) << mounted.run.output << mounted.run.errors;
        // Its own banner, the same analysis, then the mount.
        const std::string analysis = extracted.output.substr(
            PAIRRIP_BANNER.size(), extracted.output.find("Extracting ") - PAIRRIP_BANNER.size());
        EXPECT_EQ(mounted.run.output.substr(0, mounted.run.output.find("Mounting ")),
                  PAIRMOUNT_BANNER + analysis.substr(0, analysis.find("Done")));
        EXPECT_EQ(files_of(mounted.path), files_of(dir.path + "/out"));
        struct stat folder = {};
        struct stat member = {};
        struct stat wad = {};
        ASSERT_EQ(stat(mounted.path.c_str(), &folder), 0);
        ASSERT_EQ(stat((dir.path + "/D.WAD").c_str(), &wad), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0555u);
        if (!archive.idx.empty()) {
            ASSERT_EQ(stat((mounted.path + "/README.TXT").c_str(), &member), 0);
            EXPECT_EQ(member.st_mode, S_IFREG | 0444u);
            EXPECT_EQ(member.st_mtime, wad.st_mtime);
            EXPECT_EQ(member.st_size, 6);
        }
        errno = 0;
        EXPECT_NE(stat((mounted.path + "/NO.SUCH").c_str(), &member), 0);
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST(Pairmount, ManPageAndCompletionNameWhatTheHelpLists)
{
    const TEMP_DIR dir;
    const RUN_RESULT help = run_program(PAIRMOUNT_PROGRAM, {"--help"}, dir.path);
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind(PAIRMOUNT_BANNER, 0), 0u) << help.output;
    const std::set<std::string> listed = options_in_help(help.output);
    EXPECT_EQ(options_in_man_page(PAIRRIP_SOURCE_DIR, "pairmount"), listed);
    EXPECT_EQ(options_completed(PAIRRIP_SOURCE_DIR, "pairmount", PAIRMOUNT_PROGRAM), listed);
}

TEST(Pairmount, PairThatCannotBeUsedIsRefused)
{
    const TEMP_DIR dir;
    fs::create_directory(dir.path + "/mnt");
    write_bytes(dir.path + "/ONLY.IDX", "");
    ASSERT_EQ(mkfifo((dir.path + "/FIFO.IDX").c_str(), 0644), 0);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"MISSING", "mnt"}, "Can't open IDX file MISSING.IDX.\n"},
        {{"ONLY", "mnt"}, "Can't open WAD file ONLY.WAD.\n"},
        {{"FIFO", "mnt"}, "Can't open IDX file FIFO.IDX: not a regular file.\n"},
        {{"ONLY.IDX"}, "Not enough parameters.\n"},
        {{"ONLY", "mnt", "more"}, "Too many parameters.\n"},
        {{"-o", "ro,umask=0", "ONLY", "mnt"},
         "Mount option umask would change the files' modes or owner: refused.\n"},
        {{"-o", "uid=5", "ONLY", "mnt"}, "Mount option uid would change"},
        {{"-z", "ONLY", "mnt"}, "Unknown option -z.\n"},
    };
    for (const auto &c : cases) {
        const RUN_RESULT run = run_program(PAIRMOUNT_PROGRAM, c.args, dir.path);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    write_bytes(dir.path + "/ONLY.WAD", "");
    const RUN_RESULT no_folder = run_program(PAIRMOUNT_PROGRAM, {"ONLY", "ONLY.WAD"}, dir.path);
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_NE(no_folder.output.find("Can't mount on ONLY.WAD: it is no folder.\n"),
              std::string::npos);
    const RUN_RESULT missing = run_program(PAIRMOUNT_PROGRAM, {"ONLY", "none"}, dir.path);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("Can't mount on none: No such file or directory.\n"),
              std::string::npos);
    if (can_mount() || under_ci()) {
        // A mount that libfuse cannot make, after the analysis.
        const RUN_RESULT failed =
            run_program(PAIRMOUNT_PROGRAM, {"-f", "-o", "max_read=1", "ONLY", "mnt"}, dir.path);
        EXPECT_EQ(failed.status, 1) << failed.errors;
    }
}

TEST(Pairmount, ReadsFromManyThreadsAndAtTheEnd)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    const std::string large = pattern(24u << 20, 7);
    ARCHIVE_BUILDER archive;
    add_member(archive, "SMALL", "0123456789");
    add_member(archive, "LARGE", large);
    add_member(archive, "AFTER", "after");
    write_archive(archive, dir.path + "/D");
    const MOUNTED mounted(dir.path, "D");
    ASSERT_EQ(mounted.run.status, 0) << mounted.run.errors;

    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            const int fd = open((mounted.path + "/LARGE").c_str(), O_RDONLY);
            std::mt19937 random(t);
            std::string buffer(300000, '\0');
            for (int i = 0; i < 50 && fd >= 0; ++i) {
                const std::size_t offset = random() % large.size();
                const std::size_t size = 1 + random() % buffer.size();
                const ssize_t got = pread(fd, buffer.data(), size, static_cast<off_t>(offset));
                const std::size_t expected = std::min(size, large.size() - offset);
                if (got != static_cast<ssize_t>(expected) ||
                    buffer.compare(0, expected, large, offset, expected) != 0)
                    ++wrong;
            }
            if (fd < 0)
                ++wrong;
            else
                close(fd);
        });
    }
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);

    // At and past the end: the bytes up to it, then nothing.
    const int fd = open((mounted.path + "/SMALL").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[64];
    EXPECT_EQ(pread(fd, buffer, sizeof buffer, 6), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(pread(fd, buffer, sizeof buffer, 10), 0);
    EXPECT_EQ(pread(fd, buffer, sizeof buffer, 1000), 0);
    close(fd);

    // A data file that became shorter: EIO, never another member's bytes.
    ASSERT_EQ(truncate((dir.path + "/D.WAD").c_str(), 10 + (12 << 20)), 0);
    const int cut = open((mounted.path + "/LARGE").c_str(), O_RDONLY | O_DIRECT);
    const int cut_fd = cut >= 0 ? cut : open((mounted.path + "/LARGE").c_str(), O_RDONLY);
    ASSERT_GE(cut_fd, 0);
    std::string rest(4096, '\0');
    errno = 0;
    EXPECT_EQ(pread(cut_fd, rest.data(), rest.size(), 20 << 20), -1);
    EXPECT_EQ(errno, EIO);
    close(cut_fd);
    const int after = open((mounted.path + "/AFTER").c_str(), O_RDONLY);
    errno = 0;
    EXPECT_EQ(read(after, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);
    close(after);
    // ... and only for them: what it still has reads as before, up to the
    // cut.
    EXPECT_EQ(read_bytes(mounted.path + "/SMALL"), "0123456789");
    const int kept = open((mounted.path + "/LARGE").c_str(), O_RDONLY | O_DIRECT);
    ASSERT_GE(kept, 0) << std::strerror(errno);
    for (const std::size_t offset :
         {std::size_t{0}, std::size_t{5} << 20, (std::size_t{12} << 20) - 4096}) {
        EXPECT_EQ(pread(kept, rest.data(), rest.size(), static_cast<off_t>(offset)), 4096)
            << offset;
        EXPECT_TRUE(same_bytes(rest, large.substr(offset, 4096))) << offset;
    }
    errno = 0;
    EXPECT_EQ(pread(kept, rest.data(), rest.size(), (12 << 20) - 4095), -1);
    EXPECT_EQ(errno, EIO);
    close(kept);
}

TEST(Pairmount, DataFileChangedAfterTheMountGivesEio)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.TXT", "archive's bytes");
    write_archive(archive, dir.path + "/D");
    // A mount point named like an option is a folder all the same.
    fs::create_directory(dir.path + "/-V");
    const RUN_RESULT mounted = run_program(PAIRMOUNT_PROGRAM, {"-q", "--", "D", "-V"}, dir.path);
    ASSERT_EQ(mounted.status, 0) << mounted.errors;
    const UNMOUNT_GUARD unmount{dir.path + "/-V"};
    EXPECT_EQ(read_bytes(dir.path + "/-V/A.TXT"), "archive's bytes");
    const std::string wad = dir.path + "/D.WAD";
    // Only appended to: what it had is kept.
    const int appended = open(wad.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(appended, "more", 4), 4);
    close(appended);
    EXPECT_EQ(read_bytes(dir.path + "/-V/A.TXT"), "archive's bytes");
    // Rewritten in place, the same length: the index no longer describes
    // it.  Its time set apart, as a later write stamps it whatever the
    // grain of the clock.
    const int fd = open(wad.c_str(), O_WRONLY);
    ASSERT_EQ(write(fd, "other bytes!!!!", 15), 15);
    const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(futimens(fd, later), 0);
    close(fd);
    char buffer[32];
    // Nor once it grows again: what was rewritten stays rewritten.
    for (const char *after : {"the rewrite", "a second append"}) {
        const int member = open((dir.path + "/-V/A.TXT").c_str(), O_RDONLY);
        errno = 0;
        EXPECT_EQ(read(member, buffer, sizeof buffer), -1) << after;
        EXPECT_EQ(errno, EIO) << after;
        close(member);
        const int grown = open(wad.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(write(grown, "more", 4), 4);
        close(grown);
    }
}

// Readers in a loop while the data file only grows, by appends of a byte
// at a time and by pairpack -u: every byte it had is served, every read is
// whole.  Then a cut: a read wholly before it is served in full, one that
// reaches past it fails as a whole, never a short read.
TEST(Pairmount, ReadsWhileTheDataFileGrowsAndAfterACut)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    const std::string first = pattern(40000, 3);
    const std::string second = pattern(300000, 5);
    ARCHIVE_BUILDER archive;
    add_member(archive, "FIRST", first);
    add_member(archive, "SECOND", second);
    write_archive(archive, dir.path + "/D");
    fs::create_directory(dir.path + "/in");
    write_bytes(dir.path + "/in/NEW", pattern(8u << 20, 9));
    const MOUNTED mounted(dir.path, "D", {"-q"});
    ASSERT_EQ(mounted.run.status, 0) << mounted.run.errors;
    const std::string wad = dir.path + "/D.WAD";

    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    const auto grow_while_reading = [&](const std::function<void()> &grow) {
        std::atomic<bool> done{false};
        reads = 0;
        wrong = 0;
        std::vector<std::thread> readers;
        for (const auto &member_bytes :
             {std::pair{"FIRST", &first}, std::pair{"SECOND", &second}}) {
            readers.emplace_back([&, name = member_bytes.first, bytes = member_bytes.second] {
                // Past the kernel's cache and through it, by turns.
                for (bool direct = true; !done; direct = !direct) {
                    const OPEN_FD member(open((mounted.path + "/" + name).c_str(),
                                              O_RDONLY | (direct ? O_DIRECT : 0)));
                    int error = 0;
                    if (member.fd < 0 || read_to_end(member.fd, error) != *bytes)
                        ++wrong;
                    ++reads;
                }
            });
        }
        grow();
        done = true;
        for (std::thread &reader : readers)
            reader.join();
        EXPECT_GT(reads.load(), 2);
        EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
    };
    // An append of a byte, then a read after it.
    const auto append_a_byte = [&] {
        const OPEN_FD appended(open(wad.c_str(), O_WRONLY | O_APPEND));
        ASSERT_EQ(write(appended.fd, "x", 1), 1);
        const int before = reads;
        eventually([&] { return reads > before; }, std::chrono::milliseconds(1));
    };
    {
        SCOPED_TRACE("200 appends of a byte");
        grow_while_reading([&] {
            // Each append while the readers read.
            for (int i = 0; i < 200; ++i)
                append_a_byte();
        });
    }
    {
        // As the system shows an append by a writer held up between its
        // time and its length (under load): the new time at the old length
        // for a while, then the length.
        SCOPED_TRACE("appends whose length comes 100 ms after their time");
        grow_while_reading([&] {
            for (int i = 0; i < 3; ++i) {
                struct stat data = {};
                ASSERT_EQ(stat(wad.c_str(), &data), 0);
                struct timespec times[2] = {data.st_atim, data.st_mtim};
                times[1].tv_sec += 1;
                ASSERT_EQ(utimensat(AT_FDCWD, wad.c_str(), times, 0), 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                append_a_byte();
            }
        });
    }
    {
        SCOPED_TRACE("pairpack -u");
        grow_while_reading([&] {
            const RUN_RESULT update =
                run_tool(TOOL::PAIRPACK, {"-q", "-u", "D", "in/NEW"}, dir.path);
            EXPECT_EQ(update.status, 0) << update.output;
        });
    }

    // The cut, mid-way through FIRST (at 0 in the data file).  The system
    // shows a cut's length before its time, for as long as it takes to
    // drop the pages past it: the first round finds the cut at the old
    // time, the second the time that follows it.
    struct stat before_cut = {};
    ASSERT_EQ(stat(wad.c_str(), &before_cut), 0);
    ASSERT_EQ(truncate(wad.c_str(), 36000), 0);
    const struct timespec old_time[2] = {before_cut.st_atim, before_cut.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, wad.c_str(), old_time, 0), 0);
    struct READ {
        std::size_t offset;
        std::size_t size;
        bool served; // else EIO
    };
    const READ cut_reads[] = {
        {0, 4000, true},      {32000, 4000, true},  {35999, 1, true},
        {34000, 4000, false}, {36000, 4000, false}, {39999, 1, false},
    };
    // A third round opens FIRST without O_DIRECT: the kernel's pages of
    // the bytes before the cut, which it holds from the readers, must not
    // give a read that reaches the cut's page fewer bytes with success.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 1) {
            ASSERT_EQ(utimensat(AT_FDCWD, wad.c_str(), nullptr, 0), 0);
        }
        const OPEN_FD member(
            open((mounted.path + "/FIRST").c_str(), O_RDONLY | (round < 2 ? O_DIRECT : 0)));
        ASSERT_GE(member.fd, 0) << std::strerror(errno);
        for (const READ &r : cut_reads) {
            SCOPED_TRACE(std::to_string(r.size) + " bytes at " + std::to_string(r.offset));
            std::string buffer(r.size, '\0');
            errno = 0;
            const ssize_t got =
                pread(member.fd, buffer.data(), r.size, static_cast<off_t>(r.offset));
            if (r.served) {
                EXPECT_EQ(got, static_cast<ssize_t>(r.size)) << std::strerror(errno);
                EXPECT_TRUE(same_bytes(buffer, first.substr(r.offset, r.size)));
            } else {
                EXPECT_EQ(got, -1);
                EXPECT_EQ(errno, EIO);
            }
        }
    }
    // Through the kernel's cache: all of it or EIO, never a member cut short.
    const OPEN_FD cached(open((mounted.path + "/FIRST").c_str(), O_RDONLY));
    int error = 0;
    EXPECT_EQ(read_to_end(cached.fd, error), "");
    EXPECT_EQ(error, EIO);
}

// Every way a pair is replaced on disk: the folder shows the new pair
// within a few seconds, without a remount, byte for byte.  A member held
// open from before reads its bytes as they were to its end, or gets EIO,
// never the new ones: through the kernel's cache, once the new ones were
// read through the mount, and past it (O_DIRECT), from the mount itself.
TEST(Pairmount, FollowsThePairReplacedOnDisk)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const std::string a = pattern(5000, 1);
    const std::string old_b = pattern(1u << 20, 2);
    const std::string new_b = pattern(200000, 3);
    using FILES = std::map<std::string, std::string>;
    const struct {
        const char *what;
        std::vector<std::pair<TOOL, std::vector<std::string>>> runs;
        FILES after;
    } cases[] = {
        {"pairpack -u",
         {{TOOL::PAIRPACK, {"-q", "-u", "P", "in/B", "in/NEW"}}},
         {{"A", a}, {"B", new_b}, {"C", "c"}, {"NEW", "new"}}},
        {"pairpack --compact",
         {{TOOL::PAIRPACK, {"-q", "--compact", "P"}}},
         {{"A", a}, {"B", old_b}, {"C", "c"}}},
        {"pairpack over the pair",
         {{TOOL::PAIRPACK, {"-q", "P", "in/B", "in/NEW"}}},
         {{"B", new_b}, {"NEW", "new"}}},
        {"rebuild from a manifest",
         {{TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M.txt", "O"}},
          {TOOL::PAIRPACK, {"-q", "--from-manifest=dump/M.txt", "P"}}},
         {{"B", new_b}, {"NEW", "new"}}},
    };
    // kernel_cache, taken for older command lines, hides no replacement.
    const std::vector<std::string> option_sets[] = {{}, {"-o", "kernel_cache"}};
    for (const std::vector<std::string> &options : option_sets) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (options.empty() ? "" : " -o kernel_cache"));
            const TEMP_DIR dir;
            ARCHIVE_BUILDER pair;
            add_member(pair, "A", a);
            pair.wad += std::string(4096, 'u'); // no member's: --compact moves B
            add_member(pair, "B", old_b);
            add_member(pair, "C", "c");
            write_archive(pair, dir.path + "/P");
            // An old time: every data file written from now on has another.
            const struct timeval long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimes((dir.path + "/P.WAD").c_str(), long_ago), 0);
            ARCHIVE_BUILDER other;
            add_member(other, "B", new_b);
            add_member(other, "NEW", "new");
            write_archive(other, dir.path + "/O");
            fs::create_directory(dir.path + "/in");
            write_bytes(dir.path + "/in/B", new_b);
            write_bytes(dir.path + "/in/NEW", "new");

            const MOUNTED mounted(dir.path, "P", options);
            ASSERT_EQ(mounted.run.status, 0) << mounted.run.errors;
            const OPEN_FD cached(open((mounted.path + "/B").c_str(), O_RDONLY));
            const OPEN_FD direct(open((mounted.path + "/B").c_str(), O_RDONLY | O_DIRECT));
            std::string start(4096, '\0');
            for (const int held : {cached.fd, direct.fd}) {
                ASSERT_GE(held, 0);
                ASSERT_EQ(pread(held, start.data(), start.size(), 0), 4096);
            }

            for (const auto &[tool, args] : c.runs) {
                const RUN_RESULT run = run_tool(tool, args, dir.path);
                ASSERT_EQ(run.status, 0) << run.output << run.errors;
            }
            const std::string wad = dir.path + "/P.WAD";
            EXPECT_TRUE(eventually([&] {
                const struct timespec shown = mtime_of(mounted.path);
                const struct timespec data = mtime_of(wad);
                return files_now(mounted.path) == c.after && shown.tv_sec == data.tv_sec &&
                       shown.tv_nsec == data.tv_nsec;
            })) << testing::PrintToString(list_dir(mounted.path));
            for (const int held : {cached.fd, direct.fd}) {
                SCOPED_TRACE(held == direct.fd ? "O_DIRECT" : "through the cache");
                struct stat opened = {};
                EXPECT_EQ(fstat(held, &opened), 0) << std::strerror(errno);
                EXPECT_EQ(opened.st_size, static_cast<off_t>(old_b.size()));
                int error = 0;
                const std::string held_bytes = read_to_end(held, error);
                if (error != 0)
                    EXPECT_EQ(error, EIO) << std::strerror(error);
                else
                    EXPECT_TRUE(same_bytes(held_bytes, old_b));
            }
        }
    }
}

// The folder's time is the data file's, and follows a pair replaced on
// disk as its members do, also where no member's name was there to be
// forgotten: an empty pair packed over or updated, a pair replaced by an
// empty one.  The kernel holds the folder's attributes from before.
TEST(Pairmount, FolderTimeFollowsThePairReplacedOnDisk)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    using FILES = std::map<std::string, std::string>;
    const struct {
        const char *what;
        FILES before;
        std::vector<std::string> args; // pairpack's; none: an empty pair renamed in place
        FILES after;
    } cases[] = {
        {"an empty pair packed over", {}, {"-q", "P", "in/NEW"}, {{"NEW", "new"}}},
        {"an empty pair updated", {}, {"-q", "-u", "P", "in/NEW"}, {{"NEW", "new"}}},
        {"a pair replaced by an empty one", {{"A", "a"}}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        ARCHIVE_BUILDER pair;
        for (const auto &[name, bytes] : c.before)
            add_member(pair, name, bytes);
        write_archive(pair, dir.path + "/P");
        const std::string wad = dir.path + "/P.WAD";
        // An old time: every data file written from now on has another.
        const struct timeval long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimes(wad.c_str(), long_ago), 0);
        fs::create_directory(dir.path + "/in");
        write_bytes(dir.path + "/in/NEW", "new");
        write_archive(ARCHIVE_BUILDER{}, dir.path + "/EMPTY");
        const MOUNTED mounted(dir.path, "P");
        ASSERT_EQ(mounted.run.status, 0) << mounted.run.errors;
        EXPECT_EQ(files_of(mounted.path), c.before);
        EXPECT_EQ(mtime_of(mounted.path).tv_sec, 1000000000);

        if (c.args.empty()) {
            fs::rename(dir.path + "/EMPTY.WAD", wad);
            fs::rename(dir.path + "/EMPTY.IDX", dir.path + "/P.IDX");
        } else {
            const RUN_RESULT run = run_tool(TOOL::PAIRPACK, c.args, dir.path);
            ASSERT_EQ(run.status, 0) << run.output << run.errors;
        }
        const struct timespec data = mtime_of(wad);
        EXPECT_TRUE(eventually([&] {
            const struct timespec shown = mtime_of(mounted.path);
            return shown.tv_sec == data.tv_sec && shown.tv_nsec == data.tv_nsec;
        })) << mtime_of(mounted.path).tv_sec;
        EXPECT_EQ(files_of(mounted.path), c.after);
    }
}

// The kernel keeps a member's pages from one open to the next, and its
// name and attributes, yet whatever is asked once a writer has put a pair
// in place is the new pair's: a member read again at once gives its new
// bytes (never the old ones the kernel held), one no longer there is gone,
// and the attributes of one only looked at follow without a wait for the
// kernel to ask again.
TEST(Pairmount, AskedRightAfterAWriterTheMountIsTheNewPair)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const std::string a = pattern(5000, 1);
    const std::string old_b = pattern(1u << 20, 2);
    const std::string new_b = pattern(200000, 3);
    const std::string old_c = pattern(3000, 4);
    const std::string new_c = pattern(7000, 5);
    const struct {
        const char *what;
        std::vector<std::string> args;
        const std::string *b_after;
        const std::string *c_after;
        bool a_after;
    } cases[] = {
        {"pairpack -u", {"-q", "-u", "P", "in/B", "in/C"}, &new_b, &new_c, true},
        {"pairpack over the pair", {"-q", "P", "in/B", "in/C"}, &new_b, &new_c, false},
        {"pairpack --compact", {"-q", "--compact", "P"}, &old_b, &old_c, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        ARCHIVE_BUILDER pair;
        add_member(pair, "A", a);
        pair.wad += std::string(4096, 'u'); // no member's: --compact moves B
        add_member(pair, "B", old_b);
        add_member(pair, "C", old_c);
        write_archive(pair, dir.path + "/P");
        const std::string wad = dir.path + "/P.WAD";
        // An old time: every data file written from now on has another.
        const struct timeval long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimes(wad.c_str(), long_ago), 0);
        fs::create_directory(dir.path + "/in");
        write_bytes(dir.path + "/in/B", new_b);
        write_bytes(dir.path + "/in/C", new_c);
        const MOUNTED mounted(dir.path, "P");
        ASSERT_EQ(mounted.run.status, 0) << mounted.run.errors;
        const std::string b = mounted.path + "/B";
        const std::string member_c = mounted.path + "/C";
        // Read twice, the second time from the kernel's pages: the same.
        EXPECT_TRUE(same_bytes(read_bytes(b), old_b));
        EXPECT_TRUE(same_bytes(read_bytes(b), old_b));
        EXPECT_EQ(read_bytes(mounted.path + "/A"), a);
        struct stat member = {};
        ASSERT_EQ(stat(member_c.c_str(), &member), 0);
        EXPECT_EQ(member.st_size, static_cast<off_t>(old_c.size()));

        const RUN_RESULT run = run_tool(TOOL::PAIRPACK, c.args, dir.path);
        ASSERT_EQ(run.status, 0) << run.output << run.errors;
        EXPECT_TRUE(same_bytes(read_bytes(b), *c.b_after));
        const int a_fd = open((mounted.path + "/A").c_str(), O_RDONLY);
        EXPECT_EQ(a_fd >= 0, c.a_after) << std::strerror(errno);
        if (a_fd >= 0)
            close(a_fd);
        const struct timespec data = mtime_of(wad);
        EXPECT_TRUE(eventually([&] {
            return stat(member_c.c_str(), &member) == 0 &&
                   member.st_size == static_cast<off_t>(c.c_after->size()) &&
                   member.st_mtim.tv_sec == data.tv_sec && member.st_mtim.tv_nsec == data.tv_nsec;
        }));
        EXPECT_EQ(read_bytes(member_c), *c.c_after);
    }
}

// A member's pages stay in the kernel once it is closed: the next open
// finds them all there (mincore of a mapping asks nothing of the mount).
TEST(Pairmount, MemberPagesStayFromOneOpenToTheNext)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    const std::string large = pattern(4u << 20, 5);
    ARCHIVE_BUILDER archive;
    add_member(archive, "LARGE", large);
    write_archive(archive, dir.path + "/D");
    const MOUNTED mounted(dir.path, "D");
    ASSERT_EQ(mounted.run.status, 0) << mounted.run.errors;
    EXPECT_TRUE(same_bytes(read_bytes(mounted.path + "/LARGE"), large));
    const OPEN_FD again(open((mounted.path + "/LARGE").c_str(), O_RDONLY));
    ASSERT_GE(again.fd, 0);
    void *mapped = mmap(nullptr, large.size(), PROT_READ, MAP_SHARED, again.fd, 0);
    ASSERT_NE(mapped, MAP_FAILED) << std::strerror(errno);
    const std::size_t pages = (large.size() + 4095) / 4096;
    std::vector<unsigned char> resident(pages);
    EXPECT_EQ(mincore(mapped, large.size(), resident.data()), 0) << std::strerror(errno);
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(),
                            [](unsigned char page) { return (page & 1) != 0; }),
              static_cast<std::ptrdiff_t>(pages));
    EXPECT_TRUE(same_bytes(std::string(static_cast<const char *>(mapped), large.size()), large));
    munmap(mapped, large.size());
}

// Once the data file no longer has a member's bytes (rewritten in place,
// or cut), the kernel's pages of them go, also for a file opened before:
// its reads give EIO, never the bytes as they were; a cut leaves what is
// before it.
TEST(Pairmount, PagesOfBytesTheDataFileLostAreDropped)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const std::string large = pattern(1u << 20, 6);
    constexpr std::size_t CUT_AT = 512u << 10; // of LARGE, which starts at byte 10
    const struct {
        const char *what;
        std::function<void(const std::string &)> change;
        std::size_t lost; // LARGE's first byte the data file no longer has
    } cases[] = {
        {"rewritten in place",
         [](const std::string &wad) {
             const int fd = open(wad.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, "other bytes", 11, 10), 11);
             const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             ASSERT_EQ(futimens(fd, later), 0);
             close(fd);
         },
         0},
        {"cut", [](const std::string &wad) { ASSERT_EQ(truncate(wad.c_str(), 10 + CUT_AT), 0); },
         CUT_AT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        add_member(archive, "SMALL", "0123456789");
        add_member(archive, "LARGE", large);
        write_archive(archive, dir.path + "/D");
        const MOUNTED mounted(dir.path, "D");
        ASSERT_EQ(mounted.run.status, 0) << mounted.run.errors;
        const OPEN_FD held(open((mounted.path + "/LARGE").c_str(), O_RDONLY));
        ASSERT_GE(held.fd, 0);
        int error = 0;
        EXPECT_TRUE(same_bytes(read_to_end(held.fd, error), large));
        c.change(dir.path + "/D.WAD");
        std::string page(4096, '\0');
        const auto offset = static_cast<off_t>(c.lost + (c.lost == 0 ? 0 : 4096));
        EXPECT_TRUE(eventually([&] {
            errno = 0;
            return pread(held.fd, page.data(), page.size(), offset) == -1 && errno == EIO;
        }));
        if (c.lost > 0) {
            EXPECT_EQ(pread(held.fd, page.data(), page.size(), 0), 4096);
            EXPECT_TRUE(same_bytes(page, large.substr(0, 4096)));
        }
    }
}

// In the foreground a replaced pair's analysis is reported as the first
// one was, on the run's console.
TEST(Pairmount, ReplacedPairIsReportedInTheForeground)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER first;
    add_member(first, "A.TXT", "a");
    write_archive(first, dir.path + "/D");
    ARCHIVE_BUILDER damaged;
    add_member(damaged, "A.TXT", "a");
    add_record(damaged, "PAST.END", 100000, 4);
    add_member(damaged, "B.TXT", "b");
    write_archive(damaged, dir.path + "/NEW");
    const std::string mountpoint = dir.path + "/mnt";
    fs::create_directory(mountpoint);
    bool followed = false;
    std::thread replacer([&] {
        if (eventually([&] { return !not_mounted(mountpoint); })) {
            // As pairpack puts a pair in place: the data file first.
            fs::rename(dir.path + "/NEW.WAD", dir.path + "/D.WAD");
            fs::rename(dir.path + "/NEW.IDX", dir.path + "/D.IDX");
            followed = eventually([&] { return files_now(mountpoint).count("B.TXT") == 1; });
        }
        run_program("/bin/fusermount3", {"-u", mountpoint}, "/");
    });
    RUN_OPTIONS options;
    options.timeout_seconds = 60;
    const RUN_RESULT run = run_program(PAIRMOUNT_PROGRAM, {"-f", "D", "mnt"}, dir.path, options);
    replacer.join();
    EXPECT_TRUE(followed);
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::string report = "Mounting 1 files on mnt.\n" + dir.path +
                               "/D.IDX changed, reading the pair again.\n"
                               "Analyzing IDX file...\n"
                               "Start offset for file 1 is too large, file ignored.\n"
                               "Analysis done, 3 entries processed, 2 files accepted.\n"
                               "Mounting 2 files on mnt.\n";
    EXPECT_NE(run.output.find(report), std::string::npos) << run.output;
}

// A mount that opens the pair across a commit serves one state of it,
// never the older index beside the newer data file: held between its
// opening of the index and of the data file while a whole commit runs, or
// started while a commit is held between its renames.
TEST(Pairmount, MountAcrossACommitServesOneStateOfThePair)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    struct CASE {
        const char *what;
        const char *mount_hold;  // pairmount held at the open of a path ending so, or null
        const char *writer_hold; // the commit held at the rename to it, or null
    };
    const CASE cases[] = {
        {"the mount held between its two opens", "P.WAD", nullptr},
        {"the commit held between its renames", nullptr, "P.IDX"},
    };
    // Compaction moves the second member's bytes but keeps every member's.
    ARCHIVE_BUILDER archive;
    add_member(archive, "ONE.TXT", "first member");
    archive.wad += "bytes no member uses";
    add_member(archive, "TWO.TXT", "second member");
    const std::map<std::string, std::string> members = {{"ONE.TXT", "first member"},
                                                        {"TWO.TXT", "second member"}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        write_archive(archive, dir.path + "/P");
        const std::string mountpoint = dir.path + "/mnt";
        fs::create_directory(mountpoint);
        const std::string release = dir.path + "/release";
        RUN_OPTIONS mount_options =
            c.mount_hold ? with_faults(held_at_open(c.mount_hold, release)) : RUN_OPTIONS();
        mount_options.timeout_seconds = 60;
        const auto compact = [&] {
            return run_tool(TOOL::PAIRPACK, {"--compact", "P"}, dir.path,
                            c.writer_hold ? with_faults(held_at_rename_to(c.writer_hold, release))
                                          : RUN_OPTIONS());
        };
        RUN_RESULT mount;
        RUN_RESULT writer;
        std::map<std::string, std::string> served;
        std::thread mounting([&] {
            if (c.writer_hold) {
                EXPECT_TRUE(wait_until_held(release));
            }
            mount = run_program(PAIRMOUNT_PROGRAM, {"-f", "P", "mnt"}, dir.path, mount_options);
        });
        std::thread writing([&] {
            if (c.mount_hold) {
                EXPECT_TRUE(wait_until_held(release));
            }
            writer = compact();
        });
        if (c.mount_hold) {
            writing.join();
        } else {
            EXPECT_TRUE(wait_until_held(release));
        }
        if (c.mount_hold)
            let_go(release);
        if (eventually([&] { return !not_mounted(mountpoint); }))
            served = files_now(mountpoint);
        run_program("/bin/fusermount3", {"-u", mountpoint}, "/");
        mounting.join();
        if (c.writer_hold) {
            let_go(release);
            writing.join();
        }
        EXPECT_EQ(writer.status, 0) << writer.output;
        EXPECT_EQ(mount.status, 0) << mount.errors;
        EXPECT_EQ(served, members);
        EXPECT_EQ(mount.output.find("too large"), std::string::npos) << mount.output;
        EXPECT_EQ(mount.output.find("reading the pair again"), std::string::npos) << mount.output;
    }
}

// A console that cannot be written is told as the other programs tell it:
// in the background, where the process that mounts ends once the mount is
// made, no mount is made; in the foreground, after the unmount.
TEST(Pairmount, StandardOutputThatFailsIsReported)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.TXT", "a");
    write_archive(archive, dir.path + "/D");
    const std::string mountpoint = dir.path + "/mnt";
    fs::create_directory(mountpoint);
    RUN_OPTIONS options;
    options.stdout_mode = STDOUT_MODE::DEV_FULL;
    options.timeout_seconds = 60;
    const std::string said = "pairmount: can't write to standard output: No space left on device\n";
    const RUN_RESULT background = run_program(PAIRMOUNT_PROGRAM, {"D", "mnt"}, dir.path, options);
    EXPECT_EQ(background.status, 1);
    EXPECT_EQ(background.errors, said);
    EXPECT_TRUE(not_mounted(mountpoint));
    if (!not_mounted(mountpoint))
        run_program("/bin/fusermount3", {"-u", mountpoint}, "/");
    std::thread unmounting([&] {
        if (eventually([&] { return !not_mounted(mountpoint); }))
            run_program("/bin/fusermount3", {"-u", mountpoint}, "/");
    });
    const RUN_RESULT foreground =
        run_program(PAIRMOUNT_PROGRAM, {"-f", "D", "mnt"}, dir.path, options);
    unmounting.join();
    EXPECT_EQ(foreground.status, 2);
    EXPECT_EQ(foreground.errors, said);
}

// A mount that libfuse or the kernel turns down, in the foreground as in
// the background: the reason, exit status 1 and nothing left mounted.
TEST(Pairmount, MountTurnedDownIsAFailure)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.TXT", "a");
    write_archive(archive, dir.path + "/D");
    const std::string mountpoint = dir.path + "/mnt";
    fs::create_directory(mountpoint);
    const struct {
        const char *option;
        const char *reason;
    } cases[] = {
        {"max_read=131072", "maximum read size"}, // libfuse, in the handshake
        {"no_such_option", "unknown option"},     // libfuse, before the mount
        {"blksize=4096", "mount failed"},         // the kernel
    };
    for (const auto &c : cases) {
        for (const bool foreground : {false, true}) {
            SCOPED_TRACE(std::string(c.option) + (foreground ? " -f" : ""));
            std::vector<std::string> args = {"-o", c.option, "D", "mnt"};
            if (foreground)
                args.insert(args.begin(), "-f");
            RUN_OPTIONS options;
            options.timeout_seconds = 30;
            const RUN_RESULT run = run_program(PAIRMOUNT_PROGRAM, args, dir.path, options);
            EXPECT_EQ(run.status, 1) << run.output << run.errors;
            EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
            EXPECT_NE(run.output.find("Can't mount on mnt: FUSE turned it down.\n"),
                      std::string::npos)
                << run.output;
            EXPECT_TRUE(not_mounted(mountpoint));
            if (!not_mounted(mountpoint))
                run_program("/bin/fusermount3", {"-u", mountpoint}, "/");
        }
    }
}

TEST(Pairmount, SignalInTheForegroundUnmounts)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    for (const int signal_number : {SIGINT, SIGTERM}) {
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        add_member(archive, "A.TXT", "a");
        write_archive(archive, dir.path + "/D");
        RUN_OPTIONS options;
        options.signal_after = signal_number;
        const std::string mount_path = dir.path + "/mnt";
        fs::create_directory(mount_path);
        // Sent once the mount is made: one before it would stop the mounting.
        options.signal_when = [&mount_path] { return !not_mounted(mount_path); };
        options.timeout_seconds = 30;
        const RUN_RESULT run =
            run_program(PAIRMOUNT_PROGRAM, {"-f", "D", "mnt"}, dir.path, options);
        EXPECT_EQ(run.status, 0) << signal_number << run.errors;
        EXPECT_NE(run.output.find("Mounting 1 files on mnt.\n"), std::string::npos) << run.output;
        struct stat folder = {};
        struct stat mountpoint = {};
        ASSERT_EQ(stat(dir.path.c_str(), &folder), 0);
        ASSERT_EQ(stat((dir.path + "/mnt").c_str(), &mountpoint), 0);
        EXPECT_EQ(folder.st_dev, mountpoint.st_dev) << "unmounted";
    }
}

// Once first (the member M00000 of the pair P in folder, mounted) can be
// looked at, updates it with pairpack -u from folder/in/M00000 (written:
// that run) and waits, polling without a pause, until the kernel has
// forgotten its name: the name leads to another inode.  Result: whether
// it did.
bool update_first_member(const std::string &folder, const std::string &first, RUN_RESULT &written)
{
    struct stat before = {};
    if (!eventually([&] { return stat(first.c_str(), &before) == 0; }))
        return false;
    written = run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "in/M00000"}, folder);
    return eventually(
        [&] {
            struct stat now = {};
            return stat(first.c_str(), &now) == 0 && now.st_ino != before.st_ino;
        },
        std::chrono::milliseconds(0));
}

// The mount ends at once, on a signal in the foreground or unmounted,
// also while it is telling the kernel of a writer's pair (every name of
// the pair before, one by one) and lookups keep coming: a notice waits for
// the lookups under way, which are answered to the end.  The mount is
// ended as soon as the kernel has begun to forget the names, whatever it
// still asks; a hang is the run's timeout.
TEST(Pairmount, EndsAtOnceWhileTellingTheKernelOfAWriter)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    ARCHIVE_BUILDER pair;
    constexpr int MEMBERS = 10000;
    char name[16];
    for (int i = 0; i < MEMBERS; ++i) {
        std::snprintf(name, sizeof name, "M%05d", i);
        add_member(pair, name, name);
    }
    const struct {
        const char *what;
        int signal_number; // 0: unmounted
    } endings[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"fusermount3 -u -z", 0}};
    for (int round = 0; round < 3; ++round) {
        for (const auto &ending : endings) {
            SCOPED_TRACE(std::string(ending.what) + ", round " + std::to_string(round));
            const TEMP_DIR dir;
            write_archive(pair, dir.path + "/P");
            fs::create_directory(dir.path + "/in");
            write_bytes(dir.path + "/in/M00000", "new");
            const std::string mountpoint = dir.path + "/mnt";
            fs::create_directory(mountpoint);
            const std::string first = mountpoint + "/M00000";
            std::atomic<bool> telling{false};
            std::atomic<bool> ended{false};
            std::thread asker([&] {
                struct stat none = {};
                while (!ended)
                    (void)stat((mountpoint + "/NO.SUCH").c_str(), &none);
            });
            bool forgotten = false;
            RUN_RESULT written;
            std::thread writer([&] {
                forgotten = update_first_member(dir.path, first, written);
                telling = true;
                if (ending.signal_number == 0)
                    run_program("/bin/fusermount3", {"-u", "-z", mountpoint}, "/");
            });
            RUN_OPTIONS options;
            options.timeout_seconds = 60;
            options.signal_after = ending.signal_number;
            options.signal_when = [&] { return telling.load(); };
            const RUN_RESULT run =
                run_program(PAIRMOUNT_PROGRAM, {"-f", "-q", "P", "mnt"}, dir.path, options);
            ended = true;
            writer.join();
            asker.join();
            EXPECT_EQ(written.status, 0) << written.errors;
            EXPECT_TRUE(forgotten);
            EXPECT_FALSE(run.timed_out);
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_TRUE(not_mounted(mountpoint));
            if (!not_mounted(mountpoint))
                run_program("/bin/fusermount3", {"-u", "-z", mountpoint}, "/");
        }
    }
}

TEST(Pairmount, EveryChangeIsRefused)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.TXT", "a");
    write_archive(archive, dir.path + "/D");
    // Options of the user's do not make it writable.
    const MOUNTED mounted(dir.path, "D", {"-o", "rw"});
    ASSERT_EQ(mounted.run.status, 0) << mounted.run.errors;
    const std::string a = mounted.path + "/A.TXT";
    const std::string b = mounted.path + "/B.TXT";
    const struct {
        const char *what;
        std::function<int()> change;
    } changes[] = {
        {"open for writing", [&] { return open(a.c_str(), O_WRONLY); }},
        {"open for reading and writing", [&] { return open(a.c_str(), O_RDWR); }},
        {"truncating open", [&] { return open(a.c_str(), O_RDONLY | O_TRUNC); }},
        {"create", [&] { return open(b.c_str(), O_WRONLY | O_CREAT, 0644); }},
        {"mkdir", [&] { return mkdir(b.c_str(), 0755); }},
        {"unlink", [&] { return unlink(a.c_str()); }},
        {"rename", [&] { return rename(a.c_str(), b.c_str()); }},
        {"link", [&] { return link(a.c_str(), b.c_str()); }},
        {"symlink", [&] { return symlink("A.TXT", b.c_str()); }},
        {"truncate", [&] { return truncate(a.c_str(), 0); }},
        {"chmod", [&] { return chmod(a.c_str(), 0666); }},
        {"chown", [&] { return chown(a.c_str(), 1, 1); }},
        {"utimes", [&] { return utimes(a.c_str(), nullptr); }},
        {"rmdir", [&] { return rmdir(mounted.path.c_str()); }},
    };
    for (const auto &c : changes) {
        errno = 0;
        const int result = c.change();
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_TRUE(errno == EROFS || (errno == EBUSY && std::string(c.what) == "rmdir"))
            << c.what << ": " << std::strerror(errno);
    }
    EXPECT_EQ(files_of(mounted.path), (std::map<std::string, std::string>{{"A.TXT", "a"}}));
    EXPECT_EQ(read_bytes(dir.path + "/D.WAD"), "a");
}

} // namespace

namespace
{

// operands mounted on path for the guard's lifetime.
struct MOUNTED_ON {
    std::string path;
    RUN_RESULT run;

    MOUNTED_ON(const std::string &cwd, std::vector<std::string> operands, std::string mountpoint)
        : path(std::move(mountpoint))
    {
        fs::create_directories(path);
        operands.push_back(path);
        run = run_program(PAIRMOUNT_PROGRAM, operands, cwd);
    }
    MOUNTED_ON(const MOUNTED_ON &) = delete;
    MOUNTED_ON &operator=(const MOUNTED_ON &) = delete;
    ~MOUNTED_ON()
    {
        if (run.status == 0)
            run_program("/bin/fusermount3", {"-u", path}, "/");
    }
};

// A game folder at folder: DATA, PATCH1 (whose A.TXT is DATA's too),
// SUB/SOUND, a pair LEVELS beside a real folder LEVELS with a pair MAP,
// a file of no pair, an index without its data file, a lock and a
// journal.  Result: the pairs' base names, relative.
std::vector<std::string> make_game_folder(const std::string &folder)
{
    fs::create_directories(folder);
    ARCHIVE_BUILDER data;
    add_member(data, "A.TXT", "data's a");
    add_member(data, "B.TXT", pattern(70000, 1));
    add_member(data, "", "generated");
    write_archive(data, folder + "/DATA");
    ARCHIVE_BUILDER patch;
    add_member(patch, "A.TXT", "patched a");
    add_member(patch, "C.TXT", "c");
    write_archive(patch, folder + "/PATCH1");
    fs::create_directories(folder + "/SUB");
    ARCHIVE_BUILDER sound;
    add_member(sound, "S.VOC", pattern(5000, 2));
    write_archive(sound, folder + "/SUB/SOUND");
    ARCHIVE_BUILDER levels;
    add_member(levels, "L1.MAP", "level one");
    write_archive(levels, folder + "/LEVELS");
    fs::create_directories(folder + "/LEVELS");
    ARCHIVE_BUILDER map;
    add_member(map, "M.MAP", "map");
    write_archive(map, folder + "/LEVELS/MAP");
    write_bytes(folder + "/README.TXT", "no pair's");
    write_bytes(folder + "/LONE.IDX", std::string(20, '\0'));
    write_bytes(folder + "/DATA.pairrip-lock", "");
    write_bytes(folder + "/OLD.pairrip-journal", "pairrip-journal 1\n");
    return {"DATA", "PATCH1", "SUB/SOUND", "LEVELS", "LEVELS/MAP"};
}

} // namespace

// Each pair of a game folder is a folder of the mount, holding byte for
// byte what a mount of that pair alone holds; subfolders hold theirs; a
// pair named as a real folder beside it, or named . or .., is shown under
// its index's name; no other file shows, and an index without its data file is said once.
TEST(Pairmount, GameFolderShowsEachPairAsItsOwnMountDoes)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    std::vector<std::string> pairs = make_game_folder(dir.path + "/game");
    // Pairs named . and .. (..IDX, ...IDX), which no folder can be named.
    for (const char *stem : {".", ".."}) {
        ARCHIVE_BUILDER dots;
        add_member(dots, "D.TXT", stem);
        write_archive(dots, dir.path + "/game/SUB/" + stem);
        pairs.push_back("SUB/" + std::string(stem));
    }
    const MOUNTED_ON tree(dir.path, {"game"}, dir.path + "/mnt");
    ASSERT_EQ(tree.run.status, 0) << tree.run.output << tree.run.errors;
    EXPECT_EQ(tree.run.output, PAIRMOUNT_BANNER + "game/LONE.IDX has no data file, left out.\n" +
                                   "Mounting 7 pairs on " + dir.path + "/mnt.\n");
    const std::map<std::string, std::set<std::string>> folders = {
        {"", {"DATA", "PATCH1", "SUB", "LEVELS", "LEVELS.IDX"}},
        {"/SUB", {"SOUND", "..IDX", "...IDX"}},
        {"/LEVELS", {"MAP"}},
    };
    for (const auto &[folder, names] : folders)
        EXPECT_EQ(list_dir(tree.path + folder), names) << folder;
    const std::map<std::string, std::string> shown_as = {
        {"LEVELS", "LEVELS.IDX"}, {"SUB/.", "SUB/..IDX"}, {"SUB/..", "SUB/...IDX"}};
    for (const std::string &pair : pairs) {
        SCOPED_TRACE(pair);
        const MOUNTED_ON alone(dir.path, {"game/" + pair}, dir.path + "/alone");
        ASSERT_EQ(alone.run.status, 0) << alone.run.errors;
        const auto renamed = shown_as.find(pair);
        const std::string in_tree =
            tree.path + "/" + (renamed == shown_as.end() ? pair : renamed->second);
        EXPECT_EQ(files_of(in_tree), files_of(alone.path));
        struct stat folder = {};
        ASSERT_EQ(stat(in_tree.c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode, static_cast<mode_t>(S_IFDIR | 0555));
    }
    // A mount point inside the folder, or the folder inside it, is refused.
    for (const std::string &mountpoint : {dir.path + "/game/SUB", dir.path}) {
        const RUN_RESULT refused = run_program(PAIRMOUNT_PROGRAM, {"game", mountpoint}, dir.path);
        EXPECT_EQ(refused.status, 1) << mountpoint;
        EXPECT_NE(refused.output.find("Can't mount on " + mountpoint), std::string::npos)
            << refused.output;
    }
}

// A pair is analysed when its folder is listed, not when the mount's
// folder is (`ls -l`); pairs added, replaced with -u and removed show so
// while mounted.
TEST(Pairmount, GameFolderFollowsItsPairs)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    make_game_folder(dir.path + "/game");
    const std::string mountpoint = dir.path + "/mnt";
    fs::create_directory(mountpoint);
    fs::create_directory(dir.path + "/in");
    write_bytes(dir.path + "/in/NEW.TXT", "new");
    bool listed = false;
    bool added = false;
    bool updated = false;
    bool removed = false;
    std::thread user([&] {
        if (eventually([&] { return !not_mounted(mountpoint); })) {
            // Each looked up, then listed with its attributes.
            for (const char *name : {"DATA", "PATCH1", "LEVELS.IDX", "SUB/SOUND"}) {
                struct stat folder = {};
                (void)stat((mountpoint + "/" + name).c_str(), &folder);
            }
            (void)run_program("/bin/ls", {"-l", mountpoint, mountpoint + "/SUB"}, "/");
            listed = list_dir(mountpoint + "/DATA").count("A.TXT") == 1;
            ARCHIVE_BUILDER more;
            add_member(more, "X.TXT", "x");
            write_archive(more, dir.path + "/game/MORE");
            added = eventually([&] {
                return files_now(mountpoint + "/MORE") ==
                       std::map<std::string, std::string>{{"X.TXT", "x"}};
            });
            const RUN_RESULT update =
                run_tool(TOOL::PAIRPACK, {"-q", "-u", "game/DATA", "in/NEW.TXT"}, dir.path);
            updated = update.status == 0 && eventually([&] {
                          return files_now(mountpoint + "/DATA").count("NEW.TXT") == 1;
                      });
            fs::remove(dir.path + "/game/PATCH1.IDX");
            fs::remove(dir.path + "/game/PATCH1.WAD");
            removed = eventually([&] { return list_dir(mountpoint).count("PATCH1") == 0; });
        }
        run_program("/bin/fusermount3", {"-u", mountpoint}, "/");
    });
    RUN_OPTIONS options;
    options.timeout_seconds = 60;
    const RUN_RESULT run = run_program(PAIRMOUNT_PROGRAM, {"-f", "game", "mnt"}, dir.path, options);
    user.join();
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(listed);
    EXPECT_TRUE(added);
    EXPECT_TRUE(updated);
    EXPECT_TRUE(removed);
    // DATA analysed when listed, then after the update; MORE when read;
    // none of the others.
    const std::string data = "Analyzing IDX file...\n"
                             "File name for file 2 is too short, replacing.\n"
                             "Analysis done, 3 entries processed, 3 files accepted.\n"
                             "Mounting 3 files on mnt/DATA.\n";
    EXPECT_NE(run.output.find("Mounting 5 pairs on mnt.\n" + data), std::string::npos)
        << run.output;
    std::size_t analyses = 0;
    for (std::size_t at = run.output.find("Analyzing"); at != std::string::npos;
         at = run.output.find("Analyzing", at + 1))
        ++analyses;
    EXPECT_EQ(analyses, 3u) << run.output;
}

// Merged pairs: a later pair's member hides an earlier one's of the same
// name, each hidden member said at the mount (not with -q); a generated
// name hides none, shown after its pair's base name (numbered where
// another pair of the merge has that name).
TEST(Pairmount, MergedPairsHideInTheirOrder)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    ARCHIVE_BUILDER base;
    add_member(base, "A.TXT", "base a");
    add_member(base, "B.TXT", "base b");
    add_member(base, "", "base's generated");
    write_archive(base, dir.path + "/BASE");
    ARCHIVE_BUILDER patch;
    add_member(patch, "A.TXT", "patch a");
    add_member(patch, "", "patch's generated");
    write_archive(patch, dir.path + "/PATCH");
    ARCHIVE_BUILDER last;
    add_member(last, "B.TXT", "last b");
    add_member(last, "A.TXT", "last a");
    write_archive(last, dir.path + "/LAST");
    // Another pair of BASE's last component, and one named as its
    // generated names' prefix would be.
    fs::create_directories(dir.path + "/V2");
    ARCHIVE_BUILDER other_base;
    add_member(other_base, "A.TXT", "v2 a");
    add_member(other_base, "C.TXT", "v2 c");
    add_member(other_base, "", "v2's generated");
    write_archive(other_base, dir.path + "/V2/BASE");
    ARCHIVE_BUILDER numbered;
    add_member(numbered, "", "numbered's generated");
    write_archive(numbered, dir.path + "/BASE-2");
    using FILES = std::map<std::string, std::string>;
    const struct {
        std::vector<std::string> operands;
        FILES files;
        std::string lines;
    } cases[] = {
        {{"BASE", "PATCH", "LAST"},
         {{"A.TXT", "last a"},
          {"B.TXT", "last b"},
          {"BASE.file0002.dat", "base's generated"},
          {"PATCH.file0001.dat", "patch's generated"}},
         "A.TXT of BASE is hidden by PATCH's.\n"
         "B.TXT of BASE is hidden by LAST's.\n"
         "A.TXT of PATCH is hidden by LAST's.\n"},
        {{"LAST", "BASE"},
         {{"A.TXT", "base a"}, {"B.TXT", "base b"}, {"BASE.file0002.dat", "base's generated"}},
         "A.TXT of LAST is hidden by BASE's.\n"
         "B.TXT of LAST is hidden by BASE's.\n"},
        {{"BASE", "V2/BASE", "BASE-2"},
         {{"A.TXT", "v2 a"},
          {"B.TXT", "base b"},
          {"C.TXT", "v2 c"},
          {"BASE.file0002.dat", "base's generated"},
          {"BASE-3.file0002.dat", "v2's generated"},
          {"BASE-2.file0000.dat", "numbered's generated"}},
         "A.TXT of BASE is hidden by V2/BASE's.\n"},
        {{"-q", "BASE", "PATCH"},
         {{"A.TXT", "patch a"},
          {"B.TXT", "base b"},
          {"BASE.file0002.dat", "base's generated"},
          {"PATCH.file0001.dat", "patch's generated"}},
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.operands));
        std::vector<std::string> operands = {"--merge"};
        operands.insert(operands.end(), c.operands.begin(), c.operands.end());
        const MOUNTED_ON merged(dir.path, operands, dir.path + "/mnt");
        ASSERT_EQ(merged.run.status, 0) << merged.run.errors;
        EXPECT_EQ(files_of(merged.path), c.files);
        const std::string said = merged.run.output;
        const std::size_t lines = said.find(c.lines.empty() ? "x" : c.lines);
        if (c.lines.empty())
            EXPECT_EQ(said, "") << said;
        else
            EXPECT_NE(lines, std::string::npos) << said;
    }
}

// More members held open at once than the mount may have files open: a
// pair that could not be opened for want of a descriptor is opened again
// once the others are closed (it was left unusable until its index
// changed).
TEST(Pairmount, GameFolderPairsOpenAgainOnceFilesAreClosed)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    constexpr std::size_t PAIRS = 80;
    fs::create_directory(dir.path + "/game");
    for (std::size_t i = 0; i < PAIRS; ++i) {
        ARCHIVE_BUILDER pair;
        add_member(pair, "M", numbered_name("member of ", i));
        write_archive(pair, dir.path + "/game/" + numbered_name("P", i));
    }
    fs::create_directory(dir.path + "/mnt");
    const RUN_RESULT run = run_program(
        "/bin/sh", {"-c", "ulimit -n 64 && exec \"$0\" -q game mnt", PAIRMOUNT_PROGRAM}, dir.path);
    ASSERT_EQ(run.status, 0) << run.errors;
    const UNMOUNT_GUARD guard(dir.path + "/mnt");
    const auto member = [&](std::size_t i) {
        return dir.path + "/mnt/" + numbered_name("P", i) + "/M";
    };
    std::vector<int> held;
    for (std::size_t i = 0; i < PAIRS; ++i) {
        const int fd = open(member(i).c_str(), O_RDONLY);
        if (fd >= 0)
            held.push_back(fd);
    }
    EXPECT_LT(held.size(), PAIRS);
    for (const int fd : held)
        close(fd);
    std::size_t read = 0;
    for (std::size_t i = 0; i < PAIRS; ++i) {
        try {
            read += read_bytes(member(i)) == numbered_name("member of ", i) ? 1 : 0;
        } catch (const std::exception &) {
        }
    }
    EXPECT_EQ(read, PAIRS);
}

// A folder of more pairs than the process may have files open: every
// member reads, idle pairs closed for the next.
TEST(Pairmount, GameFolderOfMorePairsThanOpenFiles)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    const TEMP_DIR dir;
    constexpr std::size_t PAIRS = 1100;
    fs::create_directory(dir.path + "/game");
    for (std::size_t i = 0; i < PAIRS; ++i) {
        ARCHIVE_BUILDER pair;
        add_member(pair, "M", numbered_name("member of ", i));
        write_archive(pair, dir.path + "/game/" + numbered_name("P", i));
    }
    fs::create_directory(dir.path + "/mnt");
    const RUN_RESULT run = run_program(
        "/bin/sh", {"-c", "ulimit -n 1024 && exec \"$0\" -q game mnt", PAIRMOUNT_PROGRAM},
        dir.path);
    ASSERT_EQ(run.status, 0) << run.errors;
    const UNMOUNT_GUARD guard(dir.path + "/mnt");
    std::size_t read = 0;
    for (std::size_t i = 0; i < PAIRS; ++i) {
        const std::string member = dir.path + "/mnt/" + numbered_name("P", i) + "/M";
        try {
            read += read_bytes(member) == numbered_name("member of ", i) ? 1 : 0;
        } catch (const std::exception &) {
        }
    }
    EXPECT_EQ(read, PAIRS);
}
