// Crash consistency of every command that writes a pair, as the checkers of
// file systems test it: the calls of a run that change files are recorded
// (fault_shim.cpp, PAIRRIP_FAULT_LOG), and from that log every state a file
// system may leave after a power loss at each point is built in a folder of
// its own.  In each, a fresh pairrip must see exactly the old pair or
// exactly the new one, and pairpack --compact, run there as the next
// writer would, must keep what pairrip saw and leave no file of an
// unfinished run behind.  That recovery is recorded too, and cut short by
// a power loss at each of its own points (the lock, the commit it
// finishes, the leftovers it removes), every state of the model again:
// in each pairrip must still see what it saw, and a recovery after it
// must complete.
//
// The model of the disk: every file has its durable bytes and the writes
// and truncations made since its last flush; every folder has its durable
// names and the changes to them (creations, renames, links, removals) made
// since its last flush.  A power loss keeps the durable part and, of the
// rest, any of the changes to names, whatever their order (a file system
// may write a later one first), and of the unflushed bytes all, none, half
// of each file's last write, or all but those of one file.
#include "archive_builder.h"
#include "content_hash.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;

// ---- The log ----------------------------------------------------------------

// One line of the log (see fault_shim.cpp).
struct CALL {
    std::string kind;
    int fd = -1;
    long long number = 0; // open: the flags; write: the offset; truncate: the length
    std::string bytes;    // write: what was written
    std::string path;
    std::string second_path; // rename, link: the new name
    std::string text;        // the line, a write's bytes summed up by their count
};

std::string unescaped_path(const std::string &logged)
{
    std::string path;
    for (std::size_t i = 0; i < logged.size(); ++i) {
        if (logged[i] == '%' && i + 2 < logged.size()) {
            path += static_cast<char>(hex_digit_value(logged[i + 1]) * 16 +
                                      hex_digit_value(logged[i + 2]));
            i += 2;
        } else {
            path += logged[i];
        }
    }
    return path;
}

std::string bytes_of_hex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(hex_digit_value(hex[i]) * 16 + hex_digit_value(hex[i + 1]));
    return bytes;
}

// The calls of the log text.  Result: false, with the line in error, for a
// line of no known form.
bool parse_log(const std::string &text, std::vector<CALL> &calls, std::string &error)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        CALL call;
        fields >> call.kind;
        call.text = line;
        bool parsed = true;
        if (call.kind == "open") {
            std::string flags;
            fields >> call.fd >> flags >> call.path;
            call.number = std::stoll(flags, nullptr, 16);
        } else if (call.kind == "write") {
            std::string hex;
            fields >> call.fd >> call.number >> hex;
            call.bytes = bytes_of_hex(hex);
            call.text = "write " + std::to_string(call.fd) + " " + std::to_string(call.number) +
                        " (" + std::to_string(call.bytes.size()) + " bytes)";
        } else if (call.kind == "truncate") {
            fields >> call.fd >> call.number;
        } else if (call.kind == "fsync" || call.kind == "close") {
            fields >> call.fd;
        } else if (call.kind == "rename" || call.kind == "link") {
            fields >> call.path >> call.second_path;
        } else if (call.kind == "unlink" || call.kind == "rmdir" || call.kind == "mkdir") {
            fields >> call.path;
        } else {
            parsed = false;
        }
        if (!parsed || fields.fail()) {
            error = "a log line of no known form: " + line;
            return false;
        }
        call.path = unescaped_path(call.path);
        call.second_path = unescaped_path(call.second_path);
        calls.push_back(std::move(call));
    }
    return true;
}

// ---- The model of the disk --------------------------------------------------

// A write of bytes at offset, or a truncation to offset.
struct DATA_CHANGE {
    bool truncation = false;
    std::uint64_t offset = 0;
    std::string bytes;
};

struct FILE_NODE {
    std::string durable;
    std::vector<DATA_CHANGE> pending; // since the last flush, in order
};

// What a name stands for: a folder, or the file node of that number.
struct TREE_ENTRY {
    bool folder = false;
    std::size_t node = 0;
};

// Every name under the pair's folder, by its path relative to it ("dump/M").
using TREE = std::map<std::string, TREE_ENTRY>;

// A change to the names of a folder: a creation (of entry at path), a link
// or a rename (of entry, at path, to second_path), a removal.
struct NAME_CHANGE {
    std::string kind; // create, link, rename, unlink, mkdir, rmdir
    std::string folder;
    std::string path;
    std::string second_path;
    TREE_ENTRY entry;
    std::string text; // the call that made it
};

// What a descriptor of the run is open on.
struct OPENED {
    bool folder = false;
    std::size_t node = 0;
    std::string path; // of a folder
};

struct DISK_MODEL {
    std::vector<FILE_NODE> nodes;
    TREE durable;
    TREE current; // with every change made
    std::vector<NAME_CHANGE> pending;
    std::map<int, OPENED> descriptors;
};

// "." for a path in the pair's folder itself.
std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void apply_name_change(TREE &tree, const NAME_CHANGE &change)
{
    if (change.kind == "create" || change.kind == "mkdir") {
        tree[change.path] = change.entry;
    } else if (change.kind == "link") {
        tree[change.second_path] = change.entry;
    } else if (change.kind == "rename") {
        // What was renamed, whether the change that gave it its old name
        // was kept or not: the new name is all that this change makes.
        tree.erase(change.path);
        tree[change.second_path] = change.entry;
    } else {
        tree.erase(change.path);
    }
}

void apply_data_change(std::string &bytes, const DATA_CHANGE &change)
{
    if (change.truncation) {
        bytes.resize(change.offset);
        return;
    }
    if (bytes.size() < change.offset + change.bytes.size())
        bytes.resize(change.offset + change.bytes.size());
    bytes.replace(change.offset, change.bytes.size(), change.bytes);
}

// The file or folder of the model that path names now, or null.
const TREE_ENTRY *entry_at(const DISK_MODEL &model, const std::string &path)
{
    const auto found = model.current.find(path);
    return found == model.current.end() ? nullptr : &found->second;
}

void change_names(DISK_MODEL &model, NAME_CHANGE change)
{
    apply_name_change(model.current, change);
    model.pending.push_back(std::move(change));
}

// Makes every change to the names of folder durable.
void flush_folder(DISK_MODEL &model, const std::string &folder)
{
    std::vector<NAME_CHANGE> still_pending;
    for (NAME_CHANGE &change : model.pending) {
        if (change.folder == folder)
            apply_name_change(model.durable, change);
        else
            still_pending.push_back(std::move(change));
    }
    model.pending = std::move(still_pending);
}

// Replays call on model.  Result: empty, or why the model cannot follow it.
std::string replay(DISK_MODEL &model, const CALL &call)
{
    for (const std::string *path : {&call.path, &call.second_path}) {
        if (!path->empty() && path->front() == '/')
            return "a call on a path outside the pair's folder";
    }
    if (call.kind == "open") {
        const TREE_ENTRY *entry = call.path == "." ? nullptr : entry_at(model, call.path);
        OPENED opened;
        if (call.path == "." || (entry && entry->folder)) {
            opened = {true, 0, call.path};
        } else if (entry) {
            opened.node = entry->node;
            if ((call.number & O_TRUNC) != 0)
                model.nodes[entry->node].pending.push_back({true, 0, ""});
        } else if ((call.number & O_CREAT) != 0) {
            opened.node = model.nodes.size();
            model.nodes.emplace_back();
            change_names(model, {"create", folder_of(call.path), call.path, "",
                                 TREE_ENTRY{false, opened.node}, call.text});
        } else {
            return "an open of a file that the model does not have";
        }
        model.descriptors[call.fd] = opened;
        return "";
    }
    if (call.kind == "rename" || call.kind == "link" || call.kind == "unlink" ||
        call.kind == "rmdir") {
        const TREE_ENTRY *entry = entry_at(model, call.path);
        if (!entry)
            return "a change of a name that the model does not have";
        if (call.kind != "rmdir" && entry->folder)
            return "a folder renamed or linked, which the model does not follow";
        if (!call.second_path.empty() && folder_of(call.path) != folder_of(call.second_path))
            return "a rename or link between folders, which the model does not follow";
        change_names(model, {call.kind, folder_of(call.path), call.path, call.second_path, *entry,
                             call.text});
        return "";
    }
    if (call.kind == "mkdir") {
        change_names(
            model, {"mkdir", folder_of(call.path), call.path, "", TREE_ENTRY{true, 0}, call.text});
        return "";
    }
    const auto opened = model.descriptors.find(call.fd);
    if (opened == model.descriptors.end())
        return "a descriptor that the log never opened";
    if (call.kind == "close") {
        model.descriptors.erase(opened);
        return "";
    }
    if (call.kind == "fsync" && opened->second.folder) {
        flush_folder(model, opened->second.path);
        return "";
    }
    if (opened->second.folder)
        return "a folder written";
    FILE_NODE &node = model.nodes[opened->second.node];
    if (call.kind == "fsync") {
        for (const DATA_CHANGE &change : node.pending)
            apply_data_change(node.durable, change);
        node.pending.clear();
    } else if (call.number < 0) {
        return "a write at no known offset";
    } else {
        node.pending.push_back(
            {call.kind == "truncate", static_cast<std::uint64_t>(call.number), call.bytes});
    }
    return "";
}

// The pair's folder as the run finds it, every byte of it durable.
DISK_MODEL model_of_folder(const std::string &dir)
{
    DISK_MODEL model;
    std::map<ino_t, std::size_t> node_of_inode;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir)) {
        const std::string path = fs::relative(entry.path(), dir).generic_string();
        if (entry.is_directory()) {
            model.durable[path] = {true, 0};
            continue;
        }
        struct stat info = {};
        if (lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            throw std::runtime_error("neither a file nor a folder: " + path);
        const auto [found, added] = node_of_inode.emplace(info.st_ino, model.nodes.size());
        if (added)
            model.nodes.push_back({read_bytes(entry.path().string()), {}});
        model.durable[path] = {false, found->second};
    }
    model.current = model.durable;
    return model;
}

// ---- The states a power loss leaves ----------------------------------------

// The names and the bytes of one state, and how the model came to it.
struct CRASH_STATE {
    TREE tree;                                   // only names whose folders are there
    std::map<std::size_t, std::string> contents; // by node
    std::string variant;
};

// The same for two states with the same names, links and bytes.
std::string key_of(const CRASH_STATE &state)
{
    std::string key;
    std::map<std::size_t, std::size_t> first_name; // node -> its order
    for (const auto &[path, entry] : state.tree) {
        key += path + (entry.folder ? "/\n" : "\n");
        if (entry.folder)
            continue;
        const auto [found, added] = first_name.emplace(entry.node, first_name.size());
        key += std::to_string(found->second) + "\n";
        if (added) {
            const std::string &bytes = state.contents.at(entry.node);
            key += std::to_string(bytes.size()) + "\n" + bytes + "\n";
        }
    }
    return key;
}

// The names of state, with the sizes of their files, for a message.
std::string names_and_sizes(const CRASH_STATE &state)
{
    std::string names;
    for (const auto &[path, entry] : state.tree)
        names += " " + path +
                 (entry.folder
                      ? "/"
                      : " (" + std::to_string(state.contents.at(entry.node).size()) + " bytes)");
    return names;
}

// tree without the names whose folder is not in it.
TREE reachable(const TREE &tree)
{
    TREE kept;
    for (const auto &[path, entry] : tree) {
        const std::string folder = folder_of(path);
        if (folder == "." || kept.count(folder) != 0)
            kept[path] = entry;
    }
    return kept;
}

// node's bytes with its first `count` unflushed changes, and of the next
// one (a write) its first `part` bytes.
std::string bytes_kept(const FILE_NODE &node, std::size_t count, std::size_t part = 0)
{
    std::string bytes = node.durable;
    for (std::size_t i = 0; i < count; ++i)
        apply_data_change(bytes, node.pending[i]);
    if (part != 0) {
        DATA_CHANGE torn = node.pending[count];
        torn.bytes.resize(part);
        apply_data_change(bytes, torn);
    }
    return bytes;
}

std::string names_of(const TREE &tree, std::size_t node)
{
    std::string names;
    for (const auto &[path, entry] : tree) {
        if (!entry.folder && entry.node == node)
            names += (names.empty() ? "" : " = ") + path;
    }
    return names;
}

// The most unflushed changes of names that crash_states takes all the
// subsets of.
constexpr std::size_t MOST_UNFLUSHED_NAME_CHANGES = 12;

// Every state a power loss may leave the model in, some of them alike.
std::vector<CRASH_STATE> crash_states(const DISK_MODEL &model)
{
    std::vector<CRASH_STATE> states;
    const std::size_t count = model.pending.size();
    if (count > MOST_UNFLUSHED_NAME_CHANGES)
        throw std::runtime_error(std::to_string(count) + " unflushed changes of names at once");
    // Any of them may be on the disk, whatever their order.
    for (std::uint32_t kept = 0; kept < (std::uint32_t{1} << count); ++kept) {
        TREE tree = model.durable;
        std::string lost;
        for (std::size_t i = 0; i < count; ++i) {
            if ((kept >> i & 1U) != 0)
                apply_name_change(tree, model.pending[i]);
            else
                lost += "\n  lost: " + model.pending[i].text;
        }
        tree = reachable(tree);
        std::string names = "no unflushed change of names";
        if (count != 0)
            names = "of the " + std::to_string(count) + " unflushed changes of names " +
                    (lost.empty() ? "all kept" : "these lost:" + lost) + "\n";
        // The files of this state with bytes not yet flushed.
        std::set<std::size_t> unflushed;
        for (const auto &[path, entry] : tree) {
            if (!entry.folder && !model.nodes[entry.node].pending.empty())
                unflushed.insert(entry.node);
        }
        // Of every file with unflushed bytes, how many changes are kept, and
        // how many bytes of the next one.
        using CHOICE = std::function<std::pair<std::size_t, std::size_t>(std::size_t)>;
        const auto add = [&](const std::string &data, const CHOICE &choice) {
            CRASH_STATE state{tree, {}, names + "; " + data};
            for (const auto &[path, entry] : tree) {
                if (entry.folder || state.contents.count(entry.node) != 0)
                    continue;
                const FILE_NODE &node = model.nodes[entry.node];
                const auto [count, part] = choice(entry.node);
                state.contents[entry.node] = bytes_kept(node, count, part);
            }
            states.push_back(std::move(state));
        };
        const auto pending_count = [&](std::size_t node) {
            return model.nodes[node].pending.size();
        };
        add(unflushed.empty() ? "no unflushed bytes" : "every unflushed byte kept",
            [&](std::size_t node) {
                return std::pair{pending_count(node), std::size_t{0}};
            });
        if (unflushed.empty())
            continue;
        add("every unflushed byte lost", [](std::size_t) {
            return std::pair{std::size_t{0}, std::size_t{0}};
        });
        add("of each file's last unflushed write only the first half", [&](std::size_t node) {
            const std::vector<DATA_CHANGE> &pending = model.nodes[node].pending;
            if (pending.empty())
                return std::pair{std::size_t{0}, std::size_t{0}};
            const DATA_CHANGE &last = pending.back();
            return std::pair{pending.size() - 1, last.truncation ? 0 : last.bytes.size() / 2};
        });
        if (unflushed.size() < 2)
            continue;
        for (const std::size_t lost : unflushed) {
            add("the unflushed bytes of " + names_of(tree, lost) + " lost, the others' kept",
                [&](std::size_t node) {
                    return std::pair{node == lost ? 0 : pending_count(node), std::size_t{0}};
                });
        }
    }
    return states;
}

// Writes state into the empty folder dir.
void materialise(const CRASH_STATE &state, const std::string &dir)
{
    std::map<std::size_t, std::string> written; // node -> its first path
    for (const auto &[path, entry] : state.tree) {
        const std::string target = dir + "/" + path;
        if (entry.folder) {
            fs::create_directory(target);
            continue;
        }
        const auto [found, added] = written.emplace(entry.node, target);
        if (added)
            write_bytes(target, state.contents.at(entry.node));
        else
            fs::create_hard_link(found->second, target);
    }
}

// ---- What pairrip sees ------------------------------------------------------

// What pairrip -q --list --hash prints for the pair P and how it ends.
struct LISTING {
    int status = -1;
    std::string output;

    friend bool operator==(const LISTING &, const LISTING &) = default;
};

LISTING listing_of(const std::string &dir)
{
    const RUN_RESULT result = run_tool(TOOL::PAIRRIP, {"-q", "--list", "--hash", "P"}, dir);
    return {result.status, result.output};
}

std::string shown(const LISTING &listing)
{
    return "(status " + std::to_string(listing.status) + ")\n" + listing.output;
}

void PrintTo(const LISTING &listing, std::ostream *out)
{
    *out << shown(listing);
}

// The members of a listing without their offsets, which compaction moves:
// name, size and checksums.
std::string members_of(const std::string &listing)
{
    std::istringstream lines(listing);
    std::string members;
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t offset = line.find_first_not_of(' ');
        const std::size_t rest = line.find(' ', offset);
        members += (rest == std::string::npos ? "" : line.substr(rest)) + "\n";
    }
    return members;
}

// The files an unfinished run of the programs may leave: their temporary
// files, the pair's lock file and the journal of a commit.
std::string unfinished_files(const std::string &dir)
{
    std::string names;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const bool temporary =
            name.find(".pairrip-") != std::string::npos && name.ends_with(".tmp");
        if (temporary || name.ends_with(".pairrip-journal") || name.ends_with(".pairrip-lock"))
            names += " " + fs::relative(entry.path(), dir).generic_string();
    }
    return names;
}

// What a recovery run in dir must leave: status 0, the members that
// pairrip saw before it, and no file of an unfinished run.  Result: what
// is wrong, empty when nothing is.
std::string problems_after_recovery(const std::string &dir, const RUN_RESULT &recovery,
                                    const LISTING &seen)
{
    std::string problems;
    if (recovery.status != 0)
        problems += "the recovery run pairpack -q --compact P ended with status " +
                    std::to_string(recovery.status) + ":\n" + recovery.output + recovery.errors;
    const LISTING recovered = listing_of(dir);
    if (recovered.status != seen.status || members_of(recovered.output) != members_of(seen.output))
        problems += "after the recovery run pairrip printed " + shown(recovered) +
                    "where before it printed " + shown(seen);
    const std::string left = unfinished_files(dir);
    if (!left.empty())
        problems += "left after the recovery run:" + left + "\n";
    return problems;
}

// The calls of a recovery run that are its own, before the writing of a
// new pair of its own: taking the lock, finishing a commit, removing a
// crashed writer's leftovers.
std::size_t recovery_calls(const std::vector<CALL> &calls)
{
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == "open" && (calls[i].number & O_CREAT) != 0 &&
            calls[i].path.ends_with(".tmp"))
            return i;
    }
    return calls.size();
}

// The states that a crash of the recovery run of calls, in the state that
// model holds, may leave at each of its own points (see recovery_calls):
// in each pairrip must see what it saw before the recovery, and a recovery
// run after it must complete.  Those whose key is in checked already are
// left out.  Result: what is wrong, empty when nothing is.
std::string problems_of_recovery_crashes(const DISK_MODEL &state, const std::vector<CALL> &calls,
                                         const LISTING &seen, const std::string &dir,
                                         std::set<std::string> &checked)
{
    std::string problems;
    DISK_MODEL model = state;
    const std::size_t own = recovery_calls(calls);
    for (std::size_t done = 1; done <= own && problems.empty(); ++done) {
        const std::string why = replay(model, calls[done - 1]);
        if (!why.empty())
            return "the recovery's call " + std::to_string(done) + ": " + calls[done - 1].text +
                   ": " + why + "\n";
        for (const CRASH_STATE &crashed : crash_states(model)) {
            if (!checked.insert(key_of(crashed)).second)
                continue;
            fs::create_directory(dir);
            materialise(crashed, dir);
            std::string found;
            const LISTING listed = listing_of(dir);
            if (listed != seen)
                found += "pairrip printed " + shown(listed) +
                         "where before the recovery it "
                         "printed " +
                         shown(seen);
            found += problems_after_recovery(
                dir, run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir), seen);
            fs::remove_all(dir);
            if (!found.empty())
                problems += "the recovery run crashed after its call " + std::to_string(done) +
                            ": " + calls[done - 1].text + "\n" + crashed.variant + "\n" + found;
        }
    }
    return problems;
}

// Looks at the state in dir: pairrip must see the old pair or the new one,
// and pairpack --compact, run there as the next writer would, must keep
// its members and leave nothing of an unfinished run, also when it is
// itself cut short by a crash at any of its own points (then in the folder
// recovery_dir) and followed by another that completes.  Result: what is
// wrong, empty when nothing is.
std::string problems_of_state(const std::string &dir, const LISTING &old_pair,
                              const LISTING &new_pair, const std::string &recovery_dir,
                              std::set<std::string> &checked_recoveries)
{
    std::string problems;
    const LISTING seen = listing_of(dir);
    if (seen != old_pair && seen != new_pair)
        problems += "pairrip printed " + shown(seen) + "where the old pair gives " +
                    shown(old_pair) + "and the new pair " + shown(new_pair);
    const DISK_MODEL state = model_of_folder(dir);
    const std::string log = recovery_dir + ".log";
    const RUN_RESULT recovery =
        run_tool(TOOL::PAIRPACK, {"-q", "--compact", "P"}, dir,
                 with_faults({"PAIRRIP_FAULT_LOG=" + log, "PAIRRIP_FAULT_LOG_DIR=" + dir}));
    problems += problems_after_recovery(dir, recovery, seen);
    std::vector<CALL> calls;
    std::string error;
    if (!parse_log(read_bytes(log), calls, error))
        return problems + error + "\n";
    fs::remove(log);
    if (problems.empty())
        problems +=
            problems_of_recovery_crashes(state, calls, seen, recovery_dir, checked_recoveries);
    return problems;
}

// ---- The tables -------------------------------------------------------------

// A run of pairpack that writes the pair P in a folder that setup fills.
struct WRITING_RUN {
    const char *what;
    std::function<void(const std::string &dir)> setup;
    std::vector<std::string> args;
};

std::string command_of(const WRITING_RUN &run)
{
    std::string command = "pairpack";
    for (const std::string &arg : run.args)
        command += " " + arg;
    return command;
}

// Records run, then checks every state a power loss during it may leave.
void expect_only_old_or_new_pair(const WRITING_RUN &run)
{
    const std::string command = command_of(run) + " (" + run.what + ")";
    SCOPED_TRACE(command);
    const TEMP_DIR work;
    const std::string dir = fs::canonical(work.path).string() + "/pair";
    const std::string log = work.path + "/calls.log";
    const std::string state_dir = fs::canonical(work.path).string() + "/state";
    const std::string recovery_dir = fs::canonical(work.path).string() + "/recovery";
    std::set<std::string> checked_recoveries;
    fs::create_directory(dir);
    ASSERT_NO_FATAL_FAILURE(run.setup(dir));
    const LISTING old_pair = listing_of(dir);
    ASSERT_EQ(old_pair.status, 0) << old_pair.output;
    DISK_MODEL model = model_of_folder(dir);

    const RUN_RESULT recorded =
        run_tool(TOOL::PAIRPACK, run.args, dir,
                 with_faults({"PAIRRIP_FAULT_LOG=" + log, "PAIRRIP_FAULT_LOG_DIR=" + dir}));
    ASSERT_EQ(recorded.status, 0) << recorded.output << recorded.errors;
    const LISTING new_pair = listing_of(dir);
    ASSERT_NE(old_pair, new_pair) << "the run changes what pairrip lists";
    std::vector<CALL> calls;
    std::string error;
    ASSERT_TRUE(parse_log(read_bytes(log), calls, error)) << error;

    std::set<std::string> checked;
    for (std::size_t done = 0; done <= calls.size(); ++done) {
        if (done > 0) {
            const std::string why = replay(model, calls[done - 1]);
            ASSERT_EQ(why, "") << "call " << done << ": " << calls[done - 1].text;
        }
        for (const CRASH_STATE &state : crash_states(model)) {
            if (!checked.insert(key_of(state)).second)
                continue;
            fs::create_directory(state_dir);
            materialise(state, state_dir);
            const std::string problems =
                problems_of_state(state_dir, old_pair, new_pair, recovery_dir, checked_recoveries);
            fs::remove_all(state_dir);
            if (!problems.empty())
                ADD_FAILURE() << command << "\ncrash "
                              << (done == 0 ? std::string("before the first call")
                                            : "after call " + std::to_string(done) + " of " +
                                                  std::to_string(calls.size()) + ": " +
                                                  calls[done - 1].text)
                              << "\n"
                              << state.variant << "\n"
                              << problems;
        }
    }
    // The model, every change kept, is the folder the run left: the log
    // missed nothing.
    CRASH_STATE everything{reachable(model.current), {}, ""};
    for (std::size_t node = 0; node < model.nodes.size(); ++node)
        everything.contents[node] = bytes_kept(model.nodes[node], model.nodes[node].pending.size());
    const DISK_MODEL after = model_of_folder(dir);
    CRASH_STATE real{after.durable, {}, ""};
    for (std::size_t node = 0; node < after.nodes.size(); ++node)
        real.contents[node] = after.nodes[node].durable;
    EXPECT_TRUE(key_of(everything) == key_of(real))
        << "the log leads to" << names_and_sizes(everything) << "\nwhere the run left"
        << names_and_sizes(real);
}

// An index with a record that runs past the end of the data file and one
// that starts past it: a data file that grows would change both.
ARCHIVE_BUILDER damaged_pair()
{
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", std::string(300, 'a'));
    add_member(archive, "B.DAT", std::string(500, 'b'));
    add_record(archive, "CUT.DAT", 700, 100000);
    add_record(archive, "GONE.DAT", 3000, 40);
    return archive;
}

ARCHIVE_BUILDER sound_pair()
{
    ARCHIVE_BUILDER archive;
    add_member(archive, "A.DAT", std::string(300, 'a'));
    add_member(archive, "B.DAT", std::string(500, 'b'));
    add_member(archive, "C.DAT", std::string(200, 'c'));
    return archive;
}

// A folder with the pair archive as P (P.IDX and P.WAD, or P.idx and
// P.wad) and the files of inputs.
std::function<void(const std::string &)>
pair_and_files(const ARCHIVE_BUILDER &archive,
               const std::vector<std::pair<std::string, std::string>> &inputs,
               bool lower_case_suffixes = false)
{
    return [=](const std::string &dir) {
        write_bytes(dir + (lower_case_suffixes ? "/P.idx" : "/P.IDX"), archive.idx);
        write_bytes(dir + (lower_case_suffixes ? "/P.wad" : "/P.WAD"), archive.wad);
        for (const auto &[name, content] : inputs)
            write_bytes(dir + "/" + name, content);
    };
}

TEST(CrashStates, PackingOverAPair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the calls are recorded by a library preloaded into the host build";
    const WRITING_RUN runs[] = {
        {"a pair of three members",
         pair_and_files(sound_pair(),
                        {{"A.DAT", std::string(700, 'A')}, {"NEW.DAT", std::string(900, 'N')}}),
         {"P", "A.DAT", "NEW.DAT"}},
        {"a pair with lower-case suffixes",
         pair_and_files(sound_pair(), {{"B.DAT", std::string(400, 'B')}}, true),
         {"P", "B.DAT"}},
    };
    for (const WRITING_RUN &run : runs)
        expect_only_old_or_new_pair(run);
}

TEST(CrashStates, UpdatingAPair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the calls are recorded by a library preloaded into the host build";
    const WRITING_RUN runs[] = {
        {"a sound index",
         pair_and_files(sound_pair(),
                        {{"B.DAT", std::string(600, 'B')}, {"NEW.DAT", std::string(900, 'N')}}),
         {"-u", "P", "B.DAT", "NEW.DAT"}},
        // The index is first rewritten to pin both damaged records; the
        // appended bytes take the data file past the dropped one's end.
        {"a damaged index",
         pair_and_files(damaged_pair(),
                        {{"A.DAT", std::string(400, 'A')}, {"NEW.DAT", std::string(3000, 'N')}}),
         {"-u", "P", "A.DAT", "NEW.DAT"}},
    };
    for (const WRITING_RUN &run : runs)
        expect_only_old_or_new_pair(run);
}

TEST(CrashStates, CompactingAPair)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the calls are recorded by a library preloaded into the host build";
    ARCHIVE_BUILDER unused;
    add_member(unused, "A.DAT", std::string(300, 'a'));
    unused.wad += std::string(250, 'x');
    add_member(unused, "B.DAT", std::string(500, 'b'));
    add_member(unused, "C.DAT", std::string(200, 'c'));
    unused.wad += std::string(120, 'y');
    // Unused bytes too, and the cut record's range overlaps the next.
    ARCHIVE_BUILDER damaged;
    add_member(damaged, "A.DAT", std::string(300, 'a'));
    damaged.wad += std::string(250, 'x');
    add_member(damaged, "B.DAT", std::string(500, 'b'));
    add_record(damaged, "CUT.DAT", 950, 100000);
    add_record(damaged, "GONE.DAT", 3000, 40);
    damaged.wad += std::string(400, 'z');
    const WRITING_RUN runs[] = {
        {"a pair with unused bytes", pair_and_files(unused, {}), {"--compact", "P"}},
        {"a damaged index", pair_and_files(damaged, {}), {"--compact", "P"}},
    };
    for (const WRITING_RUN &run : runs)
        expect_only_old_or_new_pair(run);
}

TEST(CrashStates, RebuildingAPairFromAManifest)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the calls are recorded by a library preloaded into the host build";
    // P dumped into dump/ with its manifest, then one member file changed.
    const auto dumped = [](const ARCHIVE_BUILDER &archive, const std::string &changed) {
        return [=](const std::string &dir) {
            write_archive(archive, dir + "/P");
            const RUN_RESULT dump =
                run_tool(TOOL::PAIRRIP, {"-q", "-C", "dump", "--manifest=dump/M.txt", "P"}, dir);
            ASSERT_EQ(dump.status, 0) << dump.output << dump.errors;
            write_bytes(dir + "/dump/" + changed, std::string(800, 'R'));
        };
    };
    const WRITING_RUN runs[] = {
        {"a sound index", dumped(sound_pair(), "B.DAT"), {"--from-manifest=dump/M.txt", "P"}},
        {"a damaged index", dumped(damaged_pair(), "A.DAT"), {"--from-manifest=dump/M.txt", "P"}},
    };
    for (const WRITING_RUN &run : runs)
        expect_only_old_or_new_pair(run);
}

} // namespace
