// How pairpack's writers share a pair: one at a time under its lock, and
// a commit that a crash cuts short read as the new pair by every tool and
// finished by the next writer, never the older index beside the newer data
// file.
#include "archive_builder.h"
#include "content_hash.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

using FILES = std::map<std::string, std::string>;

// A pair with bytes no member uses (so that compaction changes it), files to
// pack, and a manifest of the pair with one member file changed.
void prepare(const std::string &dir)
{
    ARCHIVE_BUILDER archive;
    add_member(archive, "ONE.TXT", "first member");
    archive.wad += "bytes no member uses";
    add_member(archive, "TWO.TXT", "second member");
    write_archive(archive, dir + "/P");
    write_bytes(dir + "/A.TXT", "packed file a");
    write_bytes(dir + "/B.TXT", "packed file b, longer");
    const RUN_RESULT dump =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M", "P"}, dir);
    ASSERT_EQ(dump.status, 0) << dump.errors;
    write_bytes(dir + "/dump/TWO.TXT", "changed");
}

// Every command that writes the pair P, as prepare leaves it.
struct WRITER {
    const char *what;
    std::vector<std::string> args;
    const char *refusal; // what it says when another holds the lock
};

const WRITER WRITERS[] = {
    {"packing over the pair", {"P", "A.TXT", "B.TXT"}, "Can't pack P: "},
    {"updating", {"-u", "P", "A.TXT"}, "Can't update P.WAD: "},
    {"compacting", {"--compact", "P"}, "Can't update P.WAD: "},
    {"rebuilding from a manifest", {"--from-manifest=dump/M", "P"}, "Can't pack P: "},
};

std::string listing(const std::string &dir)
{
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir);
    EXPECT_EQ(result.status, 0) << result.errors;
    return result.output;
}

// What pairrip extracts from P: name -> bytes.
FILES extracted(const std::string &dir)
{
    const TEMP_DIR out;
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"-q", dir + "/P"}, out.path);
    EXPECT_EQ(result.status, 0) << result.errors;
    FILES files;
    for (const std::string &name : list_dir(out.path))
        files[name] = read_bytes(out.path + "/" + name);
    return files;
}

// pairpack args in a fresh prepared folder, without faults: the pair's
// listing afterwards, the new state.
std::string listing_after(const std::vector<std::string> &args)
{
    const TEMP_DIR dir;
    prepare(dir.path);
    const RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path);
    EXPECT_EQ(result.status, 0) << result.output;
    return listing(dir.path);
}

// The names in dir that a writer leaves only while it runs or after a crash.
std::set<std::string> leftovers(const std::string &dir)
{
    std::set<std::string> names;
    for (const std::string &name : list_dir(dir)) {
        if (name.find(".pairrip-") != std::string::npos)
            names.insert(name);
    }
    return names;
}

// The user a test runs the programs as, beside root, and a stranger who
// puts files of its own in a folder they share.
constexpr unsigned SECOND_USER = 65534; // nobody
constexpr unsigned STRANGER = 65533;

// Whether the test can give files to other users; it skips (or, under CI,
// fails) when not.
bool can_act_as_other_users()
{
    return geteuid() == 0;
}

#define REQUIRE_OTHER_USERS()                                                                      \
    do {                                                                                           \
        if (testing_windows_build())                                                               \
            GTEST_SKIP() << "owners of files are POSIX's";                                         \
        if (!can_act_as_other_users()) {                                                           \
            if (under_ci())                                                                        \
                FAIL() << "needs root, to act as other users";                                     \
            GTEST_SKIP() << "needs root, to act as other users";                                   \
        }                                                                                          \
    } while (false)

// Gives every file of dir (not dir) to user.
void give_files_to(const std::string &dir, unsigned user)
{
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
        ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0) << entry.path();
}

// The temporary names of the index and the data file that the journal in
// dir names.
std::pair<std::string, std::string> journal_temporaries(const std::string &dir)
{
    std::pair<std::string, std::string> names;
    std::istringstream lines(read_bytes(dir + "/P.pairrip-journal"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        std::string name;
        std::string temporary;
        fields >> kind >> name >> temporary;
        (kind == "idx" ? names.first : kind == "wad" ? names.second : temporary) = temporary;
    }
    return names;
}

// pairpack --compact P killed at its rename to kill_at (P.WAD: before
// either rename; P.IDX: between them), as user, in dir that prepare filled.
void kill_compaction(const std::string &dir, const char *kill_at, unsigned user = 0)
{
    RUN_OPTIONS killing = with_faults({std::string("PAIRRIP_FAULT_KILL_AT_RENAME_TO=") + kill_at});
    killing.user = user;
    const RUN_RESULT killed = run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir, killing);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.errors;
    ASSERT_TRUE(fs::exists(dir + "/P.pairrip-journal"));
}

// The kinds of lock that another program may hold on the lock file: flock's,
// and the byte-range locks of fcntl (lockf's, NFS's and wine's LockFileEx
// are of that kind), which never meet flock's.  Each takes fd's lock.
struct HOLDER {
    const char *what;
    bool (*hold)(int fd);
};

const HOLDER HOLDERS[] = {
    {"flock", [](int fd) { return flock(fd, LOCK_EX) == 0; }},
    {"lockf", [](int fd) { return lockf(fd, F_LOCK, 0) == 0; }},
    {"a read lock of fcntl on one byte far out",
     [](int fd) {
         struct flock range = {};
         range.l_type = F_RDLCK;
         range.l_whence = SEEK_SET;
         range.l_start = std::int64_t{1} << 62;
         range.l_len = 1;
         return fcntl(fd, F_SETLK, &range) == 0;
     }},
};

TEST(PairLock, EveryWriterIsRefusedWhileAnotherHoldsThePair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the lock is held here with the host's calls";
    for (const HOLDER &holder : HOLDERS) {
        for (const WRITER &writer : WRITERS) {
            SCOPED_TRACE(std::string(writer.what) + ", held by " + holder.what);
            const TEMP_DIR dir;
            prepare(dir.path);
            const std::string idx = read_bytes(dir.path + "/P.IDX");
            const std::string wad = read_bytes(dir.path + "/P.WAD");
            const int held = open((dir.path + "/P.pairrip-lock").c_str(), O_RDWR | O_CREAT, 0600);
            ASSERT_GE(held, 0);
            ASSERT_TRUE(holder.hold(held));
            const RUN_RESULT result = run_tool(TOOL::PAIRPACK, writer.args, dir.path);
            close(held);
            EXPECT_EQ(result.output, PAIRPACK_BANNER + writer.refusal +
                                         "another program is writing the archive.\n");
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(read_bytes(dir.path + "/P.IDX"), idx);
            EXPECT_EQ(read_bytes(dir.path + "/P.WAD"), wad);
            EXPECT_EQ(leftovers(dir.path), std::set<std::string>{"P.pairrip-lock"});
            // Unheld, the same command runs and leaves nothing of its own.
            const RUN_RESULT free = run_tool(TOOL::PAIRPACK, writer.args, dir.path);
            EXPECT_EQ(free.status, 0) << free.output;
            EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
        }
    }
}

// A lock file that another user owns is never taken (its owner could
// remove it while it is held, and a second writer take a new one; or hold
// it and stop every writer): every writer is refused with its name, as the
// second user and as root, and it stays as it was.  One that the writer
// may not open is named with the reason.
TEST(PairLock, StrangersLockFileIsRefusedWithItsName)
{
    REQUIRE_OTHER_USERS();
    const struct {
        unsigned user;
        mode_t mode;
        const char *reason; // after "Can't pack P: " or "Can't update P.WAD: ", or null
    } cases[] = {
        {SECOND_USER, 0666, "the lock file P.pairrip-lock belongs to another user.\n"},
        {0, 0600, "the lock file P.pairrip-lock belongs to another user.\n"},
        {SECOND_USER, 0600, nullptr},
    };
    const std::string unopened =
        "Can't write file P.pairrip-lock: " + std::string(std::strerror(EACCES)) + ".\n";
    for (const auto &c : cases) {
        for (const WRITER &writer : WRITERS) {
            SCOPED_TRACE(std::string(writer.what) + " as user " + std::to_string(c.user));
            const TEMP_DIR top;
            const std::string dir = top.path + "/shared";
            fs::create_directory(dir);
            ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
            ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
            prepare(dir);
            ASSERT_NO_FATAL_FAILURE(give_files_to(dir, c.user == 0 ? SECOND_USER : c.user));
            const std::string lock = dir + "/P.pairrip-lock";
            write_bytes(lock, "");
            ASSERT_EQ(chown(lock.c_str(), STRANGER, STRANGER), 0);
            ASSERT_EQ(chmod(lock.c_str(), c.mode), 0);
            struct stat planted = {};
            ASSERT_EQ(stat(lock.c_str(), &planted), 0);
            const std::string idx = read_bytes(dir + "/P.IDX");
            const std::string wad = read_bytes(dir + "/P.WAD");
            RUN_OPTIONS as_user;
            as_user.user = c.user;
            const RUN_RESULT result = run_tool(TOOL::PAIRPACK, writer.args, dir, as_user);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.output,
                      PAIRPACK_BANNER +
                          (c.reason ? writer.refusal + std::string(c.reason) : unopened));
            EXPECT_EQ(read_bytes(dir + "/P.IDX"), idx);
            EXPECT_EQ(read_bytes(dir + "/P.WAD"), wad);
            struct stat after = {};
            EXPECT_EQ(stat(lock.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, planted.st_ino);
            EXPECT_EQ(after.st_uid, STRANGER);
            EXPECT_EQ(leftovers(dir), std::set<std::string>{"P.pairrip-lock"});
        }
    }
}

// A writer held at a rename of its commit holds the pair while a second
// one starts: the second is refused whatever it is.  A reader in the
// window reads the new pair once the journal is written (held before the
// data file's rename or between the two), the older one while -u, which
// renames its index alone and without a journal, is held before that.
TEST(PairLock, SecondWriterDuringACommitIsRefusedAndReadersSeeTheNewPair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the commit is held through the fault library, which wine does not load";
    for (const WRITER &first : WRITERS) {
        const bool journaled = first.args[0] != "-u";
        const std::string after = listing_after(first.args);
        for (const char *rename_to : {"P.WAD", "P.IDX"}) {
            if (!journaled && std::string(rename_to) == "P.WAD")
                continue; // -u writes its data file in place
            SCOPED_TRACE(std::string(first.what) + ", held at the rename to " + rename_to);
            const TEMP_DIR dir;
            prepare(dir.path);
            const std::string before = listing(dir.path);
            const std::string release = dir.path + "/release";
            RUN_RESULT first_result;
            std::thread running([&] {
                first_result = run_tool(TOOL::PAIRPACK, first.args, dir.path,
                                        with_faults(held_at_rename_to(rename_to, release)));
            });
            EXPECT_TRUE(wait_until_held(release));
            for (const WRITER &second : WRITERS) {
                SCOPED_TRACE(second.what);
                const RUN_RESULT result = run_tool(TOOL::PAIRPACK, second.args, dir.path);
                EXPECT_EQ(result.status, 1) << result.output;
                EXPECT_NE(result.output.find(std::string(second.refusal) +
                                             "another program is writing the archive.\n"),
                          std::string::npos)
                    << result.output;
            }
            const RUN_RESULT read =
                run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir.path);
            EXPECT_EQ(read.output, journaled ? after : before);
            EXPECT_EQ(read.errors, journaled ? "A change of this pair is not finished; reading it "
                                               "as P.pairrip-journal says.\n"
                                             : "");
            let_go(release);
            running.join();
            EXPECT_EQ(first_result.status, 0) << first_result.output;
            EXPECT_EQ(listing(dir.path), after);
            EXPECT_NE(after, before);
            EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
        }
    }
}

// Killed at the rename of the index, after the data file's: every reader
// reads the new pair, and the next writer finishes the commit first (a
// finish that fails says which step).
TEST(PairJournal, CommitKilledBetweenItsRenamesIsReadAsNewAndFinished)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the crash is planted through the fault library, which wine does not load";
    for (const WRITER &writer : WRITERS) {
        if (writer.args[0] == "-u")
            continue; // one rename: nothing between
        SCOPED_TRACE(writer.what);
        const std::string after = listing_after(writer.args);
        const TEMP_DIR dir;
        prepare(dir.path);
        const RUN_RESULT killed = run_tool(TOOL::PAIRPACK, writer.args, dir.path,
                                           with_faults({"PAIRRIP_FAULT_KILL_AT_RENAME_TO=P.IDX"}));
        ASSERT_EQ(killed.signal, SIGKILL);
        ASSERT_TRUE(fs::exists(dir.path + "/P.pairrip-journal"));

        const RUN_RESULT read = run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir.path);
        EXPECT_EQ(read.output, after);
        EXPECT_EQ(read.errors, "A change of this pair is not finished; reading it as "
                               "P.pairrip-journal says.\n");
        const FILES new_files = extracted(dir.path);

        // A finish that fails names the step and the file that failed.
        const RUN_RESULT unfinished =
            run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir.path,
                     with_faults({"PAIRRIP_FAULT_FOLDER_FLUSH_AFTER_RENAME_TO=P.IDX"}));
        EXPECT_EQ(unfinished.status, 1);
        EXPECT_EQ(unfinished.errors, "Finishing the interrupted commit of P.pairrip-journal.\n"
                                     "Can't flush folder .: " +
                                         std::string(std::strerror(EIO)) + ".\n");

        const RUN_RESULT finished = run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir.path);
        EXPECT_EQ(finished.status, 0) << finished.errors;
        EXPECT_EQ(finished.errors, "Finishing the interrupted commit of P.pairrip-journal.\n");
        EXPECT_EQ(extracted(dir.path), new_files);
        EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
    }
}

// The fields of a journal's text, each as the journal spells it.
struct JOURNAL_FIELDS {
    std::string head = "pairrip-journal\t1";
    std::string idx_name = "P.IDX";
    std::string idx_temporary = ".P.pairrip-5.tmp";
    std::string idx_length;
    std::string idx_crc32;
    std::string wad_name = "P.WAD";
    std::string wad_temporary = ".P.pairrip-6.tmp";
    std::string wad_length;
    std::string older;
    std::string tail; // after the line "end"
};

// The fields of a journal of a commit of archive, its index's length and
// checksum and its data file's length.
JOURNAL_FIELDS journal_of(const ARCHIVE_BUILDER &archive)
{
    JOURNAL_FIELDS fields;
    fields.idx_length = std::to_string(archive.idx.size());
    fields.idx_crc32 = crc32_text(content_hashes_of(archive.idx).crc32);
    fields.wad_length = std::to_string(archive.wad.size());
    return fields;
}

std::string journal_text(const JOURNAL_FIELDS &f)
{
    return f.head + "\nidx\t" + f.idx_name + "\t" + f.idx_temporary + "\t" + f.idx_length + "\t" +
           f.idx_crc32 + "\nwad\t" + f.wad_name + "\t" + f.wad_temporary + "\t" + f.wad_length +
           "\nolder\t" + f.older + "\nend\n" + f.tail;
}

// A journal that does not describe a commit of this pair is never acted
// on: readers and writers take the pair as its names hold it, and every
// file beside it stays as it was.  Each rule of a stale journal has its
// case, the files it names there and whole where only the rule tells it
// from a commit to finish.
TEST(PairJournal, StaleJournalIsIgnoredWithAWarning)
{
    ARCHIVE_BUILDER fresh;
    add_member(fresh, "NEW.TXT", "the journal's new pair");
    const std::map<std::string, std::string> new_pair = {{".P.pairrip-5.tmp", fresh.idx},
                                                         {".P.pairrip-6.tmp", fresh.wad}};
    const JOURNAL_FIELDS whole = journal_of(fresh);
    const auto with = [&whole](const std::function<void(JOURNAL_FIELDS &)> &change) {
        JOURNAL_FIELDS fields = whole;
        change(fields);
        return journal_text(fields);
    };
    const std::string valid_head = "pairrip-journal\t1\n";
    struct CASE {
        const char *what;
        std::string text;
        std::map<std::string, std::string> files; // beside the pair
    };
    std::map<std::string, std::string> keep = new_pair;
    keep["KEEP.TXT"] = "a file of the user's";
    std::map<std::string, std::string> kept_index = new_pair;
    kept_index["KEEP.IDX"] = fresh.idx;
    const std::string zeros(12, '\0');
    const CASE cases[] = {
        {"not a journal", "hello\n", {}},
        {"cut short", valid_head + "idx\tP.IDX\t.P.pairrip-0.tmp\t40\t00000000\n", {}},
        {"files outside the folder", with([](JOURNAL_FIELDS &f) {
             f.idx_name = "../P.IDX";
             f.wad_name = "../P.WAD";
         }),
         new_pair},
        {"new files that are not there", with([](JOURNAL_FIELDS &f) {
             f.idx_temporary = ".P.pairrip-7.tmp";
             f.wad_temporary = ".P.pairrip-8.tmp";
         }),
         new_pair},
        {"a later version", with([](JOURNAL_FIELDS &f) { f.head = "pairrip-journal\t2"; }),
         new_pair},
        {"junk after its end", with([](JOURNAL_FIELDS &f) { f.tail = "idx\tjunk\n"; }), new_pair},
        {"an older data file that is no temporary file",
         with([](JOURNAL_FIELDS &f) { f.older = "KEEP.TXT"; }), keep},
        {"a new index that is no temporary file",
         with([](JOURNAL_FIELDS &f) { f.idx_temporary = "KEEP.IDX"; }), kept_index},
        {"both new files under one name", with([](JOURNAL_FIELDS &f) {
             f.wad_temporary = f.idx_temporary;
             f.wad_length = f.idx_length;
         }),
         new_pair},
        {"the new index's checksum another",
         with([](JOURNAL_FIELDS &f) { f.idx_crc32 = "00000000"; }), new_pair},
        {"the new data file's length another", with([](JOURNAL_FIELDS &f) { f.wad_length = "1"; }),
         new_pair},
        // The index's temporary name is gone and the pair's index is the
        // one the journal describes, but the data file, which is renamed
        // first, is still under its temporary name: no commit did that.
        {"the index moved, the data file not", "", {{".P.pairrip-6.tmp", zeros}}},
    };
    for (const CASE &stale : cases) {
        SCOPED_TRACE(stale.what);
        const TEMP_DIR dir;
        prepare(dir.path);
        std::string text = stale.text;
        if (text.empty()) {
            JOURNAL_FIELDS fields;
            fields.idx_length = std::to_string(read_bytes(dir.path + "/P.IDX").size());
            fields.idx_crc32 = crc32_text(content_hashes_of(read_bytes(dir.path + "/P.IDX")).crc32);
            fields.wad_length = std::to_string(zeros.size());
            text = journal_text(fields);
        }
        const std::string before = listing(dir.path);
        const std::string updated = listing_after({"-u", "P", "A.TXT"});
        for (const auto &[name, bytes] : stale.files)
            write_bytes(dir.path + "/" + name, bytes);
        write_bytes(dir.path + "/P.pairrip-journal", text);
        const std::string warning = "Ignoring the journal P.pairrip-journal: it matches neither "
                                    "the old nor the new pair.\n";
        const RUN_RESULT read = run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir.path);
        EXPECT_EQ(read.output, before);
        EXPECT_EQ(read.errors, warning);
        const RUN_RESULT update = run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "A.TXT"}, dir.path);
        EXPECT_EQ(update.status, 0);
        EXPECT_EQ(update.errors, warning);
        EXPECT_EQ(listing(dir.path), updated);
        EXPECT_EQ(read_bytes(dir.path + "/P.pairrip-journal"), text) << "never acted on";
        for (const auto &[name, bytes] : stale.files) {
            const std::string path = dir.path + "/" + name;
            EXPECT_TRUE(fs::exists(path) && same_bytes(read_bytes(path), bytes)) << name;
        }
    }
}

// The next writer finishes a commit in the commit's own order, the data
// file first: killed at that rename, it leaves the commit as it found it,
// read as the new pair and finished by the writer after it.
TEST(PairJournal, FinishKilledAtTheDataFilesRenameLeavesTheNewPair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the crash is planted through the fault library, which wine does not load";
    const std::string after = listing_after({"--compact", "P"});
    const TEMP_DIR dir;
    prepare(dir.path);
    ASSERT_NO_FATAL_FAILURE(kill_compaction(dir.path, "P.WAD"));
    const RUN_RESULT killed = run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "B.TXT"}, dir.path,
                                       with_faults({"PAIRRIP_FAULT_KILL_AT_RENAME_TO=P.WAD"}));
    ASSERT_EQ(killed.signal, SIGKILL) << killed.errors;
    const RUN_RESULT read = run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir.path);
    EXPECT_EQ(read.output, after);
    EXPECT_EQ(read.errors, "A change of this pair is not finished; reading it as "
                           "P.pairrip-journal says.\n");
    const RUN_RESULT finished = run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir.path);
    EXPECT_EQ(finished.errors, "Finishing the interrupted commit of P.pairrip-journal.\n");
    EXPECT_EQ(listing(dir.path), after);
    EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
}

// A journal whose new files are there and whole, but whose names are
// another pair's (p is not P where letter case counts), is never acted on;
// the same journal with the pair's own names is finished.
TEST(PairJournal, JournalNamingAnotherPairIsNeverActedOn)
{
    if (testing_windows_build())
        GTEST_SKIP() << "pairs told apart by letter case";
    for (const char *names : {"p", "P"}) {
        SCOPED_TRACE(names);
        const TEMP_DIR dir;
        prepare(dir.path);
        ARCHIVE_BUILDER other;
        add_member(other, "OTHER.TXT", "another pair's member");
        write_archive(other, dir.path + "/p");
        const std::string idx = read_bytes(dir.path + "/P.IDX");
        const std::string wad = read_bytes(dir.path + "/P.WAD");
        write_bytes(dir.path + "/.P.pairrip-0.tmp", idx);
        write_bytes(dir.path + "/.P.pairrip-1.tmp", wad);
        write_bytes(dir.path + "/P.pairrip-journal",
                    "pairrip-journal\t1\nidx\t" + std::string(names) + ".IDX\t.P.pairrip-0.tmp\t" +
                        std::to_string(idx.size()) + "\t" +
                        crc32_text(content_hashes_of(idx).crc32) + "\nwad\t" + names +
                        ".WAD\t.P.pairrip-1.tmp\t" + std::to_string(wad.size()) +
                        "\nolder\t\nend\n");
        const RUN_RESULT update = run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "A.TXT"}, dir.path);
        EXPECT_EQ(update.status, 0) << update.errors;
        if (std::string(names) == "p") {
            EXPECT_EQ(update.errors, "Ignoring the journal P.pairrip-journal: it matches neither "
                                     "the old nor the new pair.\n");
        } else {
            EXPECT_EQ(update.errors, "Finishing the interrupted commit of P.pairrip-journal.\n");
        }
        EXPECT_EQ(read_bytes(dir.path + "/p.IDX"), other.idx);
        EXPECT_EQ(read_bytes(dir.path + "/p.WAD"), other.wad);
    }
}

// In a folder that every user may write but where only owners replace
// their files (/tmp), a journal and new files that another user put beside
// the pair are never read or acted on.
TEST(PairJournal, JournalOfAnotherUserInASharedFolderIsNeverActedOn)
{
    if (testing_windows_build())
        GTEST_SKIP() << "owners of files are POSIX's";
    if (geteuid() != 0) {
        if (under_ci())
            FAIL() << "needs root, to give files to another user";
        GTEST_SKIP() << "needs root, to give files to another user";
    }
    const TEMP_DIR dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
    prepare(dir.path);
    const std::string before = listing(dir.path);
    ARCHIVE_BUILDER planted;
    add_member(planted, "ONE.TXT", "another user's bytes");
    write_bytes(dir.path + "/.P.pairrip-5.tmp", planted.idx);
    write_bytes(dir.path + "/.P.pairrip-6.tmp", planted.wad);
    write_bytes(dir.path + "/P.pairrip-journal",
                "pairrip-journal\t1\nidx\tP.IDX\t.P.pairrip-5.tmp\t" +
                    std::to_string(planted.idx.size()) + "\t" +
                    crc32_text(content_hashes_of(planted.idx).crc32) +
                    "\nwad\tP.WAD\t.P.pairrip-6.tmp\t" + std::to_string(planted.wad.size()) +
                    "\nolder\t\nend\n");
    for (const char *name : {"/.P.pairrip-5.tmp", "/.P.pairrip-6.tmp", "/P.pairrip-journal"})
        ASSERT_EQ(chown((dir.path + name).c_str(), 65534, 65534), 0);
    const std::string warning =
        "Ignoring the journal P.pairrip-journal: it matches neither the old nor the new pair.\n";
    const RUN_RESULT read = run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir.path);
    EXPECT_EQ(read.output, before);
    EXPECT_EQ(read.errors, warning);
    const RUN_RESULT update = run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "A.TXT"}, dir.path);
    EXPECT_EQ(update.status, 0) << update.errors;
    EXPECT_EQ(update.errors, warning);
    EXPECT_EQ(read_bytes(dir.path + "/.P.pairrip-6.tmp"), planted.wad) << "never acted on";
}

// A journal is acted on only through regular files that their names give
// themselves: a journal or a new file that is a symbolic link (to another
// pair's files of the right lengths and checksum), a FIFO, is no commit of
// this pair, read or finished through it.
TEST(PairJournal, JournalThroughLinksOrFifosIsNeverActedOn)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the crash is planted through the fault library, which wine does not load";
    const auto moved_aside = [](const std::string &dir, const std::string &name,
                                const std::string &victim) {
        fs::rename(dir + "/" + name, dir + "/../" + victim);
        fs::create_symlink("../" + victim, dir + "/" + name);
    };
    const struct {
        const char *what;
        const char *kill_at;
        std::function<void(const std::string &dir)> plant;
    } cases[] = {
        {"both new files links to another pair's", "P.WAD",
         [&](const std::string &dir) {
             const auto [idx, wad] = journal_temporaries(dir);
             moved_aside(dir, idx, "VICTIM.IDX");
             moved_aside(dir, wad, "VICTIM.WAD");
         }},
        {"the journal a link", "P.WAD",
         [&](const std::string &dir) { moved_aside(dir, "P.pairrip-journal", "VICTIM.TXT"); }},
        {"the new index a FIFO", "P.WAD",
         [](const std::string &dir) {
             const std::string idx = dir + "/" + journal_temporaries(dir).first;
             fs::remove(idx);
             ASSERT_EQ(mkfifo(idx.c_str(), 0644), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR top;
        const std::string dir = top.path + "/pair";
        fs::create_directory(dir);
        prepare(dir);
        const std::string before = listing(dir);
        ASSERT_NO_FATAL_FAILURE(kill_compaction(dir, c.kill_at));
        ASSERT_NO_FATAL_FAILURE(c.plant(dir));
        std::map<std::string, std::string> victims;
        for (const std::string &name : list_dir(top.path)) {
            if (name != "pair")
                victims[name] = read_bytes(top.path + "/" + name);
        }
        const std::string journal = read_bytes(dir + "/P.pairrip-journal");
        const std::string warning = "Ignoring the journal P.pairrip-journal: it matches neither "
                                    "the old nor the new pair.\n";
        const RUN_RESULT read = run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir);
        EXPECT_EQ(read.output, before);
        EXPECT_EQ(read.errors, warning);
        const RUN_RESULT update = run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "A.TXT"}, dir);
        EXPECT_EQ(update.status, 0) << update.errors;
        EXPECT_EQ(update.errors, warning);
        EXPECT_EQ(read_bytes(dir + "/P.pairrip-journal"), journal) << "never acted on";
        for (const auto &[name, bytes] : victims)
            EXPECT_TRUE(same_bytes(read_bytes(top.path + "/" + name), bytes)) << name;
        EXPECT_FALSE(fs::is_symlink(dir + "/P.IDX"));
    }
}

// In a folder that every user may write but where only owners replace
// their files (/tmp), a stranger's file at the temporary name that a rename
// freed (the data file's, after a crash between the renames) is never
// taken for the writer's: every reader, the writer's user and root, reads
// the new pair as the journal says, the next writer finishes it, and the
// stranger's file stays as it was.
TEST(PairJournal, StrangersFileAtAFreedTemporaryNameNeverStopsTheJournal)
{
    REQUIRE_OTHER_USERS();
    const std::string after = listing_after({"--compact", "P"});
    const TEMP_DIR top;
    const std::string dir = top.path + "/shared";
    fs::create_directory(dir);
    ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    prepare(dir);
    ASSERT_NO_FATAL_FAILURE(give_files_to(dir, SECOND_USER));
    ASSERT_NO_FATAL_FAILURE(kill_compaction(dir, "P.IDX", SECOND_USER));
    const std::string freed = dir + "/" + journal_temporaries(dir).second;
    ASSERT_FALSE(fs::exists(freed));
    const std::string planted = read_bytes(dir + "/P.WAD"); // its length and bytes
    write_bytes(freed, planted);
    ASSERT_EQ(chown(freed.c_str(), STRANGER, STRANGER), 0);
    const std::string reading =
        "A change of this pair is not finished; reading it as P.pairrip-journal says.\n";
    for (const unsigned user : {SECOND_USER, 0U}) {
        SCOPED_TRACE(user);
        RUN_OPTIONS as_user;
        as_user.user = user;
        const RUN_RESULT read =
            run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir, as_user);
        EXPECT_EQ(read.output, after);
        EXPECT_EQ(read.errors, reading);
    }
    RUN_OPTIONS as_writer;
    as_writer.user = SECOND_USER;
    const RUN_RESULT finished = run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir, as_writer);
    EXPECT_EQ(finished.status, 0) << finished.errors;
    EXPECT_EQ(finished.errors, "Finishing the interrupted commit of P.pairrip-journal.\n");
    EXPECT_EQ(listing(dir), after);
    EXPECT_EQ(read_bytes(freed), planted) << "the stranger's file";
    std::set<std::string> left = leftovers(dir);
    EXPECT_EQ(left, std::set<std::string>{fs::path(freed).filename().string()});
}

// Once the new index is in place the command has done its work: a folder
// that cannot be flushed then is only warned about, the new pair is what
// pairrip reads (for -u with every appended byte kept), and the next
// writer tidies up.
TEST(PairJournal, FolderThatCannotBeFlushedAfterTheRenamesLeavesTheNewPair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the fault is planted through the fault library, which wine does not load";
    for (const WRITER &writer : WRITERS) {
        SCOPED_TRACE(writer.what);
        const std::string after = listing_after(writer.args);
        const TEMP_DIR dir;
        prepare(dir.path);
        const RUN_RESULT run =
            run_tool(TOOL::PAIRPACK, writer.args, dir.path,
                     with_faults({"PAIRRIP_FAULT_FOLDER_FLUSH_AFTER_RENAME_TO=P.IDX"}));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("The new pair is in place, but the folder . could not be "
                                  "flushed or tidied: Input/output error.\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(listing(dir.path), after);
        const RUN_RESULT next = run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir.path);
        EXPECT_EQ(next.status, 0) << next.errors;
        EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
    }
}

// On a file system without hard links (FAT) the older data file keeps no
// second name: an index rename that fails after the data file's still
// leaves a whole pair, read so by pairrip and finished by the next writer.
TEST(PairJournal, FailedIndexRenameWithoutHardLinksLeavesAWholePair)
{
    if (testing_windows_build())
        GTEST_SKIP()
            << "the faults are planted through the fault library, which wine does not load";
    for (const WRITER &writer : WRITERS) {
        if (writer.args[0] == "-u")
            continue; // no data file renamed
        SCOPED_TRACE(writer.what);
        const std::string after = listing_after(writer.args);
        const TEMP_DIR dir;
        prepare(dir.path);
        const std::string before = listing(dir.path);
        const RUN_RESULT failed = run_tool(
            TOOL::PAIRPACK, writer.args, dir.path,
            with_faults({"PAIRRIP_FAULT_NO_HARD_LINKS=1", "PAIRRIP_FAULT_RENAME_TO=P.IDX"}));
        EXPECT_EQ(failed.status, 1) << failed.output;
        const RUN_RESULT read = run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir.path);
        EXPECT_TRUE(read.output == before || read.output == after) << read.output << read.errors;
        const RUN_RESULT next = run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir.path);
        EXPECT_EQ(next.status, 0) << next.errors;
        EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
    }
}

// A new pair killed between its renames has only its data file in place:
// readers read it as the journal says, and every writer finishes it.
TEST(PairJournal, NewPairKilledBetweenItsRenamesIsReadAndFinished)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the crash is planted through the fault library, which wine does not load";
    for (const std::vector<std::string> &next :
         {std::vector<std::string>{"-q", "-u", "P", "B.TXT"},
          std::vector<std::string>{"-q", "--compact", "P"}}) {
        SCOPED_TRACE(next[1]);
        const TEMP_DIR dir;
        write_bytes(dir.path + "/A.TXT", "packed file a");
        write_bytes(dir.path + "/B.TXT", "packed file b");
        const RUN_RESULT killed = run_tool(TOOL::PAIRPACK, {"-q", "P", "A.TXT"}, dir.path,
                                           with_faults({"PAIRRIP_FAULT_KILL_AT_RENAME_TO=P.IDX"}));
        ASSERT_EQ(killed.signal, SIGKILL);
        ASSERT_TRUE(fs::exists(dir.path + "/P.WAD"));
        const RUN_RESULT read = run_tool(TOOL::PAIRRIP, {"-q", "--list", "P"}, dir.path);
        EXPECT_EQ(read.status, 0) << read.errors;
        EXPECT_NE(read.output.find("A.TXT"), std::string::npos) << read.output;
        const RUN_RESULT finished = run_tool(TOOL::PAIRPACK, next, dir.path);
        EXPECT_EQ(finished.status, 0) << finished.errors;
        EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
    }
}

// On a file system that ignores letter case, p is the pair P: a new pair
// P killed between its renames (its data file in place, its index still
// under the temporary name) is read and finished through p as through P,
// and nothing of the killed run is left.
TEST(PairJournal, NewPairKilledBetweenItsRenamesIsFinishedThroughItsNameInAnyCase)
{
    if (!testing_windows_build())
        GTEST_SKIP() << "p and P are two pairs where letter case counts";
    ARCHIVE_BUILDER archive;
    add_member(archive, "ONE.TXT", "first member");
    // What the killed run leaves: its journal, the data file under its own
    // name, the index under its temporary one.
    const auto killed_run = [&archive](const std::string &dir) {
        write_bytes(dir + "/A.TXT", "packed file a");
        write_bytes(dir + "/P.WAD", archive.wad);
        write_bytes(dir + "/.P.pairrip-0.tmp", archive.idx);
        write_bytes(dir + "/P.pairrip-journal",
                    "pairrip-journal\t1\nidx\tP.IDX\t.P.pairrip-0.tmp\t" +
                        std::to_string(archive.idx.size()) + "\t" +
                        crc32_text(content_hashes_of(archive.idx).crc32) +
                        "\nwad\tP.WAD\t.P.pairrip-1.tmp\t" + std::to_string(archive.wad.size()) +
                        "\nolder\t\nend\n");
    };
    for (const std::vector<std::string> &next : {std::vector<std::string>{"-q", "-u", "p", "A.TXT"},
                                                 std::vector<std::string>{"-q", "--compact", "p"},
                                                 std::vector<std::string>{"-q", "p", "A.TXT"}}) {
        SCOPED_TRACE(next[1]);
        const TEMP_DIR dir;
        killed_run(dir.path);
        const RUN_RESULT read = run_tool(TOOL::PAIRRIP, {"-q", "--list", "p"}, dir.path);
        EXPECT_EQ(read.status, 0) << read.errors;
        EXPECT_NE(read.output.find("ONE.TXT"), std::string::npos) << read.output << read.errors;
        const RUN_RESULT finished = run_tool(TOOL::PAIRPACK, next, dir.path);
        EXPECT_EQ(finished.status, 0) << finished.errors;
        EXPECT_EQ(finished.errors.find("Ignoring the journal"), std::string::npos)
            << finished.errors;
        EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
    }
}

// Names that POSIX allows in a file name: -u updates such a pair or leaves
// it as it was, and its journal is still its own.
TEST(PairJournal, PairsOfUnusualNamesAreKeptWhole)
{
    if (testing_windows_build())
        GTEST_SKIP() << "names that Windows does not allow";
    for (const std::string base : {"a:b", "a\\b"}) {
        SCOPED_TRACE(base);
        const TEMP_DIR dir;
        ARCHIVE_BUILDER archive;
        add_member(archive, "ONE.TXT", "first member");
        write_archive(archive, dir.path + "/" + base);
        write_bytes(dir.path + "/A.TXT", "packed file a");
        const auto read = [&] {
            return run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", base}, dir.path);
        };
        const std::string before = read().output;
        const RUN_RESULT update = run_tool(TOOL::PAIRPACK, {"-q", "-u", base, "A.TXT"}, dir.path);
        const RUN_RESULT updated = read();
        EXPECT_EQ(updated.errors, "");
        if (update.status != 0) {
            EXPECT_EQ(updated.output, before) << update.errors;
        }
        const RUN_RESULT killed =
            run_tool(TOOL::PAIRPACK, {"-q", base, "A.TXT"}, dir.path,
                     with_faults({"PAIRRIP_FAULT_KILL_AT_RENAME_TO=" + base + ".IDX"}));
        if (killed.signal == SIGKILL) {
            const RUN_RESULT cut = read();
            EXPECT_EQ(cut.errors, "A change of this pair is not finished; reading it as " + base +
                                      ".pairrip-journal says.\n");
        }
    }
}

// The lock file is the pair's own: one of its name that links elsewhere
// makes nothing there, and is no other program's lock.
// A writer refused while another holds the pair, interrupted then, never
// removes the holder's lock file: a third would take the pair beside it.
TEST(PairLock, RefusedWriterInterruptedLeavesTheHoldersLock)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the lock is held here with flock, which is the host's";
    const TEMP_DIR dir;
    prepare(dir.path);
    const std::string lock = dir.path + "/P.pairrip-lock";
    const int held = open(lock.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const RUN_RESULT refused =
        run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "A.TXT"}, dir.path,
                 with_faults(signal_at(SIGTERM, "PAIRRIP_FAULT_SIGNAL_AT_LOCK=1")));
    EXPECT_EQ(refused.signal, SIGTERM);
    struct stat named = {};
    struct stat locked = {};
    EXPECT_EQ(stat(lock.c_str(), &named), 0) << "the holder's lock file is gone";
    ASSERT_EQ(fstat(held, &locked), 0);
    EXPECT_EQ(named.st_ino, locked.st_ino);
    close(held);
}

TEST(PairLock, LockNameThatIsASymbolicLinkMakesNothingElsewhere)
{
    if (testing_windows_build())
        GTEST_SKIP() << "a symbolic link of POSIX";
    const TEMP_DIR dir;
    const TEMP_DIR elsewhere;
    prepare(dir.path);
    fs::create_symlink(elsewhere.path + "/made", dir.path + "/P.pairrip-lock");
    const RUN_RESULT update = run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "A.TXT"}, dir.path);
    EXPECT_EQ(list_dir(elsewhere.path), std::set<std::string>{});
    EXPECT_EQ(update.errors.find("another program is writing the archive"), std::string::npos)
        << update.errors;
}

// An interrupted -u cuts the data file back to its length and gives it
// back its time too, as a failed one does: a mount takes a data file of its
// old length and another time for one rewritten in place, and fails every
// read of it from then on.
TEST(PairUpdate, InterruptedRunGivesTheDataFileBackItsTime)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the fault library sends the signal, and wine does not load it";
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        const TEMP_DIR dir;
        prepare(dir.path);
        write_bytes(dir.path + "/BIG", std::string(std::size_t{4} << 20, 'n'));
        const std::string wad = dir.path + "/P.WAD";
        fs::last_write_time(wad, fs::last_write_time(wad) - std::chrono::hours(1));
        const auto wad_time = fs::last_write_time(wad);
        const std::string wad_bytes = read_bytes(wad);
        const RUN_RESULT interrupted =
            run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "BIG"}, dir.path,
                     with_faults(signal_at_read(dir.path + "/BIG", signal_number, 3)));
        EXPECT_EQ(interrupted.signal, signal_number) << interrupted.errors;
        EXPECT_TRUE(same_bytes(read_bytes(wad), wad_bytes));
        EXPECT_EQ(fs::last_write_time(wad), wad_time);
    }
}

// Every writer that cannot write its files says which and why.  Here no
// file may grow past 10000 bytes (a file size limit, as a full disk or a
// file system's largest file), and every writer needs more.
TEST(PairWriters, EveryWriterSaysWhyItCannotWrite)
{
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "BIG", std::string(20000, 'b'));
    write_archive(archive, dir.path + "/P");
    write_bytes(dir.path + "/BIG", std::string(20000, 'c'));
    const RUN_RESULT dump =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M", "P"}, dir.path);
    ASSERT_EQ(dump.status, 0) << dump.errors;
    RUN_OPTIONS limited;
    limited.file_size_limit = 10000;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-q", "P", "BIG"},
          std::vector<std::string>{"-q", "-u", "P", "BIG"},
          std::vector<std::string>{"-q", "--compact", "P"},
          std::vector<std::string>{"-q", "--from-manifest=dump/M", "P"}}) {
        SCOPED_TRACE(args[1]);
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, args, dir.path, limited);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find("Can't write file P.WAD: "), std::string::npos)
            << result.errors;
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/P.WAD"), archive.wad));
    }
}

// Each writer names the file that it could not write, whichever of the
// two temporary files of its new pair fails: the data file's that cannot be
// created (the second temporary file; -u writes its data file in place and
// has the index's alone), or an index that cannot be written whole (an index
// of 600 records of a byte each: only it passes the file size limit).
TEST(PairWriters, EveryWriterNamesTheFileThatFailed)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the faults are planted by the fault library, which wine does not load";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    for (std::size_t i = 0; i < 600; ++i)
        add_member(archive, numbered_name("M", i), "m");
    write_archive(archive, dir.path + "/P");
    write_bytes(dir.path + "/NEW", "a new member");
    const RUN_RESULT dump =
        run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M", "P"}, dir.path);
    ASSERT_EQ(dump.status, 0) << dump.errors;
    RUN_OPTIONS no_data_file = with_faults({"PAIRRIP_FAULT_TEMPORARY_CREATE=2"});
    RUN_OPTIONS no_index = with_faults({"PAIRRIP_FAULT_TEMPORARY_CREATE=1"});
    RUN_OPTIONS index_too_long;
    index_too_long.file_size_limit = 10000;
    RUN_OPTIONS folder_unflushed =
        with_faults({"PAIRRIP_FAULT_FOLDER_FLUSH_AFTER_RENAME_TO=P.WAD"});
    const std::string no_space = std::string(": ") + std::strerror(ENOSPC) + ".\n";
    const std::string too_large = std::string(": ") + std::strerror(EFBIG) + ".\n";
    struct CASE {
        std::vector<std::string> args;
        const RUN_OPTIONS &options;
        std::string message;
    };
    const CASE cases[] = {
        {{"-q", "P", "NEW"}, no_data_file, "Can't write file P.WAD" + no_space},
        {{"-q", "-u", "P", "NEW"}, no_index, "Can't write file P.IDX" + no_space},
        {{"-q", "--compact", "P"}, no_data_file, "Can't write file P.WAD" + no_space},
        {{"-q", "--compact", "P"}, index_too_long, "Can't write file P.IDX" + too_large},
        {{"-q", "--from-manifest=dump/M", "P"}, no_data_file, "Can't write file P.WAD" + no_space},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RUN_RESULT result = run_tool(TOOL::PAIRPACK, c.args, dir.path, c.options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, c.message);
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/P.IDX"), archive.idx));
        EXPECT_TRUE(same_bytes(read_bytes(dir.path + "/P.WAD"), archive.wad));
        EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
    }
}

// A folder that cannot be flushed between the two renames is named as what
// failed (not the index, whose rename never came), and the journal keeps
// the new pair for the next writer.
TEST(PairWriters, FolderThatCannotBeFlushedBetweenTheRenamesIsNamed)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the faults are planted by the fault library, which wine does not load";
    const TEMP_DIR dir;
    ARCHIVE_BUILDER archive;
    add_member(archive, "OLD.TXT", "old");
    write_archive(archive, dir.path + "/P");
    write_bytes(dir.path + "/NEW", "a new member");
    const RUN_RESULT result =
        run_tool(TOOL::PAIRPACK, {"-q", "P", "NEW"}, dir.path,
                 with_faults({"PAIRRIP_FAULT_FOLDER_FLUSH_AFTER_RENAME_TO=P.WAD"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.errors.rfind("Can't flush folder .: " + std::string(std::strerror(EIO)) + ".\n", 0),
        0u)
        << result.errors;
    const RUN_RESULT next = run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir.path);
    EXPECT_EQ(next.status, 0) << next.errors;
    EXPECT_EQ(leftovers(dir.path), std::set<std::string>{});
}

// A pair whose files are symbolic links to another folder's pair shares
// its data file: while a writer there updates it in place (holding that
// pair's lock and the data file's own), -u here is refused and writes
// nothing (a pair's file that is a link is never written through).
TEST(PairLock, PairOfSymbolicLinksIsNeverWrittenWhileItsTargetIsLocked)
{
    if (testing_windows_build())
        GTEST_SKIP() << "symbolic links and the lock held here with flock are the host's";
    const TEMP_DIR target;
    const TEMP_DIR dir;
    prepare(target.path);
    fs::create_symlink(target.path + "/P.IDX", dir.path + "/P.IDX");
    fs::create_symlink(target.path + "/P.WAD", dir.path + "/P.WAD");
    write_bytes(dir.path + "/A.TXT", "packed file a");
    const std::string wad = read_bytes(target.path + "/P.WAD");
    const std::string lock = target.path + "/P.pairrip-lock";
    const int held = open(lock.c_str(), O_RDWR | O_CREAT, 0666);
    const int held_wad = open((target.path + "/P.WAD").c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    ASSERT_GE(held_wad, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_EQ(flock(held_wad, LOCK_EX), 0);
    const RUN_RESULT update = run_tool(TOOL::PAIRPACK, {"-q", "-u", "P", "A.TXT"}, dir.path);
    EXPECT_EQ(update.status, 1);
    EXPECT_EQ(update.errors.rfind("Can't write file P.IDX: it is a symbolic link, which is never "
                                  "written through; ",
                                  0),
              0u)
        << update.errors;
    EXPECT_TRUE(same_bytes(read_bytes(target.path + "/P.WAD"), wad))
        << "written while another writer holds its pair";
    close(held_wad);
    close(held);
}

// A reader that opens the pair across a commit reads one state of it,
// never the older index beside the newer data file: held between its
// opening of the index and of the data file while a whole commit runs, or
// started while a commit is held between its renames.
TEST(PairReaders, ReaderAcrossACommitReadsOneStateOfThePair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the programs are held through the fault library, which wine does not load";
    struct CASE {
        const char *what;
        const char *reader_hold; // held at the open of a path ending so, or null
        const char *writer_hold; // the commit held at the rename to it, or null
        bool journal_read;       // the reader says that it read the journal
    };
    const CASE cases[] = {
        {"the reader held between its two opens", "P.WAD", nullptr, false},
        {"the commit held between its renames", nullptr, "P.IDX", true},
    };
    // Compaction moves the second member's bytes but keeps every member's:
    // a mixture of the two states would read other bytes.
    const TEMP_DIR fresh;
    prepare(fresh.path);
    const FILES members = extracted(fresh.path);
    ASSERT_EQ(members.size(), 2U);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.what);
        const TEMP_DIR dir;
        prepare(dir.path);
        const std::string release = dir.path + "/release";
        const TEMP_DIR out;
        const auto read = [&] {
            return run_tool(TOOL::PAIRRIP, {"-q", dir.path + "/P"}, out.path,
                            c.reader_hold ? with_faults(held_at_open(c.reader_hold, release))
                                          : RUN_OPTIONS());
        };
        const auto write = [&] {
            return run_tool(TOOL::PAIRPACK, {"--compact", "P"}, dir.path,
                            c.writer_hold ? with_faults(held_at_rename_to(c.writer_hold, release))
                                          : RUN_OPTIONS());
        };
        RUN_RESULT held;
        std::thread holding([&] { held = c.reader_hold ? read() : write(); });
        EXPECT_TRUE(wait_until_held(release));
        const RUN_RESULT other = c.reader_hold ? write() : read();
        let_go(release);
        holding.join();
        const RUN_RESULT &reader = c.reader_hold ? held : other;
        const RUN_RESULT &writer = c.reader_hold ? other : held;
        EXPECT_EQ(writer.status, 0) << writer.output;
        EXPECT_EQ(reader.status, 0) << reader.errors;
        EXPECT_EQ(reader.errors, c.journal_read ? "A change of this pair is not finished; reading "
                                                  "it as " +
                                                      dir.path + "/P.pairrip-journal says.\n"
                                                : std::string());
        FILES read_files;
        for (const std::string &name : list_dir(out.path))
            read_files[name] = read_bytes(out.path + "/" + name);
        EXPECT_EQ(read_files, members);
        EXPECT_NE(read_bytes(dir.path + "/P.WAD"), read_bytes(fresh.path + "/P.WAD"));
    }
}

} // namespace

// Readers that loop beside writers committing one pair after another
// never take a sound commit for a stale journal, whichever step of it they
// meet, and read one of the pairs the writers wrote.
TEST(PairReaders, ReadersBesideWritersNeverWarnOfASoundCommit)
{
    const TEMP_DIR dir;
    prepare(dir.path);
    const std::vector<std::string> packs[] = {{"-q", "P", "A.TXT"}, {"-q", "P", "B.TXT"}};
    std::set<std::string> states;
    for (const std::vector<std::string> &pack : packs) {
        ASSERT_EQ(run_tool(TOOL::PAIRPACK, pack, dir.path).status, 0);
        states.insert(listing(dir.path));
    }
    constexpr int COMMITS = 200;
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        for (int i = 0; i < COMMITS; ++i) {
            const RUN_RESULT packed = run_tool(TOOL::PAIRPACK, packs[i % 2], dir.path);
            EXPECT_EQ(packed.status, 0) << packed.errors;
        }
        writing = false;
    });
    std::vector<RUN_RESULT> reads[3];
    std::thread readers[3];
    for (std::vector<RUN_RESULT> &got : reads) {
        readers[&got - reads] = std::thread([&] {
            while (writing)
                got.push_back(run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir.path));
        });
    }
    writer.join();
    for (std::thread &reader : readers)
        reader.join();
    const std::string pending =
        "A change of this pair is not finished; reading it as P.pairrip-journal says.\n";
    std::size_t count = 0;
    for (const std::vector<RUN_RESULT> &got : reads) {
        for (const RUN_RESULT &read : got) {
            ++count;
            EXPECT_TRUE(read.errors.empty() || read.errors == pending) << read.errors;
            EXPECT_EQ(read.status, 0);
            EXPECT_EQ(states.count(read.output), 1U) << read.output;
        }
    }
    EXPECT_GT(count, 0U);
}

// A reader that found the journal and is held before it reads it while
// the commit ends reads the new pair, without a word of a stale journal.
TEST(PairReaders, ReaderHeldAtTheJournalWhileTheCommitEndsReadsTheNewPair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the programs are held through the fault library, which wine does not load";
    const std::string after = listing_after({"--compact", "P"});
    const TEMP_DIR dir;
    prepare(dir.path);
    const std::string writer_release = dir.path + "/writer";
    const std::string reader_release = dir.path + "/reader";
    RUN_RESULT writer;
    std::thread writing([&] {
        writer = run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir.path,
                          with_faults(held_at_rename_to("P.IDX", writer_release)));
    });
    ASSERT_TRUE(wait_until_held(writer_release));
    RUN_RESULT reader;
    std::thread reading([&] {
        reader = run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir.path,
                          with_faults(held_at_open("P.pairrip-journal", reader_release)));
    });
    EXPECT_TRUE(wait_until_held(reader_release));
    let_go(writer_release);
    writing.join();
    EXPECT_EQ(writer.status, 0) << writer.errors;
    ASSERT_FALSE(fs::exists(dir.path + "/P.pairrip-journal"));
    let_go(reader_release);
    reading.join();
    EXPECT_EQ(reader.status, 0);
    EXPECT_EQ(reader.errors, "");
    EXPECT_EQ(reader.output, after);
}
