// What a mount serves as folders: one pair (the mount's folder is the
// pair), a game folder (its pairs as folders, its subfolders as folders
// with theirs), or several pairs merged in one folder.  Each pair is a
// MOUNTED_ARCHIVE, served as a mount of that pair alone serves it; this
// adds the folders around the pairs, apart from FUSE.
//
// Folder names: a pair's folder is named after its base name; where a
// real folder beside it has that name, the real folder keeps it and the
// pair's folder is named after its index file (DATA.IDX), a name no other
// entry of that folder can have; so is a pair named . or .. (..IDX).
// Files that are no part of a pair are left out, as are links to folders.
//
// A merged folder: the members of its pairs, those of a later pair hiding
// those of an earlier one of the same name.  A generated name (a member
// whose index gives it no usable name) takes no part in that: it shows as
// the pair's base name, '.', and the generated name (DATA.file0002.dat;
// numbered, DATA-2.file0002.dat, for a second pair of that name), and a
// member of that name of another pair hides it.
#ifndef PAIRMOUNT_ARCHIVE_TREE_H
#define PAIRMOUNT_ARCHIVE_TREE_H

#include "archive_fs.h"
#include "console.h"
#include "platform_threads.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

enum class NODE_KIND {
    PAIR,   // a pair's members
    FOLDER, // a folder's pairs and subfolders
    MERGED, // the members of several pairs
};

// An entry of a folder: its name and the node it is.
struct TREE_ENTRY {
    std::string name;
    std::uint32_t node = 0;
};

// A member of a merged folder: member index of the pair at place pair of
// the folder's pairs.
struct MERGED_MEMBER {
    std::string name;
    std::size_t pair = 0;
    std::size_t index = 0;
};

// A member hidden in a merged folder: name, of pair hidden, by pair by
// (places in the folder's pairs).
struct HIDDEN_MEMBER {
    std::string name;
    std::size_t hidden = 0;
    std::size_t by = 0;
};

// A merged folder as made from its pairs' views.
struct MERGED_LISTING {
    std::vector<std::shared_ptr<ARCHIVE_VIEW>> views; // of each pair, in order
    std::vector<MERGED_MEMBER> members;               // in listing order
    std::unordered_map<std::string, std::size_t> by_name;
    std::vector<HIDDEN_MEMBER> hidden;
};

struct TREE_NODE {
    NODE_KIND kind = NODE_KIND::PAIR;
    std::uint32_t number = 0; // its place in MOUNT_TREE::nodes
    std::string path;         // absolute: the folder, or the pair's base name
    std::string shown;        // as the messages name it: under the mount point
    // A pair of a merged folder: what its generated names begin with (see
    // set_merged_pairs).
    std::string generated_base;

    THREAD_LOCK_PTR lock = new_thread_lock(); // guards what follows
    struct timespec time = {};                // shown while not analysed: the data
                                              // file's, the real folder's
    bool present = true;                      // still in its folder on disk
    std::unique_ptr<MOUNTED_ARCHIVE> archive; // PAIR
    std::atomic<std::uint64_t> used{0};       // MOUNT_TREE::uses at its last pair_view
    // FOLDER: the folder as last read, and the stamp it had then.
    bool listed = false;
    FILE_STAMP stamp;
    std::vector<TREE_ENTRY> entries; // sorted by name
    // MERGED: its pairs' nodes, in the order given, and what they make.
    std::vector<std::uint32_t> pairs;
    std::shared_ptr<const MERGED_LISTING> merged;
};

// Every folder of a mount, by number: 0 is the mount's folder.  Nodes are
// added while it is served, never removed (a pair gone from its folder is
// no entry of it any more; its node stays while the kernel may name it).
struct MOUNT_TREE {
    std::string shown_mountpoint;
    CONSOLE *console = nullptr; // as MOUNTED_ARCHIVE::console
    bool quiet = false;
    THREAD_LOCK_PTR report_lock = new_thread_lock(); // every pair's MOUNTED_ARCHIVE::report_lock
    // As MOUNTED_ARCHIVE::before_waiting, for every pair; set before the
    // mount is served, emptied after.
    std::function<void()> before_waiting;
    // How many pairs may be analysed at once (each holds its data file
    // open); 0 for no bound.  Beyond it, an idle pair is closed for the
    // next (see pair_view).
    std::size_t open_pairs = 0;
    std::atomic<std::uint64_t> uses{0}; // counts pair_view's calls: when each pair was used

    THREAD_LOCK_PTR lock = new_thread_lock(); // guards what follows
    std::vector<std::unique_ptr<TREE_NODE>> nodes;
    std::map<std::string, std::uint32_t> node_of_path; // "P" or "F", then the path
    std::unordered_map<std::uint32_t, std::uint32_t> node_of_generation;
    std::uint32_t last_generation = 0;
};

// Adds a pair's node: base_name absolute, idx_path its index's absolute
// path, shown its path under the mount point.  The pair is analysed when
// it is first used (see current_view).  Result: its number.  Throws
// std::bad_alloc.
std::uint32_t add_pair_node(MOUNT_TREE &tree, const std::string &base_name,
                            const std::string &idx_path, const std::string &shown);

// Adds a real folder's node (path absolute).  Result: its number.
std::uint32_t add_folder_node(MOUNT_TREE &tree, const std::string &path, const std::string &shown);

// Adds a merged folder's node of pairs (nodes of add_pair_node).
std::uint32_t add_merged_node(MOUNT_TREE &tree, std::vector<std::uint32_t> pairs);

// The node of that number, or null.
TREE_NODE *tree_node(MOUNT_TREE &tree, std::uint32_t number);

// The pair whose view has that generation, or null.
MOUNTED_ARCHIVE *archive_of_generation(MOUNT_TREE &tree, std::uint32_t generation);

// The number of nodes.
std::size_t node_count(MOUNT_TREE &tree);

// The view of pair (a PAIR node) to answer a request from, as
// current_view gives it; before a pair's first analysis, when
// tree.open_pairs are analysed, the one used longest ago that no open
// file or folder uses is closed (analysed again when it is used again).
std::shared_ptr<ARCHIVE_VIEW> pair_view(MOUNT_TREE &tree, TREE_NODE &pair);

// Reads a real folder again when it changed on disk since it was last
// read (one stat(2) otherwise).  Result: true when it was read again;
// gone then holds the names of entries that went or lead elsewhere.
// Throws std::bad_alloc.
bool refresh_folder(MOUNT_TREE &tree, TREE_NODE &folder, std::vector<std::string> *gone = nullptr);

// The entries of a real folder, once read (see refresh_folder).
std::vector<TREE_ENTRY> tree_entries(TREE_NODE &folder);

// The merged folder as its pairs are now (each looked at as current_view
// does); made again when one of them changed.  Throws std::bad_alloc.
std::shared_ptr<const MERGED_LISTING> merged_listing(MOUNT_TREE &tree, TREE_NODE &folder);

// The merged member of that name, or null.
const MERGED_MEMBER *merged_member(const MERGED_LISTING &listing, const std::string &name);

// Makes pairs (in the order given) those of the merged folder, and names
// the prefix of each one's generated names: its base name's final
// component, or where an earlier pair of them has that prefix, the
// component, '-' and the first number from 2 that makes a prefix no other
// of them has or is named (BASE, V2/BASE and BASE-2: BASE, BASE-3 and
// BASE-2), so that generated names never meet.  Throws std::bad_alloc.
void set_merged_pairs(MOUNT_TREE &tree, TREE_NODE &folder, std::vector<std::uint32_t> pairs);

// The name a member of a merged pair competes under: its own, or for a
// generated one base, '.', the generated name (base the pair's
// generated_base).
std::string merged_name(const ARCHIVE_VIEW &view, std::size_t index, const std::string &base);

// Prints one line per member hidden in listing, naming the pair that
// hides it.
void print_hidden(CONSOLE &console, MOUNT_TREE &tree, const TREE_NODE &folder,
                  const MERGED_LISTING &listing);

#endif
