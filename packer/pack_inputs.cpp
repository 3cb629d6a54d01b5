/*
 * Turns paths, from a list or from the caller, into members that are checked before a data file is
 * written, and later copies their bytes. plan_members names a source, refuses bad or repeated
 * names, and notes the size, identity and version of its file. copy_input opens the file again by
 * its path, and check_input_read compares it with that noted state, so planning has to come before
 * copying. A failure is reported where it is found, and the false result only tells the caller to
 * stop.
 */
#include "pack_inputs.h"

#include "archive_files.h"
#include "byte_copy.h"
#include "idx_format.h"
#include "member_names.h"
#include "platform_paths.h"
#include "quillmar_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace
{

// Gives member the names of component, the final component of its path or
// the name it is given: the one the index stores and the one pairrip gives
// it (see plan_members).  A member
// of replaceable keeps its record's name field, whatever the code page
// makes of its name.  Result: false after the message when the index
// cannot store it.
bool name_member(PACK_MEMBER &member, const std::string &component, NAME_CONVERTER *converter,
                 const std::unordered_set<std::string> *replaceable, CONSOLE &console)
{
    // Without a converter, a component that cannot be stored is not reported here: storable
    // carries the verdict to check_member_name, which words the message. With one, storable is
    // true because a failed conversion returns false below.
    if (!converter) {
        member.storable = member_name_of_component(component, member.name);
        member.output_name = member.name;
        return true;
    }
    member.storable = true;
    member.output_name = component;
    // The component goes into name unconverted, so a member that replaces a record passes even
    // when the code page cannot spell it. check_member_name looks up the same key to waive its
    // length and validity rules.
    if (replaceable && replaceable->count(member_name_key(component)) != 0) {
        member.name = component;
        return true;
    }
    std::string reason;
    std::string back;
    // The conversion has to be reversible: a code page may accept a name by storing a near match,
    // and the file would then come out under another name. An empty reason means success below, so
    // name_in_code_page has to fill it when it fails.
    if (name_in_code_page(*converter, component, member.name, reason) &&
        (!convert_name(*converter, member.name, back) || back != component))
        reason = "it reads back as " + console_name_in(*converter, member.name);
    if (reason.empty())
        return true;
    console_warn(console, "File name %s of %s can't be stored in %s: %s.\n",
                 console_name(component).c_str(), console_path(member.path).c_str(),
                 console_name(converter->charset).c_str(), reason.c_str());
    return false;
}

// Result: false, after the message, when member's name cannot be a
// member's name; converted: names are judged as their conversions.
// path_of_name maps the key (see member_name_key) of every earlier name to
// its path.
bool check_member_name(const PACK_MEMBER &member, bool converted,
                       const std::unordered_map<std::string, std::string> &path_of_name,
                       const std::unordered_set<std::string> *replaceable, CONSOLE &console)
{
    const std::string shown_member = console_path(member.path);
    const std::string shown_name = console_name(member.output_name);
    // A replacing member is excused from the length and validity checks, but not from the checks
    // for an empty or repeated name.
    const bool replaces = replaceable && member.storable &&
                          replaceable->count(member_name_key(member.output_name)) != 0;
    // Stored bytes can mislead once converted: in code page 932 the second byte of a character can
    // be 0x5C, the backslash.
    const bool usable =
        converted ? converted_name_usable(member.output_name) : member_name_usable(member.name);
    if (member.name.empty()) {
        console_warn(console, "File name of %s is empty.\n", shown_member.c_str());
        return false;
    }
    // The limit counts stored bytes, not the characters shown, and a name of exactly IDX_NAME_SIZE
    // bytes still fits.
    if (member.name.size() > IDX_NAME_SIZE && !replaces) {
        console_warn(console, "File name %s of %s is longer than %zu bytes.\n", shown_name.c_str(),
                     shown_member.c_str(), IDX_NAME_SIZE);
        return false;
    }
    if (!member.storable || (!replaces && !usable)) {
        console_warn(console, "File name %s of %s is not a valid file name.\n", shown_name.c_str(),
                     shown_member.c_str());
        return false;
    }
    // Names are compared by key, so two different spellings with one key clash as well.
    const auto earlier = path_of_name.find(member_name_key(member.output_name));
    if (earlier != path_of_name.end()) {
        console_warn(console, "File name %s of %s is already used by %s.\n", shown_name.c_str(),
                     shown_member.c_str(), console_path(earlier->second).c_str());
        return false;
    }
    return true;
}

} // namespace

bool read_file_list(const std::string &list_path, bool null_separated,
                    std::vector<std::string> &paths, CONSOLE &console)
{
    std::FILE *list = stdin;
    FILE_PTR opened;
    // For "-" opened stays empty, and the list is read from the stdin that the process already
    // has.
    if (list_path != "-") {
        // A pipe will do too: `pairpack -T <(...)`.
        const int fd = open_path(list_path, O_RDONLY | O_BINARY | O_CLOEXEC);
        opened.reset(fd >= 0 ? fdopen(fd, "rb") : nullptr);
        if (!opened) {
            console_failure(console, file_failure(FILE_STEP::READ, list_path, errno));
            return false;
        }
        list = opened.get();
    }
    const int end = null_separated ? 0 : static_cast<int>('\n');
    std::string entry;
    std::size_t line = 1;
    int c = EOF;
    const std::string byte_order_mark = "\xEF\xBB\xBF";
    // Matched bytes collect in entry, whose size is also the index of the next byte to compare. A
    // list starting "\xEF\xBB" and then "a" stops with two bytes in entry and 'a' in c: the two
    // stay as the start of the first path, and 'a' is put back. It is put back rather than
    // appended because it could be a separator, which the main loop must see.
    while (entry.size() < byte_order_mark.size() && (c = std::fgetc(list)) != EOF &&
           c == static_cast<unsigned char>(byte_order_mark[entry.size()]))
        entry += static_cast<char>(c);
    const bool utf8 = entry == byte_order_mark;
    if (utf8)
        entry.clear();
    else if (c != EOF && !std::ferror(list))
        (void)std::ungetc(c, list); // one byte back always goes
    // paths may already hold entries from before this call; the conversion at the end must leave
    // those alone.
    const std::size_t first_path = paths.size();
    while ((c = std::fgetc(list)) != EOF) {
        if (c == '\0' && !null_separated) {
            // A path cut at its NUL would be another file.
            console_warn(console,
                         "File list %s holds a NUL byte in line %zu; use --null for lists made "
                         "by find -print0.\n",
                         shown_path(list_path).c_str(), line);
            return false;
        }
        if (c != end) {
            entry += static_cast<char>(c);
            continue;
        }
        // "a.txt\r\n" gives "a.txt". In a NUL-separated list, '\r' and '\n' are ordinary bytes of
        // a path and are kept.
        if (!null_separated) {
            ++line;
            if (!entry.empty() && entry.back() == '\r')
                entry.pop_back();
        }
        // Blank lines and doubled separators add nothing: "a\n\nb\n" gives two paths.
        if (!entry.empty())
            paths.push_back(entry);
        entry.clear();
    }
    // The last path needs no separator after it.
    if (!entry.empty())
        paths.push_back(entry);
    // fgetc returns EOF for a read error too, so a list cut short by one is told apart here. By
    // then paths may hold some of its entries, which the caller must not use after a false result.
    if (std::ferror(list)) {
        console_failure(console, file_failure(FILE_STEP::READ, list_path, errno));
        return false;
    }
    // The byte order mark decides how the paths are spelled: with it they are used as read,
    // without it they are treated as member names are.
    if (!utf8) {
        for (std::size_t i = first_path; i < paths.size(); ++i)
            paths[i] = path_of_member_name(paths[i]);
    }
    return true;
}

void warn_past_data_limit(CONSOLE &console, const std::string &path)
{
    console_warn(console, "File %s would take the data file past 4 GiB - 1 bytes.\n",
                 console_path(path).c_str());
}

bool open_input(const std::string &path, INPUT_LINKS links, INPUT_FILE &input, INPUT_STATE &state,
                CONSOLE &console)
{
    input.fd = links == INPUT_LINKS::REFUSED ? open_input_not_linked(path)
                                             : open_path(path, INPUT_OPEN_FLAGS);
    if (input.fd < 0) {
        // Saved at once, because path_kind makes calls of its own that may change errno.
        const int open_error = errno;
        // ELOOP means a refused link only in this mode. When links are followed it can also mean a
        // chain of too many links, and is reported as the plain error.
        if (links == INPUT_LINKS::REFUSED && open_error == ELOOP) {
            console_failure(console, file_failure(FILE_STEP::READ, path, "it is a symbolic link"));
            return false;
        }
        // Windows refuses to open a directory at all: say what it is.
        const PATH_KIND kind = path_kind(path);
        if (kind == PATH_KIND::DIRECTORY || kind == PATH_KIND::OTHER)
            console_failure(console, file_failure(FILE_STEP::READ, path, NOT_REGULAR_FILE));
        else
            console_failure(console, file_failure(FILE_STEP::READ, path, open_error));
        return false;
    }
    PATH_KIND kind = PATH_KIND::MISSING;
    // Asked of the descriptor, not of the path, so the state belongs to the file that was opened
    // even if the path is given to another one meanwhile.
    if (!kind_of_fd(input.fd, kind) || !identity_of_fd(input.fd, state.identity) ||
        !version_of_fd(input.fd, state.version)) {
        console_failure(console, file_failure(FILE_STEP::READ, path, errno));
        return false;
    }
    // Opening for reading can succeed on a directory or a device under POSIX, so a good descriptor
    // does not yet mean a regular file.
    if (kind != PATH_KIND::REGULAR) {
        console_failure(console, file_failure(FILE_STEP::READ, path, NOT_REGULAR_FILE));
        return false;
    }
    return true;
}

// Call this straight after the read it judges: a failed read or write is reported from errno,
// which another call in between could replace.
bool check_input_read(COPY_RESULT read, const INPUT_FILE &input, const std::string &path,
                      const INPUT_STATE &seen, const std::string &out_path, CONSOLE &console)
{
    INPUT_STATE now;
    switch (read) {
    case COPY_RESULT::COPIED:
        // A full count is not enough. A file overwritten in place can give the expected number of
        // bytes, and one that grew is read just to its earlier size. A state that cannot be read
        // again is treated as a change.
        if (identity_of_fd(input.fd, now.identity) && version_of_fd(input.fd, now.version) &&
            now == seen)
            return true;
        break;
    case COPY_RESULT::READ_FAILED:
    case COPY_RESULT::WRITE_FAILED:
        console_failure(console, copy_failure(read, errno, path, out_path));
        return false;
    case COPY_RESULT::READ_ENDED: // the file is shorter than it was
        break;
    }
    console_warn(console, "File %s changed while it was read.\n", console_path(path).c_str());
    return false;
}

std::vector<PACK_SOURCE> sources_of_paths(const std::vector<std::string> &paths)
{
    std::vector<PACK_SOURCE> sources;
    sources.reserve(paths.size());
    // With named false, plan_members takes the member's name from the final component of the path.
    for (const std::string &path : paths)
        sources.push_back({path, "", false, false, {}});
    return sources;
}

bool plan_members(const std::vector<PACK_SOURCE> &sources, std::uint64_t start_length,
                  const ARCHIVE_IDENTITY &archive, NAME_CONVERTER *converter,
                  std::vector<PACK_MEMBER> &members, CONSOLE &console,
                  const std::unordered_set<std::string> *replaceable)
{
    std::unordered_map<std::string, std::string> path_of_name;
    // Starts at start_length, so the limit below applies to the whole data file and not just to
    // the new members.
    std::uint64_t wad_length = start_length;
    for (const PACK_SOURCE &source : sources) {
        PACK_MEMBER member;
        member.path = source.path;
        member.in_memory = source.in_memory;
        member.bytes = source.bytes;
        const std::string component =
            source.named ? source.name : final_path_component(source.path);
        if (!name_member(member, component, converter, replaceable, console) ||
            !check_member_name(member, converter != nullptr, path_of_name, replaceable, console))
            return false;
        // A member in memory has no file to open, so seen keeps its initial value, and copy_input
        // does not consult it for such a member.
        if (member.in_memory) {
            member.size = member.bytes.size();
        } else {
            INPUT_FILE input;
            if (!open_input(source.path, INPUT_LINKS::FOLLOWED, input, member.seen, console))
                return false;
            member.size = member.seen.version.length;
            // Compared by identity, so an archive file reached through a link or another spelling
            // of its path is caught too.
            if (is_archive_file(member.seen.identity, archive)) {
                console_warn(console, "File %s is part of the archive being written.\n",
                             console_path(source.path).c_str());
                return false;
            }
        }
        wad_length += member.size;
        // The total may equal IDX_MAX_OFFSET: with 4294967000 bytes so far, a member of 295 bytes
        // reaches 4 GiB - 1 and passes, while one of 296 is refused.
        if (wad_length > IDX_MAX_OFFSET) {
            warn_past_data_limit(console, source.path);
            return false;
        }
        // Entered after the checks, or the member would clash with itself, and before the move
        // below, which may empty output_name.
        path_of_name.emplace(member_name_key(member.output_name), source.path);
        members.push_back(std::move(member));
    }
    return true;
}

bool copy_input(const PACK_MEMBER &member, int out_fd, const std::string &out_path,
                std::vector<unsigned char> &chunk, CONSOLE &console, const COPY_PROGRESS &progress)
{
    if (member.in_memory) {
        if (!write_all_bytes(out_fd, member.bytes.data(), member.bytes.size())) {
            console_failure(console,
                            copy_failure(COPY_RESULT::WRITE_FAILED, errno, member.path, out_path));
            return false;
        }
        // progress may be empty. Bytes from memory are counted in one step, after they are
        // written.
        if (progress)
            progress(member.bytes.size());
        return true;
    }
    INPUT_FILE input;
    // This fresh state is not what the copy is judged by: member.seen is, so a file replaced
    // between planning and copying is refused. The bytes are written before that verdict, so after
    // a false result the output may hold part or all of them.
    INPUT_STATE opened;
    return open_input(member.path, member.links, input, opened, console) &&
           check_input_read(copy_bytes(input.fd, 0, member.size, out_fd, chunk, progress), input,
                            member.path, member.seen, out_path, console);
}
