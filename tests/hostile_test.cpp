// Both programs in a hostile environment: a console that cannot be written,
// archive files that are not regular files, interrupts at any moment, a full
// disk and a file system that ignores letter case.
#include "archive_builder.h"
#include "interrupt_cleanup.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// The line a program adds to standard error when its console failed.
std::string console_failure(TOOL tool, int error)
{
    return std::string(tool == TOOL::PAIRRIP ? "pairrip" : "pairpack") +
           ": can't write to standard output: " + std::strerror(error) + "\n";
}

// What a run of pairrip prints for one member.
std::string extracting(const std::string &name, std::size_t size)
{
    char line[128];
    std::snprintf(line, sizeof line, "Extracting file %13s, size %7zu ...\n", name.c_str(), size);
    return line;
}

// Every path under dir, relative to it, folders included.
std::set<std::string> list_tree(const std::string &dir)
{
    std::set<std::string> paths;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        paths.insert(fs::relative(entry.path(), dir).string());
    return paths;
}

struct MEMBER_FILE {
    std::string name;
    std::string content;
};

ARCHIVE_BUILDER archive_of(const std::vector<MEMBER_FILE> &members)
{
    ARCHIVE_BUILDER archive;
    for (const MEMBER_FILE &member : members)
        add_member(archive, member.name, member.content);
    return archive;
}

// The full path of program in PATH or the sbin folders, "" when absent.
std::string find_program(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string folders = std::string(path ? path : "") + ":/usr/sbin:/sbin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find(':', start);
        std::string candidate =
            folders.substr(start, end == std::string::npos ? end : end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

// The harness itself, on coreutils: each standard output and the timeout
// and signal options do what these tests rely on.
TEST(RunProgram, StandardOutputModesTimeoutAndSignal)
{
    struct CASE {
        const char *what;
        std::vector<std::string> command;
        RUN_OPTIONS options;
        int status;
        int signal;
        std::string error; // part of standard error
        bool timed_out;
    };
    RUN_OPTIONS closed, full, broken, timeout, interrupt;
    closed.stdout_mode = STDOUT_MODE::CLOSED;
    full.stdout_mode = STDOUT_MODE::DEV_FULL;
    broken.stdout_mode = STDOUT_MODE::BROKEN_PIPE;
    timeout.timeout_seconds = 1;
    interrupt.signal_after = SIGINT;
    interrupt.signal_delay = std::chrono::milliseconds(1);
    const CASE cases[] = {
        {"captured", {"echo", "x"}, {}, 0, 0, "", false},
        {"closed", {"echo", "x"}, closed, 1, 0, std::strerror(EBADF), false},
        {"/dev/full", {"echo", "x"}, full, 1, 0, std::strerror(ENOSPC), false},
        {"broken pipe", {"echo", "x"}, broken, -1, SIGPIPE, "", false},
        {"timeout", {"sleep", "30"}, timeout, -1, SIGKILL, "", true},
        {"signal", {"sleep", "30"}, interrupt, -1, SIGINT, "", false},
    };
    const TEMP_DIR dir;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string program = find_program(c.command[0]);
        ASSERT_NE(program, "") << c.command[0];
        const RUN_RESULT result =
            run_program(program, {c.command.begin() + 1, c.command.end()}, dir.path, c.options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.timed_out, c.timed_out);
        EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
        EXPECT_EQ(result.output, c.status == 0 ? "x\n" : "");
    }
}

// The text of these runs is flushed at their end: a pipe nobody reads ends
// them then, by SIGPIPE and silently, as it ends ls; the other failures
// are told once and end them with status 2.
TEST(BrokenConsole, WorkIsDoneAndTheFailureReportedOnce)
{
    struct MODE {
        STDOUT_MODE mode;
        int error;
        const char *what;
        int signal; // what ends the run, 0 for its exit
    };
    const MODE modes[] = {
        {STDOUT_MODE::CLOSED, EBADF, "standard output closed", 0},
        {STDOUT_MODE::DEV_FULL, ENOSPC, "standard output on /dev/full", 0},
        {STDOUT_MODE::BROKEN_PIPE, EPIPE, "standard output a pipe nobody reads", SIGPIPE},
    };
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", "aaa");
    add_member(archive, "B.DAT", "bbbbb");
    ARCHIVE_BUILDER packed;
    add_member(packed, "IN1", "first input");
    add_member(packed, "IN2", "second");
    struct CASE {
        TOOL tool;
        std::vector<std::string> args;
        std::map<std::string, std::string> written; // name -> content
    };
    const CASE cases[] = {
        {TOOL::PAIRRIP, {"D"}, {{"A.DAT", "aaa"}, {"B.DAT", "bbbbb"}}},
        {TOOL::PAIRRIP, {"--list", "D"}, {}},
        {TOOL::PAIRRIP, {"--version"}, {}},
        {TOOL::PAIRRIP, {"--help"}, {}},
        {TOOL::PAIRPACK, {"OUT", "IN1", "IN2"}, {{"OUT.IDX", packed.idx}, {"OUT.WAD", packed.wad}}},
    };
    for (const MODE &mode : modes) {
        for (const CASE &c : cases) {
            SCOPED_TRACE(std::string(mode.what) + ", " +
                         (c.tool == TOOL::PAIRRIP ? "pairrip " : "pairpack ") +
                         testing::PrintToString(c.args));
            const TEMP_DIR dir;
            write_archive(archive, dir.path + "/D");
            write_bytes(dir.path + "/IN1", "first input");
            write_bytes(dir.path + "/IN2", "second");
            std::set<std::string> expected_names = list_dir(dir.path);
            RUN_OPTIONS options;
            options.stdout_mode = mode.mode;
            const RUN_RESULT result = run_tool(c.tool, c.args, dir.path, options);
            EXPECT_EQ(result.signal, mode.signal);
            EXPECT_EQ(result.status, mode.signal != 0 ? -1 : 2);
            EXPECT_EQ(result.errors, mode.signal != 0 ? "" : console_failure(c.tool, mode.error));
            for (const auto &[name, content] : c.written) {
                expected_names.insert(name);
                EXPECT_EQ(read_bytes(dir.path + "/" + name), content) << name;
            }
            EXPECT_EQ(list_dir(dir.path), expected_names);
            EXPECT_EQ(read_bytes(dir.path + "/D.IDX"), archive.idx);
            EXPECT_EQ(read_bytes(dir.path + "/D.WAD"), archive.wad);
        }
    }
}

// Enough console text to be flushed midway: with standard output closed, a
// file the run opens must not take its place.
TEST(BrokenConsole, ClosedOutputNeverLandsInAWrittenFile)
{
    std::vector<MEMBER_FILE> members;
    for (std::size_t i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03zu.BIN", i);
        members.push_back({name, distinct_bytes(static_cast<unsigned>(i), 1 + i % 40)});
    }
    const ARCHIVE_BUILDER archive = archive_of(members);
    std::vector<std::string> pack_args = {"../PK"};
    std::map<std::string, std::string> extracted;
    for (const MEMBER_FILE &member : members) {
        pack_args.push_back(member.name);
        extracted["out/" + member.name] = member.content;
    }
    struct CASE {
        TOOL tool;
        const char *cwd;
        std::vector<std::string> args;
        std::map<std::string, std::string> written; // relative path -> content
    };
    const CASE cases[] = {
        {TOOL::PAIRPACK, "in", pack_args, {{"PK.IDX", archive.idx}, {"PK.WAD", archive.wad}}},
        {TOOL::PAIRRIP, "out", {"../D"}, extracted},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.tool == TOOL::PAIRRIP ? "pairrip" : "pairpack");
        const TEMP_DIR dir;
        fs::create_directory(dir.path + "/in");
        fs::create_directory(dir.path + "/out");
        for (const MEMBER_FILE &member : members)
            write_bytes(dir.path + "/in/" + member.name, member.content);
        write_archive(archive, dir.path + "/D");
        std::set<std::string> expected_paths = list_tree(dir.path);
        RUN_OPTIONS options;
        options.stdout_mode = STDOUT_MODE::CLOSED;
        const RUN_RESULT result = run_tool(c.tool, c.args, dir.path + "/" + c.cwd, options);
        EXPECT_EQ(result.status, 2) << "signal " << result.signal;
        EXPECT_EQ(result.errors, console_failure(c.tool, EBADF));
        for (const auto &[path, content] : c.written) {
            expected_paths.insert(path);
            const std::string written = read_bytes(dir.path + "/" + path);
            EXPECT_EQ(written.find("Quillmar"), std::string::npos) << path;
            EXPECT_TRUE(same_bytes(written, content)) << path;
        }
        EXPECT_EQ(list_tree(dir.path), expected_paths);
    }
}

// A reader that goes away early ends the run as ls and tar end: silently,
// by SIGPIPE, after the cleanup an interrupt does there (no member left
// half written, a manifest whole or absent, a pair the old one or the new
// one).  Started with SIGPIPE ignored, a run says so and ends with status
// 2, as ls does.  Each run prints far more than a pipe holds.
TEST(BrokenConsole, ReaderThatGoesAwayEndsTheRunAsAnInterrupt)
{
    std::vector<MEMBER_FILE> members;
    for (std::size_t i = 0; i < 6000; ++i)
        members.push_back({numbered_name("M", i), distinct_bytes(static_cast<unsigned>(i), 64)});
    members.push_back({"LARGE.BIN", distinct_bytes(99999, 4 << 20)});
    const ARCHIVE_BUILDER archive = archive_of(members);
    const ARCHIVE_BUILDER old_pair = archive_of({{"OLD.DAT", "the pair before"}});
    std::vector<std::string> pack_args = {"PK"};
    for (std::size_t i = 0; i < 6000; ++i)
        pack_args.push_back("in/" + members[i].name);
    const ARCHIVE_BUILDER packed =
        archive_of(std::vector<MEMBER_FILE>(members.begin(), members.begin() + 6000));
    for (MEMBER_FILE &member : members)
        member.name = "out/" + member.name;
    struct CASE {
        const char *what;
        TOOL tool;
        std::vector<std::string> args;
        const char *reader;
    };
    const CASE cases[] = {
        {"a listing", TOOL::PAIRRIP, {"-l", "D"}, "head -1"},
        {"a member's bytes", TOOL::PAIRRIP, {"-O", "D", "LARGE.BIN"}, "head -c 10"},
        {"an extraction's text", TOOL::PAIRRIP, {"-C", "out", "D"}, "head -1"},
        {"a listing that writes a manifest", TOOL::PAIRRIP, {"-l", "--manifest=F", "D"}, "head -1"},
        {"packing over a pair", TOOL::PAIRPACK, pack_args, "head -1"},
    };
    const TEMP_DIR dir;
    write_archive(archive, dir.path + "/D");
    fs::create_directory(dir.path + "/in");
    for (std::size_t i = 0; i < 6000; ++i)
        write_bytes(dir.path + "/in/" + members[i].name.substr(4), members[i].content);
    ASSERT_EQ(run_tool(TOOL::PAIRRIP, {"-q", "-l", "--manifest=whole", "D"}, dir.path).status, 0);
    const std::string whole_manifest = read_bytes(dir.path + "/whole");
    fs::remove(dir.path + "/whole");
    std::map<std::string, std::string> member_files;
    for (const MEMBER_FILE &member : members)
        member_files[member.name] = member.content;
    for (const bool ignored : {false, true}) {
        for (const CASE &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (ignored ? ", SIGPIPE ignored" : ""));
            fs::remove_all(dir.path + "/out");
            write_archive(old_pair, dir.path + "/PK");
            const std::set<std::string> before = list_tree(dir.path);
            const RUN_RESULT result =
                run_tool_into_reader(c.tool, c.args, c.reader, dir.path, ignored);
            if (ignored) {
                EXPECT_EQ(result.status, 2);
                EXPECT_NE(result.errors.find(std::strerror(EPIPE)), std::string::npos)
                    << result.errors;
            } else {
                EXPECT_EQ(result.status, 128 + SIGPIPE);
                // Only the console text that -O sends to standard error.
                EXPECT_EQ(result.errors.find(std::strerror(EPIPE)), std::string::npos)
                    << result.errors;
            }
            // Whatever the run left is whole.
            for (const std::string &path : list_tree(dir.path)) {
                if (before.count(path) != 0 || path == "out")
                    continue;
                SCOPED_TRACE(path);
                if (path == "F")
                    EXPECT_EQ(read_bytes(dir.path + "/F"), whole_manifest);
                else if (member_files.count(path) != 0)
                    EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/" + path), member_files[path]));
                else
                    ADD_FAILURE() << "left by the run";
            }
            const std::string pk_idx = read_bytes(dir.path + "/PK.IDX");
            const std::string pk_wad = read_bytes(dir.path + "/PK.WAD");
            EXPECT_TRUE((pk_idx == old_pair.idx && pk_wad == old_pair.wad) ||
                        (pk_idx == packed.idx && pk_wad == packed.wad));
        }
    }
}

TEST(NonRegularFiles, PairripRefusesThemWithoutWaiting)
{
    const ARCHIVE_BUILDER archive = archive_of({{"A.DAT", "aaa"}});
    struct CASE {
        const char *what;
        void (*prepare)(const std::string &dir, const ARCHIVE_BUILDER &archive);
        std::string output;
    };
    const CASE cases[] = {
        {"the index is a FIFO",
         [](const std::string &dir, const ARCHIVE_BUILDER &archive) {
             ASSERT_EQ(mkfifo((dir + "/D.IDX").c_str(), 0644), 0);
             write_bytes(dir + "/D.WAD", archive.wad);
         },
         "Can't open IDX file D.IDX: not a regular file.\n"},
        {"the data file is a FIFO",
         [](const std::string &dir, const ARCHIVE_BUILDER &archive) {
             write_bytes(dir + "/D.IDX", archive.idx);
             ASSERT_EQ(mkfifo((dir + "/D.WAD").c_str(), 0644), 0);
         },
         "Can't open WAD file D.WAD: not a regular file.\n"},
        {"the index is a character device",
         [](const std::string &dir, const ARCHIVE_BUILDER &archive) {
             fs::create_symlink("/dev/null", dir + "/D.IDX");
             write_bytes(dir + "/D.WAD", archive.wad);
         },
         "Can't open IDX file D.IDX: not a regular file.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        c.prepare(dir.path, archive);
        const std::set<std::string> before = list_dir(dir.path);
        RUN_OPTIONS options;
        options.timeout_seconds = 5;
        const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"D"}, dir.path, options);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.output, PAIRRIP_BANNER + c.output);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(list_dir(dir.path), before);
    }
}

TEST(NonRegularFiles, PairpackRefusesAFifoAndWritesNothing)
{
    const TEMP_DIR dir;
    write_bytes(dir.path + "/A", "a");
    ASSERT_EQ(mkfifo((dir.path + "/FIFO").c_str(), 0644), 0);
    RUN_OPTIONS options;
    options.timeout_seconds = 5;
    const RUN_RESULT result = run_tool(TOOL::PAIRPACK, {"OUT", "A", "FIFO"}, dir.path, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_NE(result.output.find("Can't read file FIFO: not a regular file.\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"A", "FIFO"}));
}

// A socket bound to path, which stays there after the descriptor is
// closed.  Result: false when none could be made.
bool make_socket_file(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

// A character device as /dev/null is, made with mknod (root only).
bool make_null_device(const std::string &path)
{
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// The kind of file path is, links not followed: 'f', 'd', 'l', 'c', 'p', 's'.
char kind_of(const std::string &path)
{
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0)
        return '-';
    return S_ISREG(info.st_mode)    ? 'f'
           : S_ISDIR(info.st_mode)  ? 'd'
           : S_ISLNK(info.st_mode)  ? 'l'
           : S_ISCHR(info.st_mode)  ? 'c'
           : S_ISFIFO(info.st_mode) ? 'p'
           : S_ISSOCK(info.st_mode) ? 's'
                                    : '?';
}

// The manifest given as what is no regular file: "-" is standard output, a
// FIFO and a device are written in place, a link to a file is followed
// (its file replaced, the link kept); a link to a folder, a dangling link,
// a folder and a socket are refused before any member is written.
TEST(NonRegularFiles, ManifestIsWrittenInPlaceThroughALinkOrRefused)
{
    if (geteuid() != 0 && !under_ci())
        GTEST_SKIP() << "mknod needs root";
    const ARCHIVE_BUILDER archive = archive_of({{"A.DAT", "aaa"}, {"B.DAT", "bbbbb"}});
    struct CASE {
        const char *what;
        const char *manifest;
        void (*prepare)(const std::string &dir);
        int status;
        const char *refusal; // the reason, when refused
        // Where the manifest's text is to be found afterwards ("" for
        // standard output, null for none), and what the name is then.
        const char *written_to;
        char kind_after;
    };
    const CASE cases[] = {
        {"standard output", "-", [](const std::string &) {}, 0, nullptr, "", '-'},
        {"a FIFO", "M",
         [](const std::string &dir) { ASSERT_EQ(mkfifo((dir + "/M").c_str(), 0644), 0); }, 0,
         nullptr, "M", 'p'},
        {"a character device", "M",
         [](const std::string &dir) { ASSERT_TRUE(make_null_device(dir + "/M")); }, 0, nullptr,
         nullptr, 'c'},
        {"a link to a file", "M",
         [](const std::string &dir) {
             write_bytes(dir + "/real.txt", "older");
             fs::create_symlink("real.txt", dir + "/M");
         },
         0, nullptr, "real.txt", 'l'},
        {"a link to a link to the null device", "M",
         [](const std::string &dir) {
             ASSERT_TRUE(make_null_device(dir + "/null"));
             fs::create_symlink("null", dir + "/L");
             fs::create_symlink("L", dir + "/M");
         },
         0, nullptr, nullptr, 'l'},
        {"a link to a folder", "M",
         [](const std::string &dir) {
             fs::create_directory(dir + "/folder");
             fs::create_directory_symlink("folder", dir + "/M");
         },
         1, "it is a symbolic link to a directory", nullptr, 'l'},
        {"a dangling link", "M",
         [](const std::string &dir) { fs::create_symlink("nowhere", dir + "/M"); }, 1,
         "it is a symbolic link to nothing", nullptr, 'l'},
        {"a folder", "M", [](const std::string &dir) { fs::create_directory(dir + "/M"); }, 1,
         "it is a directory", nullptr, 'd'},
        {"a socket", "M", [](const std::string &dir) { ASSERT_TRUE(make_socket_file(dir + "/M")); },
         1, "it is no regular file, device or FIFO", nullptr, 's'},
    };
    // The manifest as a file of its own has it.
    std::string whole_manifest;
    {
        const TEMP_DIR dir;
        write_archive(archive, dir.path + "/D");
        ASSERT_EQ(
            run_tool(TOOL::PAIRRIP, {"-q", "-C", "out", "--manifest=F", "D"}, dir.path).status, 0);
        whole_manifest = read_bytes(dir.path + "/F");
    }
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        write_archive(archive, dir.path + "/D");
        c.prepare(dir.path);
        const std::set<std::string> before = list_dir(dir.path);
        // A FIFO's reader, open before the run: the manifest waits in the
        // pipe (it is far smaller than the pipe's buffer).
        const int fifo = kind_of(dir.path + "/M") == 'p'
                             ? open((dir.path + "/M").c_str(), O_RDONLY | O_NONBLOCK)
                             : -1;
        RUN_OPTIONS options;
        options.timeout_seconds = 20;
        const RUN_RESULT result =
            run_tool(TOOL::PAIRRIP, {"-C", "out", "--manifest=" + std::string(c.manifest), "D"},
                     dir.path, options);
        std::string from_fifo;
        if (fifo >= 0) {
            char buffer[4096];
            for (ssize_t got; (got = read(fifo, buffer, sizeof buffer)) > 0;)
                from_fifo.append(buffer, static_cast<std::size_t>(got));
            close(fifo);
        }
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, c.status) << result.output << result.errors;
        EXPECT_EQ(kind_of(dir.path + "/M"), c.kind_after);
        if (c.refusal) {
            EXPECT_EQ(result.output,
                      PAIRRIP_BANNER + "Can't write manifest M: " + c.refusal + ".\n");
            EXPECT_EQ(list_dir(dir.path), before) << "nothing is extracted";
            continue;
        }
        EXPECT_EQ(read_bytes(dir.path + "/out/B.DAT"), "bbbbb");
        std::set<std::string> after = before;
        after.insert("out");
        EXPECT_EQ(list_dir(dir.path), after);
        if (c.written_to == nullptr)
            continue;
        const std::string written = std::string(c.written_to).empty() ? result.output
                                    : std::string(c.written_to) == "M"
                                        ? from_fifo
                                        : read_bytes(dir.path + "/" + c.written_to);
        EXPECT_TRUE(same_bytes(written, whole_manifest));
        if (std::string(c.written_to).empty()) {
            EXPECT_NE(result.errors.find("Manifest - written, 2 records, 0 gaps.\n"),
                      std::string::npos)
                << "the console goes to standard error: " << result.errors;
        }
    }
    // /dev/stdout where standard output is a pipe: a link that the system
    // resolves to the pipe itself, though it names no file.
    {
        SCOPED_TRACE("/dev/stdout to a pipe");
        const TEMP_DIR dir;
        write_archive(archive, dir.path + "/D");
        const RUN_RESULT piped = run_program(
            "/bin/sh",
            {"-c", "{ \"$0\" -q -C out --manifest=/dev/stdout D; echo $? > status; } | cat > piped",
             PAIRRIP_PROGRAM},
            dir.path);
        EXPECT_EQ(piped.status, 0) << piped.errors;
        EXPECT_EQ(read_bytes(dir.path + "/status"), "0\n") << piped.errors;
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/piped"), whole_manifest));
        EXPECT_EQ(read_bytes(dir.path + "/out/B.DAT"), "bbbbb");
    }
    // Standard output holds one of the two at most.
    const TEMP_DIR dir;
    write_archive(archive, dir.path + "/D");
    const RUN_RESULT both = run_tool(TOOL::PAIRRIP, {"-O", "--manifest=-", "D"}, dir.path);
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.errors.find("Options -O and --manifest=- both write to standard output.\n"),
              std::string::npos)
        << both.errors;
}

// The pair's own files as every writer finds them: a FIFO, a device, a
// socket, a symbolic link to another pair's file or to nothing is refused
// with its reason before anything is written, and stays as it was.
TEST(NonRegularFiles, PairWritersRefuseAPairFileThatIsNoFile)
{
    if (geteuid() != 0 && !under_ci())
        GTEST_SKIP() << "mknod needs root";
    const ARCHIVE_BUILDER archive = archive_of({{"A.DAT", "aaa"}, {"B.DAT", "bbbbb"}});
    struct KIND {
        const char *what;
        bool (*make)(const std::string &path);
        const char *reason; // after "Can't write file P.SUFFIX: "
    };
    const KIND kinds[] = {
        {"a FIFO", [](const std::string &path) { return mkfifo(path.c_str(), 0644) == 0; },
         "not a regular file"},
        {"a character device", make_null_device, "not a regular file"},
        {"a socket", make_socket_file, "not a regular file"},
        {"a link to another pair's file",
         [](const std::string &path) {
             const std::string suffix = path.substr(path.size() - 4);
             return symlink(("OTHER" + suffix).c_str(), path.c_str()) == 0;
         },
         "it is a symbolic link, which is never written through; write the pair it leads to, "},
        {"a link to nothing",
         [](const std::string &path) { return symlink("nowhere", path.c_str()) == 0; },
         "it is a symbolic link to nothing"},
    };
    const std::vector<std::vector<std::string>> writers = {
        {"P", "NEW.TXT"},
        {"-u", "P", "NEW.TXT"},
        {"--compact", "P"},
        {"--from-manifest=dump/M.txt", "P"},
    };
    for (const KIND &kind : kinds) {
        for (const char *suffix : {".IDX", ".WAD"}) {
            for (const std::vector<std::string> &writer : writers) {
                SCOPED_TRACE(std::string(kind.what) + " as P" + suffix + ", pairpack " +
                             testing::PrintToString(writer));
                const TEMP_DIR dir;
                write_archive(archive, dir.path + "/OTHER");
                write_archive(archive, dir.path + "/P");
                write_bytes(dir.path + "/NEW.TXT", "new");
                ASSERT_EQ(run_tool(TOOL::PAIRRIP,
                                   {"-q", "-C", "dump", "--manifest=dump/M.txt", "OTHER"}, dir.path)
                              .status,
                          0);
                fs::remove(dir.path + "/P" + suffix);
                ASSERT_TRUE(kind.make(dir.path + "/P" + suffix));
                const std::set<std::string> before = list_dir(dir.path);
                RUN_OPTIONS options;
                options.timeout_seconds = 20;
                const RUN_RESULT result = run_tool(TOOL::PAIRPACK, writer, dir.path, options);
                EXPECT_FALSE(result.timed_out);
                EXPECT_EQ(result.status, 1);
                EXPECT_NE(result.output.find("Can't write file P" + std::string(suffix) + ": " +
                                             kind.reason),
                          std::string::npos)
                    << result.output;
                EXPECT_EQ(list_dir(dir.path), before);
                EXPECT_EQ(read_bytes(dir.path + "/OTHER.IDX"), archive.idx);
                EXPECT_EQ(read_bytes(dir.path + "/OTHER.WAD"), archive.wad);
                const std::string other = std::string(suffix) == ".IDX" ? "/P.WAD" : "/P.IDX";
                EXPECT_EQ(read_bytes(dir.path + other),
                          std::string(suffix) == ".IDX" ? archive.wad : archive.idx);
            }
        }
    }
}

// A few hundred small members with four of 3 to 8 MiB among them.
std::vector<MEMBER_FILE> interrupt_members()
{
    struct LARGE {
        const char *name;
        std::size_t mib;
        std::size_t after; // the number of small members before it
    };
    const LARGE large[] = {{"BIG3", 3, 60}, {"OLD", 5, 140}, {"BIG8", 8, 220}, {"BIG4", 4, 300}};
    std::vector<MEMBER_FILE> members;
    unsigned seed = 0;
    for (std::size_t small = 0; small <= 300; ++small) {
        for (const LARGE &l : large) {
            if (l.after == small)
                members.push_back({l.name, distinct_bytes(seed++, l.mib << 20)});
        }
        if (small < 300)
            members.push_back(
                {numbered_name("S", small), distinct_bytes(seed++, 1 + small * 37 % 3000)});
    }
    return members;
}

// count members of 1 MiB, the first of 8 MiB (so that it goes through a
// temporary file and is copied long after the others), of bytes from
// seed on, then a small one.
std::vector<MEMBER_FILE> large_first_members(unsigned count, unsigned seed)
{
    std::vector<MEMBER_FILE> members;
    for (unsigned i = 0; i < count; ++i)
        members.push_back(
            {numbered_name("M", i), distinct_bytes(seed + i, (i == 0 ? 8u : 1u) << 20)});
    members.push_back({"SMALL", "small"});
    return members;
}

// Each member's bytes by its name.
std::map<std::string, std::string> content_by_name(const std::vector<MEMBER_FILE> &members)
{
    std::map<std::string, std::string> content_of;
    for (const MEMBER_FILE &member : members)
        content_of[member.name] = member.content;
    return content_of;
}

// Runs run_once (which checks what the run left) uninterrupted, then
// under 30 interrupts, mostly SIGINT, at delays spread from the start to a
// little past the length of an uninterrupted run, so that most of them stop
// a run midway on a fast machine and a slow one alike.
template <typename RUN_ONCE> void run_interrupt_sweep(RUN_ONCE run_once)
{
    RUN_OPTIONS options;
    // The faster of two, the first finding the caches cold.
    std::chrono::microseconds full_run = std::chrono::microseconds::max();
    for (int i = 0; i < 2; ++i) {
        const RUN_RESULT full = run_once(options);
        ASSERT_EQ(full.status, 0) << full.output;
        full_run = std::min(full_run, full.duration);
    }
    const int signals[] = {SIGINT, SIGINT, SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 30; ++i) {
        options.signal_after = signals[i % 5];
        options.signal_delay = full_run * i / 27;
        SCOPED_TRACE(std::string(strsignal(options.signal_after)) + " after " +
                     std::to_string(options.signal_delay.count()) + " us");
        const RUN_RESULT result = run_once(options);
        ASSERT_FALSE(result.timed_out);
        if (result.signal == 0) {
            EXPECT_EQ(result.status, 0) << "a run is either complete or ended by the signal";
        } else {
            EXPECT_EQ(result.signal, options.signal_after);
        }
    }
}

// An interrupt that lands between a file's creation and its registration
// waits for the registration: the new file is removed, and an older file
// whose name the creation could not take is not.
TEST(Interrupts, OneDuringACreationWaitsForItsEnd)
{
    for (const bool name_taken : {false, true}) {
        SCOPED_TRACE(name_taken ? "the name is taken" : "the name is free");
        const TEMP_DIR dir;
        const CWD_GUARD cwd(dir.path);
        if (name_taken)
            write_bytes("FILE", "older");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            install_interrupt_cleanup();
            {
                const CREATION_IN_PROGRESS creation;
                const int fd = open("FILE", O_WRONLY | O_CREAT | O_EXCL, 0666);
                std::raise(SIGTERM);
                // Still here, with nothing removed yet.
                if (access("FILE", F_OK) != 0)
                    _exit(3);
                if (fd >= 0)
                    register_file_in_progress("FILE");
            }
            _exit(4); // the held interrupt should have ended the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        if (name_taken)
            EXPECT_EQ(read_bytes("FILE"), "older");
        else
            EXPECT_FALSE(std::filesystem::exists("FILE"));
    }
}

TEST(Interrupts, PairripLeavesOnlyWholeMembers)
{
    const std::vector<MEMBER_FILE> members = interrupt_members();
    const std::map<std::string, std::string> content_of = content_by_name(members);
    // Files of member names that are there before the run.
    const std::map<std::string, std::string> older = {{"OLD", "older OLD"}, {"S100", "older S100"}};
    const TEMP_DIR pair_dir;
    write_archive(archive_of(members), pair_dir.path + "/D");

    // Every other run copies its large members at once.
    bool at_once = false;
    run_interrupt_sweep([&](const RUN_OPTIONS &options) {
        const TEMP_DIR dir;
        for (const auto &[name, content] : older)
            write_bytes(dir.path + "/" + name, content);
        at_once = !at_once;
        RUN_RESULT result =
            run_tool(TOOL::PAIRRIP, {at_once ? "--threads=8" : "--threads=1", pair_dir.path + "/D"},
                     dir.path, options);
        // The files left are checked here, while the folder exists.
        const std::set<std::string> names = list_dir(dir.path);
        if (result.signal == 0) {
            EXPECT_EQ(names.size(), content_of.size()) << "every member is written";
        }
        for (const std::string &name : names) {
            EXPECT_NE(name.rfind(".pairrip-", 0), 0u) << "temporary file " << name << " left";
            const auto member = content_of.find(name);
            if (member == content_of.end()) {
                ADD_FAILURE() << "unexpected file " << name;
                continue;
            }
            const std::string content = read_bytes(dir.path + "/" + name);
            const auto old = older.find(name);
            const bool whole = content == member->second;
            const bool untouched = old != older.end() && content == old->second;
            EXPECT_TRUE(whole || (untouched && result.signal != 0))
                << name << " holds " << content.size() << " bytes, not the member's "
                << member->second.size();
        }
        return result;
    });
}

// SIGKILL cannot be caught: what a run killed in the middle of a large
// member leaves is the temporary file, never a member cut short under its
// own name.  SIGXFSZ at its default kills at a byte of our choosing.
TEST(Interrupts, RunKilledInALargeMemberLeavesNoFileOfItsName)
{
    const ARCHIVE_BUILDER archive =
        archive_of({{"SMALL", "small"}, {"LARGE", distinct_bytes(1, 3 << 20)}});
    const TEMP_DIR dir;
    write_archive(archive, dir.path + "/D");
    RUN_OPTIONS options;
    options.file_size_limit = 2 << 20;
    options.killed_at_file_size_limit = true;
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"D"}, dir.path, options);
    EXPECT_EQ(result.signal, SIGXFSZ);
    EXPECT_EQ(read_bytes(dir.path + "/SMALL"), "small");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path + "/LARGE")));
}

TEST(Interrupts, PairpackLeavesTheOldPairOrTheNewOne)
{
    const std::vector<MEMBER_FILE> members = interrupt_members();
    const ARCHIVE_BUILDER fresh = archive_of(members);
    const ARCHIVE_BUILDER old = archive_of({{"OLDMEMBER", "older member"}});
    const TEMP_DIR inputs;
    std::vector<std::string> args = {"OUT"};
    for (const MEMBER_FILE &member : members) {
        write_bytes(inputs.path + "/" + member.name, member.content);
        args.push_back(inputs.path + "/" + member.name);
    }

    run_interrupt_sweep([&](const RUN_OPTIONS &options) {
        const TEMP_DIR dir;
        write_archive(old, dir.path + "/OUT");
        RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path, options);
        EXPECT_EQ(list_dir(dir.path), (std::set<std::string>{"OUT.IDX", "OUT.WAD"}))
            << "no temporary file is left";
        const std::string idx = read_bytes(dir.path + "/OUT.IDX");
        const std::string wad = read_bytes(dir.path + "/OUT.WAD");
        const bool is_old = idx == old.idx && wad == old.wad;
        const bool is_new = idx == fresh.idx && wad == fresh.wad;
        const auto state = [](const std::string &bytes, const std::string &older,
                              const std::string &newer) {
            return bytes == older ? "old" : bytes == newer ? "new" : "neither";
        };
        if (result.signal == 0) {
            EXPECT_TRUE(is_new) << "a complete run writes the new pair";
        } else {
            EXPECT_TRUE(is_old || is_new) << "OUT.IDX is " << state(idx, old.idx, fresh.idx)
                                          << ", OUT.WAD is " << state(wad, old.wad, fresh.wad);
        }
        return result;
    });
}

// A tmpfs of the given size mounted on path for the guard's lifetime.
struct TMPFS_MOUNT {
    std::string path;
    int error = 0; // errno of the failed mount; 0 when mounted

    TMPFS_MOUNT(const std::string &mount_point, const std::string &size) : path(mount_point)
    {
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            error = errno;
    }
    TMPFS_MOUNT(const TMPFS_MOUNT &) = delete;
    TMPFS_MOUNT &operator=(const TMPFS_MOUNT &) = delete;
    ~TMPFS_MOUNT()
    {
        if (error == 0 && umount(path.c_str()) != 0)
            umount2(path.c_str(), MNT_DETACH);
    }
};

TEST(FullDisk, PairripKeepsTheOlderFileAndGoesOn)
{
    if (geteuid() != 0 && !under_ci())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const TEMP_DIR pair_dir;
    const TEMP_DIR disk_dir;
    const TMPFS_MOUNT disk(disk_dir.path, "2m");
    ASSERT_EQ(disk.error, 0) << "can't mount a tmpfs: " << std::strerror(disk.error);
    const std::string big = distinct_bytes(1, 3u << 20);
    write_archive(archive_of({{"SMALL", "0123456789"}, {"BIG", big}, {"NEXT", "9876543210"}}),
                  pair_dir.path + "/D");
    write_bytes(disk.path + "/BIG", "older BIG");
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {pair_dir.path + "/D"}, disk.path);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find(extracting("BIG", big.size()) + "Can't write file BIG"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(read_bytes(disk.path + "/BIG"), "older BIG");
    EXPECT_EQ(read_bytes(disk.path + "/SMALL"), "0123456789");
    EXPECT_EQ(read_bytes(disk.path + "/NEXT"), "9876543210");
    EXPECT_EQ(list_dir(disk.path), (std::set<std::string>{"BIG", "NEXT", "SMALL"}));
}

TEST(FullDisk, PairpackKeepsTheOlderPair)
{
    if (geteuid() != 0 && !under_ci())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const TEMP_DIR inputs;
    const TEMP_DIR disk_dir;
    const TMPFS_MOUNT disk(disk_dir.path, "2m");
    ASSERT_EQ(disk.error, 0) << "can't mount a tmpfs: " << std::strerror(disk.error);
    write_bytes(inputs.path + "/ONE", distinct_bytes(1, 1500000));
    write_bytes(inputs.path + "/TWO", distinct_bytes(2, 1500000));
    write_bytes(disk.path + "/OUT.IDX", "old index");
    write_bytes(disk.path + "/OUT.WAD", "old data");
    const RUN_RESULT result =
        run_tool(TOOL::PAIRPACK, {"OUT", inputs.path + "/ONE", inputs.path + "/TWO"}, disk.path);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(read_bytes(disk.path + "/OUT.IDX"), "old index");
    EXPECT_EQ(read_bytes(disk.path + "/OUT.WAD"), "old data");
    EXPECT_EQ(list_dir(disk.path), (std::set<std::string>{"OUT.IDX", "OUT.WAD"}));
}

// An 8 MiB FAT image in folder, mounted through fusefat on folder/mnt for
// the guard's lifetime.  With use_ino every file has its first cluster as
// its inode number, an identity a program can compare; without it fusefat
// numbers each spelling of a name anew, and a file has no lasting identity.
struct FAT_MOUNT {
    std::string path;
    std::string problem; // why it is not mounted; "" when it is

    FAT_MOUNT(const std::string &folder, bool use_ino) : path(folder + "/mnt")
    {
        const std::string image = folder + "/fat.img";
        write_bytes(image, "");
        fs::resize_file(image, 8u << 20);
        fs::create_directory(path);
        const RUN_RESULT made = run_program(find_program("mkfs.fat"), {image}, folder);
        if (made.status != 0) {
            problem = "mkfs.fat failed: " + made.errors;
            return;
        }
        const RUN_RESULT mounted = run_program(
            find_program("fusefat"), {"-o", use_ino ? "rw+,use_ino" : "rw+", image, path}, folder);
        struct stat folder_stat;
        struct stat mount_stat;
        if (mounted.status != 0 || stat(folder.c_str(), &folder_stat) != 0 ||
            stat(path.c_str(), &mount_stat) != 0 || folder_stat.st_dev == mount_stat.st_dev)
            problem = "fusefat failed: " + mounted.errors;
    }
    FAT_MOUNT(const FAT_MOUNT &) = delete;
    FAT_MOUNT &operator=(const FAT_MOUNT &) = delete;
    ~FAT_MOUNT()
    {
        if (problem.empty())
            run_program(find_program("fusermount3"), {"-u", path}, "/");
    }
};

TEST(CaseInsensitiveDisk, MembersOfOneFileThereGetFreeNames)
{
    const bool can_mount = geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0 &&
                           !find_program("fusefat").empty() && !find_program("mkfs.fat").empty() &&
                           !find_program("fusermount3").empty();
    if (!can_mount && !under_ci())
        GTEST_SKIP() << "mounting a FAT image needs root, /dev/fuse, fusefat and mkfs.fat";
    for (const bool use_ino : {true, false}) {
        SCOPED_TRACE(use_ino ? "files with an identity" : "files without a lasting identity");
        const TEMP_DIR pair_dir;
        const TEMP_DIR disk_dir;
        const FAT_MOUNT disk(disk_dir.path, use_ino);
        ASSERT_EQ(disk.problem, "");
        // The second run finds the files of the first: they are replaced, and
        // none of them counts as an earlier member of that run.
        struct RUN {
            std::string upper, lower, b;
        };
        const RUN runs[] = {{"upper", "lower!", "b"}, {"UPPER!!", "LOWER", "bb"}};
        for (const RUN &run : runs) {
            SCOPED_TRACE(run.upper);
            write_archive(
                archive_of({{"A.DAT", run.upper}, {"a.dat", run.lower}, {"B.DAT", run.b}}),
                pair_dir.path + "/D");
            const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {pair_dir.path + "/D"}, disk.path);
            EXPECT_EQ(result.output,
                      PAIRRIP_BANNER +
                          "Analyzing IDX file...\n"
                          "Analysis done, 3 entries processed, 3 files accepted.\n" +
                          extracting("A.DAT", run.upper.size()) +
                          extracting("a.dat", run.lower.size()) +
                          "Name a.dat is taken on this disk by an earlier member, writing a_1.dat "
                          "instead.\n" +
                          extracting("B.DAT", run.b.size()) + "Done, 3 files extracted.\n");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(list_dir(disk.path), (std::set<std::string>{"A.DAT", "B.DAT", "a_1.dat"}));
            EXPECT_EQ(read_bytes(disk.path + "/A.DAT"), run.upper);
            EXPECT_EQ(read_bytes(disk.path + "/a_1.dat"), run.lower);
            EXPECT_EQ(read_bytes(disk.path + "/B.DAT"), run.b);
        }
        // A member named like the pair in another letter case never replaces it.
        ARCHIVE_BUILDER pair = archive_of({{"d.wad", "not the data"}, {"d.idx", "not the index"}});
        write_archive(pair, disk.path + "/D");
        const RUN_RESULT guarded = run_tool(TOOL::PAIRRIP, {"D"}, disk.path);
        EXPECT_EQ(guarded.status, 2);
        EXPECT_EQ(read_bytes(disk.path + "/D.IDX"), pair.idx);
        EXPECT_EQ(read_bytes(disk.path + "/D.WAD"), pair.wad);
        // Nor does a manifest, nor does it replace a member of the run.
        const struct {
            std::string base, manifest, file, content;
        } manifests[] = {{"D", "--manifest=d.idx", "D.IDX", pair.idx},
                         {"D", "--manifest=d.Wad", "D.WAD", pair.wad},
                         {pair_dir.path + "/D", "--manifest=b.dat", "B.DAT", runs[1].b}};
        for (const auto &m : manifests) {
            const RUN_RESULT refused =
                run_tool(TOOL::PAIRRIP, {"-q", m.manifest, m.base}, disk.path);
            EXPECT_EQ(refused.status, 2) << m.manifest;
            EXPECT_NE(refused.errors.find(" over the archive or a file this run wrote.\n"),
                      std::string::npos)
                << refused.errors;
            EXPECT_EQ(read_bytes(disk.path + "/" + m.file), m.content);
        }
    }
}

// What a run leaves that copies several members at once: in the table,
// each archive is extracted with one thread and with eight, and the two
// runs must print the same text, leave the same files and end alike.
// Members of 256 KiB and more are the ones copied at once.
struct AT_ONCE_CASE {
    const char *name;
    ARCHIVE_BUILDER archive;
    std::vector<std::string> options; // before the archive's name
    std::vector<MEMBER_FILE> older;   // files in the folder before the run
    std::vector<std::string> faults;  // for the fault library
    bool on_fat = false;              // the folder is a FAT disk (letter case ignored)
};

// Members in this order in the index, their bytes in the data file in
// data_order (positions into members).
ARCHIVE_BUILDER archive_in_data_order(const std::vector<MEMBER_FILE> &members,
                                      const std::vector<std::size_t> &data_order)
{
    ARCHIVE_BUILDER archive;
    std::vector<std::uint32_t> offsets(members.size());
    for (const std::size_t position : data_order) {
        offsets[position] = static_cast<std::uint32_t>(archive.wad.size());
        archive.wad += members[position].content;
    }
    for (std::size_t i = 0; i < members.size(); ++i)
        add_record(archive, members[i].name, offsets[i],
                   static_cast<std::uint32_t>(members[i].content.size()));
    return archive;
}

std::vector<AT_ONCE_CASE> at_once_cases(const std::string &pair_dir)
{
    const auto big = [](unsigned seed, std::size_t kib) { return distinct_bytes(seed, kib << 10); };
    std::vector<AT_ONCE_CASE> cases;
    cases.push_back({"damaged names",
                     archive_of({{"", big(1, 300)},
                                 {"../x", big(2, 2048)},
                                 {"DUP", big(3, 700)},
                                 {"DUP", big(4, 1024)},
                                 {"tiny", "t"},
                                 {"new\nline", big(5, 400)}}),
                     {},
                     {},
                     {}});
    cases.push_back(
        {"older files, kept and replaced",
         archive_of({{"A", big(6, 512)}, {"B", big(7, 2048)}, {"C", big(8, 300)}, {"D", "d"}}),
         {},
         {{"B", "older B"}, {"D", "older D"}},
         {}});
    cases.back().older.push_back({"C", "older C"});
    cases.push_back(cases.back());
    cases.back().name = "-k";
    cases.back().options = {"-k"};
    // The member in the middle of the index has its bytes at the end of
    // the data file, where reads fail halfway through it.
    const std::vector<MEMBER_FILE> middle = {
        {"FIRST", big(9, 1024)}, {"BAD", big(10, 1024)}, {"THIRD", big(11, 2048)}, {"LAST", "l"}};
    cases.push_back({"a failing member in the middle",
                     archive_in_data_order(middle, {0, 2, 3, 1}),
                     {},
                     {},
                     reads_failing_at(pair_dir + "/D.WAD", (3u << 20) + 1 + (512u << 10))});
    cases.push_back({"a full disk",
                     archive_of({{"FITS", big(12, 512)},
                                 {"TOO.BIG", big(13, 1536)},
                                 {"NEXT", big(14, 768)},
                                 {"ALSO.BIG", big(15, 4096)},
                                 {"END", "e"}}),
                     {},
                     {{"TOO.BIG", "older TOO.BIG"}},
                     {"PAIRRIP_FAULT_NO_SPACE_AT=1048576"}});
    cases.push_back({"one file under two names",
                     archive_of({{"A.DAT", big(16, 512)},
                                 {"a.dat", big(17, 300)},
                                 {"B.DAT", big(18, 400)},
                                 {"b.DAT", "b"}}),
                     {},
                     {},
                     {},
                     true});
    return cases;
}

// What a run printed, left in its folder and ended with.
struct AT_ONCE_RUN {
    std::string output;
    int status = -1;
    std::map<std::string, std::string> files;
};

TEST(MembersAtOnce, RunLooksAsOneMemberAtATime)
{
    const bool can_mount = geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0 &&
                           !find_program("fusefat").empty() && !find_program("mkfs.fat").empty() &&
                           !find_program("fusermount3").empty();
    const TEMP_DIR pair_dir;
    for (const AT_ONCE_CASE &c : at_once_cases(pair_dir.path)) {
        SCOPED_TRACE(c.name);
        if ((!c.faults.empty() && testing_windows_build()) ||
            (c.on_fat && !can_mount && !under_ci()))
            continue; // the fault library is not loaded by wine; FAT needs root and fusefat
        write_archive(c.archive, pair_dir.path + "/D");
        AT_ONCE_RUN runs[2];
        for (int i = 0; i < 2; ++i) {
            const TEMP_DIR dir;
            const TEMP_DIR fat_dir;
            std::unique_ptr<FAT_MOUNT> fat;
            std::string out = dir.path;
            if (c.on_fat) {
                fat = std::make_unique<FAT_MOUNT>(fat_dir.path, true);
                ASSERT_EQ(fat->problem, "");
                out = fat->path;
            }
            for (const MEMBER_FILE &older : c.older)
                write_bytes(out + "/" + older.name, older.content);
            std::vector<std::string> args = c.options;
            args.push_back(i == 0 ? "--threads=1" : "--threads=8");
            args.push_back(pair_dir.path + "/D");
            const RUN_RESULT result =
                c.faults.empty() ? run_tool(TOOL::PAIRRIP, args, out, RUN_OPTIONS{})
                                 : run_program(PAIRRIP_PROGRAM, args, out, with_faults(c.faults));
            runs[i].output = result.output;
            runs[i].status = result.status;
            for (const std::string &name : list_dir(out))
                runs[i].files[name] = read_bytes(out + "/" + name);
        }
        EXPECT_EQ(runs[1].output, runs[0].output);
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_EQ(runs[1].files.size(), runs[0].files.size());
        for (const auto &[name, content] : runs[0].files) {
            const auto other = runs[1].files.find(name);
            if (other == runs[1].files.end())
                ADD_FAILURE() << name << " is left by one thread only";
            else
                EXPECT_TRUE(same_bytes(other->second, content)) << name;
        }
        for (const auto &[name, content] : runs[1].files)
            EXPECT_NE(name.rfind(".pairrip-", 0), 0u) << "temporary file " << name << " left";
    }
}

// An interrupt while eight members are copied at once (the fault library
// sends it once eight reads of the data file are under way, each held
// until then) removes every file in flight: what is left is the first
// members whole, the text (what the console's buffer had let out) the
// start of a whole run's.  One at a time, it comes at the 16th read.
TEST(MembersAtOnce, InterruptLeavesOnlyWholeMembers)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the signal comes from the fault library, which wine does not load";
    const std::vector<MEMBER_FILE> members = large_first_members(12, 20);
    const TEMP_DIR pair_dir;
    write_archive(archive_of(members), pair_dir.path + "/D");
    const std::string wad = pair_dir.path + "/D.WAD";
    const std::map<std::string, std::string> content_of = content_by_name(members);
    const struct {
        const char *threads;
        std::vector<std::string> interrupt;
    } runs[] = {
        {"--threads=1", signal_at_read(wad, SIGINT, 16)},
        {"--threads=8", signal_when_reading(wad, SIGINT, 8)},
    };
    for (const auto &[threads, interrupt] : runs) {
        SCOPED_TRACE(threads);
        const std::vector<std::string> args = {threads, pair_dir.path + "/D"};
        const TEMP_DIR whole_dir;
        const RUN_RESULT whole = run_tool(TOOL::PAIRRIP, args, whole_dir.path, RUN_OPTIONS{});
        ASSERT_EQ(whole.status, 0);
        const TEMP_DIR dir;
        const RUN_RESULT result =
            run_program(PAIRRIP_PROGRAM, args, dir.path, with_faults(interrupt));
        EXPECT_EQ(result.signal, SIGINT);
        EXPECT_EQ(whole.output.rfind(result.output, 0), 0u) << result.output;
        const std::set<std::string> left = list_dir(dir.path);
        for (const std::string &name : left) {
            const auto member = content_of.find(name);
            if (member == content_of.end())
                ADD_FAILURE() << "file " << name << " left";
            else
                EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/" + name), member->second)) << name;
        }
        // The members left are the first ones, as one at a time leaves them.
        for (std::size_t i = 0; i < members.size() && i < left.size(); ++i)
            EXPECT_EQ(left.count(members[i].name), 1u) << members[i].name << " missing";
    }
}

// A run into a folder (-C) that is interrupted, or whose files fail to
// be written, leaves no unfinished file in the folder nor in the current
// one: every file in progress is known, and removed, by its path in the
// folder.  What is left is whole members in the folder, and the folder.
// A run killed at once leaves its temporary file, in the folder too.
TEST(Interrupts, RunIntoAFolderLeavesNothingUnfinishedThereNorHere)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the faults come from the fault library, which wine does not load";
    const std::vector<MEMBER_FILE> members = large_first_members(6, 40);
    const TEMP_DIR pair_dir;
    write_archive(archive_of(members), pair_dir.path + "/D");
    const std::map<std::string, std::string> content_of = content_by_name(members);
    struct CASE {
        const char *what;
        std::vector<std::string> faults;
        int signal;                        // that ends the run, or 0 for an exit with status 2
        unsigned long file_size_limit = 0; // a write past it kills the run
    };
    const CASE cases[] = {
        {"interrupted in the large member", signal_at_read(pair_dir.path + "/D.WAD", SIGINT, 4),
         SIGINT},
        {"every file past 1 MiB failing", {"PAIRRIP_FAULT_NO_SPACE_AT=1048576"}, 0},
        {"killed in the large member", {}, SIGXFSZ, 2 << 20},
    };
    for (const CASE &c : cases) {
        for (const char *threads : {"--threads=1", "--threads=8"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + threads);
            const TEMP_DIR dir;
            RUN_OPTIONS options = with_faults(c.faults);
            options.file_size_limit = c.file_size_limit;
            options.killed_at_file_size_limit = c.file_size_limit != 0;
            const RUN_RESULT result = run_program(
                PAIRRIP_PROGRAM, {threads, "-C", "out", pair_dir.path + "/D"}, dir.path, options);
            EXPECT_EQ(result.signal, c.signal) << result.output;
            if (c.signal == 0) {
                EXPECT_EQ(result.status, 2) << result.output;
            }
            EXPECT_EQ(list_dir(dir.path), std::set<std::string>{"out"});
            const std::set<std::string> left = list_dir(dir.path + "/out");
            for (const std::string &name : left) {
                const auto member = content_of.find(name);
                const bool temporary = name.rfind(".pairrip-", 0) == 0;
                if (member == content_of.end() && !(c.signal == SIGXFSZ && temporary))
                    ADD_FAILURE() << "file " << name << " left";
                else if (member == content_of.end())
                    continue; // the large member's, as a kill leaves it
                else
                    EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/out/" + name), member->second))
                        << name;
            }
            EXPECT_EQ(left.count("M0"), 0u) << "the large member is never whole";
            if (c.signal == SIGXFSZ) {
                EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string &name) {
                    return name.rfind(".pairrip-", 0) == 0;
                })) << "the killed run's temporary file is in the folder";
            }
        }
    }
}

} // namespace
