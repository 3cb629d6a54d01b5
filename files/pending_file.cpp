#include "pending_file.h"

#include "interrupt_cleanup.h"
#include "platform_files.h"
#include "platform_paths.h"

#include <cerrno>
#include <cstdio>

namespace
{

// Enough tries to step over stale temporary files of earlier, killed runs
// that had the same process id.
constexpr int MAX_TEMPORARY_ATTEMPTS = 1000;

// O_EXCL: never open what is already there, not even through a link.  What
// is created is registered for removal on an interrupt in the same step
// (an interrupt in between waits for it).
// Open for reading too, so that a writer can check what it wrote.
int create_exclusive(const std::string &name)
{
    const CREATION_IN_PROGRESS creation;
    const int fd = open_path(name, O_RDWR | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0666);
    if (fd >= 0)
        register_file_in_progress(name);
    return fd;
}

// The prefix of a temporary name when the caller gives none: the process's
// own, so that no other program takes it.
std::string own_prefix()
{
    return ".pairrip-" + std::to_string(process_id()) + "-";
}

// Keeps errno: the failure that led here is what the caller reports.
void close_and_remove(PENDING_FILE &file)
{
    const int error = errno;
    // A failed close of a file that goes anyway has nothing to add.
    if (file.fd >= 0)
        (void)close_descriptor(file.fd);
    file.fd = -1;
    if (!file.created_name.empty()) {
        remove_path(file.created_name);
        unregister_file_in_progress(file.created_name);
    }
    file.created_name.clear();
    errno = error;
}

// Offers fresh temporary names in directory to make, which takes the name
// (result true) or says why not (false, errno EEXIST when it is taken),
// until one is taken.  Result: false when none could be; taken is then
// untouched.
template <typename MAKE>
bool take_temporary_name(const std::string &directory, const std::string &prefix, MAKE make,
                         std::string &taken)
{
    const std::string start = directory + (prefix.empty() ? own_prefix() : prefix);
    for (int attempt = 0; attempt < MAX_TEMPORARY_ATTEMPTS; ++attempt) {
        std::string name = start + std::to_string(attempt) + ".tmp";
        if (make(name)) {
            taken = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// pending_file_commit, the temporary file put in place by move_into_place.
// The file is finished and unregistered in one step for an interrupt
// (which waits), so that it never removes a complete file.
bool commit_renamed_by(PENDING_FILE &file, const std::string &final_name,
                       bool (*move_into_place)(const std::string &, const std::string &))
{
    const CREATION_IN_PROGRESS finishing;
    if (file.fd >= 0 && !pending_file_close(file))
        return false;
    if (file.is_temporary && !move_into_place(file.created_name, final_name)) {
        close_and_remove(file);
        return false;
    }
    unregister_file_in_progress(file.created_name);
    file.created_name.clear();
    return true;
}

} // namespace

PENDING_FILE::~PENDING_FILE()
{
    close_and_remove(*this);
}

CREATE_RESULT pending_file_create(PENDING_FILE &file, const std::string &final_name)
{
    const int fd = create_exclusive(final_name);
    if (fd < 0)
        return errno == EEXIST ? CREATE_RESULT::NAME_TAKEN : CREATE_RESULT::FAILED;
    file.fd = fd;
    file.created_name = final_name;
    file.is_temporary = false;
    return CREATE_RESULT::CREATED;
}

bool pending_file_create_temporary(PENDING_FILE &file, const std::string &directory,
                                   const std::string &prefix)
{
    int fd = -1;
    const auto create = [&fd](const std::string &name) {
        fd = create_exclusive(name);
        return fd >= 0;
    };
    if (!take_temporary_name(directory, prefix, create, file.created_name))
        return false;
    file.fd = fd;
    file.is_temporary = true;
    return true;
}

bool pending_file_keep_older(PENDING_FILE &file, const std::string &existing,
                             const std::string &directory, const std::string &prefix)
{
    const auto link = [&existing](const std::string &name) { return link_path(existing, name); };
    if (!take_temporary_name(directory, prefix, link, file.created_name))
        return false;
    file.is_temporary = true;
    return true;
}

void pending_file_discard(PENDING_FILE &file)
{
    close_and_remove(file);
}

bool pending_file_close(PENDING_FILE &file)
{
    const int fd = file.fd;
    file.fd = -1;
    if (!close_descriptor(fd)) {
        close_and_remove(file);
        return false;
    }
    return true;
}

bool pending_file_rename(PENDING_FILE &file, const std::string &final_name)
{
    const CREATION_IN_PROGRESS finishing; // as in commit_renamed_by
    if (!replace_path(file.created_name, final_name))
        return false;
    unregister_file_in_progress(file.created_name);
    file.created_name.clear();
    return true;
}

void pending_file_leave(PENDING_FILE &file)
{
    const CREATION_IN_PROGRESS finishing;
    unregister_file_in_progress(file.created_name);
    file.created_name.clear();
}

bool pending_file_commit(PENDING_FILE &file, const std::string &final_name)
{
    return commit_renamed_by(file, final_name, replace_path);
}

bool pending_file_commit_new(PENDING_FILE &file, const std::string &final_name)
{
    return commit_renamed_by(file, final_name, rename_without_replacing);
}
