/*
 * Keeps the nodes behind a mounted tree of archives and folders, and turns what is on disk into
 * names the mount can show. Nodes are addressed by number, and the same path gets the same number
 * again when a folder is rescanned. Folders are rescanned when their stamp changes, pairs get
 * their views through a limit on how many stay open, and a merged folder joins the members of
 * several pairs into one listing. The tree's lock covers the node tables, while each node's own
 * lock covers what a refresh or a new listing replaces.
 */
#include "archive_tree.h"

#include "member_names.h"
#include "pair_discovery.h"
#include "platform_files.h"
#include "platform_paths.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace
{

// Looks the key up and adds the node under one exclusive hold, so two threads adding the same path
// end up with one number. When the key is known, the node passed in is dropped and the existing
// number returned. An empty key skips the table, so such a node is always new.
std::uint32_t add_node(MOUNT_TREE &tree, std::unique_ptr<TREE_NODE> node, const std::string &key)
{
    const EXCLUSIVE_HOLD lock(*tree.lock);
    if (!key.empty()) {
        const auto found = tree.node_of_path.find(key);
        if (found != tree.node_of_path.end())
            return found->second;
    }
    // The number is the node's index in nodes, so it must be taken before the push_back.
    node->number = static_cast<std::uint32_t>(tree.nodes.size());
    if (!key.empty())
        tree.node_of_path[key] = node->number;
    tree.nodes.push_back(std::move(node));
    return tree.nodes.back()->number;
}

struct timespec time_of_stamp(const FILE_STAMP &stamp)
{
    struct timespec time = {};
    time.tv_sec = static_cast<time_t>(stamp.mtime_seconds);
    time.tv_nsec = static_cast<long>(stamp.mtime_nanoseconds);
    return time;
}

} // namespace

std::uint32_t add_pair_node(MOUNT_TREE &tree, const std::string &base_name,
                            const std::string &idx_path, const std::string &shown)
{
    auto node = std::make_unique<TREE_NODE>();
    node->kind = NODE_KIND::PAIR;
    node->path = base_name;
    node->shown = shown;
    node->archive = std::make_unique<MOUNTED_ARCHIVE>();
    MOUNTED_ARCHIVE &archive = *node->archive;
    archive.base_name = base_name;
    archive.idx_path = idx_path;
    archive.shown_mountpoint = shown;
    archive.console = tree.console;
    archive.quiet = tree.quiet;
    archive.report_lock = tree.report_lock.get();
    // Reads tree.before_waiting when called, not now, so a callback set after the pair was added
    // still takes effect. The captured reference means the tree must stay at its address as long
    // as the archive does.
    archive.before_waiting = [&tree] {
        if (tree.before_waiting)
            tree.before_waiting();
    };
    // The "P" here and the "F" for folders keep a pair and a folder of the same path apart:
    // "Px/maps" and "Fx/maps" are two nodes.
    const std::uint32_t number = add_node(tree, std::move(node), "P" + base_name);
    TREE_NODE &added = *tree_node(tree, number);
    // Each view's generation is the mount's next, and known to be this
    // pair's.
    added.archive->next_generation = [&tree, number] {
        const EXCLUSIVE_HOLD lock(*tree.lock);
        const std::uint32_t generation = ++tree.last_generation;
        // Recorded under the same hold that draws the number, so archive_of_generation can find
        // the pair as soon as the generation is in use.
        tree.node_of_generation[generation] = number;
        return generation;
    };
    return number;
}

std::uint32_t add_folder_node(MOUNT_TREE &tree, const std::string &path, const std::string &shown)
{
    auto node = std::make_unique<TREE_NODE>();
    node->kind = NODE_KIND::FOLDER;
    node->path = path;
    node->shown = shown;
    node->time = time_of_stamp(stamp_of_path(path));
    return add_node(tree, std::move(node), "F" + path);
}

std::uint32_t add_merged_node(MOUNT_TREE &tree, std::vector<std::uint32_t> pairs)
{
    auto node = std::make_unique<TREE_NODE>();
    node->kind = NODE_KIND::MERGED;
    node->pairs = std::move(pairs);
    node->shown = tree.shown_mountpoint;
    return add_node(tree, std::move(node), "");
}

// The pointer stays good after the lock is released: nodes holds unique_ptrs, so growing the
// vector moves the pointers and not the nodes. A number out of range gives null.
TREE_NODE *tree_node(MOUNT_TREE &tree, std::uint32_t number)
{
    const SHARED_HOLD lock(*tree.lock);
    return number < tree.nodes.size() ? tree.nodes[number].get() : nullptr;
}

MOUNTED_ARCHIVE *archive_of_generation(MOUNT_TREE &tree, std::uint32_t generation)
{
    const SHARED_HOLD lock(*tree.lock);
    const auto found = tree.node_of_generation.find(generation);
    return found == tree.node_of_generation.end() ? nullptr
                                                  : tree.nodes[found->second]->archive.get();
}

std::size_t node_count(MOUNT_TREE &tree)
{
    const SHARED_HOLD lock(*tree.lock);
    return tree.nodes.size();
}

// Before a pair without a view gets one, closes the least recently used idle view if the limit is
// reached. With open_pairs at 2 and two other pairs analysed, last used at 5 and 9 and both idle,
// the one at 5 is closed. If none is idle, nothing is closed and the limit is exceeded for a
// while. An open_pairs of 0 means no limit.
std::shared_ptr<ARCHIVE_VIEW> pair_view(MOUNT_TREE &tree, TREE_NODE &pair)
{
    pair.used = ++tree.uses;
    MOUNTED_ARCHIVE &archive = *pair.archive;
    if (tree.open_pairs == 0 || served_view(archive))
        return current_view(archive);
    std::size_t analysed = 0;
    TREE_NODE *idle = nullptr;
    for (std::uint32_t number = 0; number < node_count(tree); ++number) {
        TREE_NODE &node = *tree_node(tree, number);
        if (node.kind != NODE_KIND::PAIR || &node == &pair || !served_view(*node.archive))
            continue;
        // Busy views count towards the limit too, though only an idle one can be chosen below.
        ++analysed;
        if (!idle || node.used < idle->used)
            if (view_idle(*node.archive))
                idle = &node;
    }
    if (analysed >= tree.open_pairs && idle)
        (void)close_idle_view(*idle->archive);
    return current_view(archive);
}

bool refresh_folder(MOUNT_TREE &tree, TREE_NODE &folder, std::vector<std::string> *gone)
{
    // Taken before the scan: if the folder changes while it is being read, the older stamp is
    // stored and the next call scans again.
    const FILE_STAMP stamp = stamp_of_path(folder.path);
    {
        const SHARED_HOLD lock(*folder.lock);
        if (folder.listed && folder.stamp == stamp)
            return false;
    }
    const PAIR_SCAN scan = find_pairs(folder.path, false);
    const std::string inside = folder.path + "/";
    std::vector<TREE_ENTRY> entries;
    std::vector<std::string> names;
    // Real folders first: they keep their names.
    for (const std::string &subfolder : scan.subfolders) {
        const std::uint32_t node =
            add_folder_node(tree, inside + subfolder, folder.shown + "/" + subfolder);
        entries.push_back({subfolder, node});
        names.push_back(subfolder);
    }
    std::sort(names.begin(), names.end());
    for (const FOUND_PAIR &found : scan.pairs) {
        std::string name = found.base_name;
        // A pair whose name a folder already has is shown under its index file's name instead; if
        // that is taken as well, the pair is left out.
        if (name == "." || name == ".." || std::binary_search(names.begin(), names.end(), name))
            name = found.idx_name;
        if (std::binary_search(names.begin(), names.end(), name))
            continue;
        const std::uint32_t node = add_pair_node(
            tree, inside + found.base_name, inside + found.idx_name, folder.shown + "/" + name);
        TREE_NODE &pair = *tree_node(tree, node);
        {
            const EXCLUSIVE_HOLD lock(*pair.lock);
            pair.time = time_of_stamp(stamp_of_path(inside + found.wad_name));
            pair.present = true;
        }
        entries.push_back({name, node});
        // Inserted in place to keep names sorted, which the binary searches for the next pairs
        // rely on.
        names.insert(std::upper_bound(names.begin(), names.end(), name), name);
    }
    // The search for vanished entries below needs this order by name.
    std::sort(entries.begin(), entries.end(),
              [](const TREE_ENTRY &a, const TREE_ENTRY &b) { return a.name < b.name; });
    std::vector<TREE_ENTRY> before;
    {
        const EXCLUSIVE_HOLD lock(*folder.lock);
        before = std::exchange(folder.entries, entries);
        folder.stamp = stamp;
        folder.time = time_of_stamp(stamp);
        folder.listed = true;
    }
    for (const TREE_ENTRY &entry : before) {
        const auto now = std::lower_bound(
            entries.begin(), entries.end(), entry.name,
            [](const TREE_ENTRY &a, const std::string &name) { return a.name < name; });
        // A name that now leads to another node counts as gone too, so that the caller hears of
        // it.
        if (now != entries.end() && now->name == entry.name && now->node == entry.node)
            continue;
        if (gone)
            gone->push_back(entry.name);
        TREE_NODE &left = *tree_node(tree, entry.node);
        const EXCLUSIVE_HOLD lock(*left.lock);
        left.present = false;
    }
    return true;
}

std::vector<TREE_ENTRY> tree_entries(TREE_NODE &folder)
{
    const SHARED_HOLD lock(*folder.lock);
    return folder.entries;
}

std::string merged_name(const ARCHIVE_VIEW &view, std::size_t index, const std::string &base)
{
    std::string name = member_name(view.pair.members, index);
    if (member_renamed(view.pair.members, index))
        name = base + "." + name;
    return name;
}

// Gives each pair a distinct base for its generated names. It takes no node lock, and
// merged_listing reads the same fields without one, so it must finish before other threads use the
// folder.
void set_merged_pairs(MOUNT_TREE &tree, TREE_NODE &folder, std::vector<std::uint32_t> pairs)
{
    std::set<std::string> components;
    for (const std::uint32_t number : pairs)
        components.insert(final_path_component(tree_node(tree, number)->path));
    std::set<std::string> taken;
    std::set<std::uint32_t> named;
    for (const std::uint32_t number : pairs) {
        TREE_NODE &pair = *tree_node(tree, number);
        if (!named.insert(number).second)
            continue;
        const std::string component = final_path_component(pair.path);
        std::string base = component;
        for (unsigned n = 2; taken.count(base) != 0; ++n) {
            base = component + "-" + std::to_string(n);
            // Passes over a numbered name that is some pair's real one. For a/data, b/data and
            // c/data-2, the second tries data-2, finds it belongs to the third, falls back to
            // data, which is taken, and so goes on to data-3.
            if (components.count(base) != 0)
                base = component;
        }
        taken.insert(base);
        pair.generated_base = base;
    }
    folder.pairs = std::move(pairs);
}

std::shared_ptr<const MERGED_LISTING> merged_listing(MOUNT_TREE &tree, TREE_NODE &folder)
{
    std::vector<std::shared_ptr<ARCHIVE_VIEW>> views;
    std::vector<std::string> bases;
    for (const std::uint32_t number : folder.pairs) {
        TREE_NODE &pair = *tree_node(tree, number);
        // A null view is kept in the list, so that positions in views, bases and folder.pairs
        // still match.
        views.push_back(current_view(*pair.archive));
        bases.push_back(pair.generated_base);
    }
    {
        const SHARED_HOLD lock(*folder.lock);
        // Compares the view pointers. The cached listing owns its views, so a new view can't reuse
        // an old one's address and pass for it.
        if (folder.merged && folder.merged->views == views)
            return folder.merged;
    }
    auto listing = std::make_shared<MERGED_LISTING>();
    listing->views = views;
    // Every name to its last pair first, then listed in the pairs' order.
    for (std::size_t pair = 0; pair < views.size(); ++pair) {
        if (!views[pair])
            continue;
        const ARCHIVE_VIEW &view = *views[pair];
        for (std::size_t index = 0; index < member_count(view.pair.members); ++index) {
            std::string name = merged_name(view, index, bases[pair]);
            // On a new name, the value stored is the index its member is about to get in members.
            const auto [at, added] =
                listing->by_name.try_emplace(std::move(name), listing->members.size());
            if (added) {
                listing->members.push_back({at->first, pair, index});
                continue;
            }
            MERGED_MEMBER &member = listing->members[at->second];
            // Noted before the member is overwritten. If pairs 0, 1 and 2 all have a name, this
            // records 0 hidden by 1, then 1 hidden by 2, and the member ends up with pair 2 at the
            // place pair 0 gave it.
            listing->hidden.push_back({at->first, member.pair, pair});
            member.pair = pair;
            member.index = index;
        }
    }
    const EXCLUSIVE_HOLD lock(*folder.lock);
    folder.merged = listing;
    return listing;
}

// The result points into the listing, so the caller must hold on to the listing while using it.
const MERGED_MEMBER *merged_member(const MERGED_LISTING &listing, const std::string &name)
{
    const auto found = listing.by_name.find(name);
    return found == listing.by_name.end() ? nullptr : &listing.members[found->second];
}

void print_hidden(CONSOLE &console, MOUNT_TREE &tree, const TREE_NODE &folder,
                  const MERGED_LISTING &listing)
{
    for (const HIDDEN_MEMBER &hidden : listing.hidden) {
        // Both are positions in folder.pairs, not node numbers, so the listing must come from this
        // folder's present pairs.
        const TREE_NODE &of = *tree_node(tree, folder.pairs[hidden.hidden]);
        const TREE_NODE &by = *tree_node(tree, folder.pairs[hidden.by]);
        console_print(console, "%s of %s is hidden by %s's.\n", console_name(hidden.name).c_str(),
                      console_path(of.shown).c_str(), console_path(by.shown).c_str());
    }
}
