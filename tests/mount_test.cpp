// pairmount: the mounted folder against extraction, its reads, and its
// refusal of every change.  Mounting needs root (or a user FUSE may
// mount for) and /dev/fuse; without them the tests skip, but not under CI.
#include "archive_builder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include <fcntl.h>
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
        // The same analysis, then the mount.
        EXPECT_EQ(mounted.run.output.substr(0, mounted.run.output.find("Mounting ")),
                  extracted.output.substr(0, extracted.output.find("Extracting "))
                      .substr(0, extracted.output.find("Done")));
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

TEST(Pairmount, PairThatCannotBeUsedIsRefused)
{
    const TEMP_DIR dir;
    fs::create_directory(dir.path + "/mnt");
    write_bytes(dir.path + "/ONLY.IDX", "");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"MISSING", "mnt"}, "Can't open IDX file MISSING.IDX.\n"},
        {{"ONLY", "mnt"}, "Can't open WAD file ONLY.WAD.\n"},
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
    EXPECT_EQ(read_bytes(dir.path + "/-V/A.TXT"), "archive's bytes");
    // Rewritten in place, the same length: the index no longer describes it.
    const int fd = open((dir.path + "/D.WAD").c_str(), O_WRONLY);
    ASSERT_EQ(write(fd, "other bytes!!!!", 15), 15);
    close(fd);
    const int member = open((dir.path + "/-V/A.TXT").c_str(), O_RDONLY);
    char buffer[32];
    errno = 0;
    EXPECT_EQ(read(member, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);
    close(member);
    run_program("/bin/fusermount3", {"-u", dir.path + "/-V"}, "/");
}

TEST(Pairmount, SignalInTheForegroundUnmounts)
{
    SKIP_UNLESS_MOUNTING_WORKS();
    for (const int signal_number : {SIGINT, SIGTERM}) {
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        add_member(archive, "A.TXT", "a");
        write_archive(archive, dir.path + "/D");
        fs::create_directory(dir.path + "/mnt");
        RUN_OPTIONS options;
        options.signal_after = signal_number;
        options.signal_delay = std::chrono::milliseconds(1500);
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
