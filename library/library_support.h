// What the functions of the C interface share: the archive behind a
// handle, the console that keeps a command's text as data, the process's
// one lock of path work, and the boundary that no exception crosses.
#ifndef PAIRRIP_LIBRARY_SUPPORT_H
#define PAIRRIP_LIBRARY_SUPPORT_H

#include "analysed_pair.h"
#include "console.h"
#include "library_lock.h"
#include "pairrip/pairrip.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// One record of the index as the interface gives it (see pairrip_record).
struct RECORD_DATA {
    std::uint64_t entry = 0;
    unsigned char name_field[IDX_NAME_SIZE] = {};
    std::uint32_t stored_offset = 0;
    std::uint32_t stored_size = 0;
    unsigned actions = 0;
    std::uint64_t member = PAIRRIP_NO_MEMBER;
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string warnings;
};

// The pair and its analysis as data, replaced whole when the pair is
// analysed again.
struct ARCHIVE_VIEW {
    ANALYSED_PAIR pair;
    bool open = false; // false: no data file (the last opening failed)
    std::vector<RECORD_DATA> records;
    std::vector<std::size_t> member_records; // member index -> its record's
};

// A command's console: all its text in order to one scratch stream, its
// warnings and errors to another as well.
struct CAPTURED_CONSOLE {
    CONSOLE console;
    std::FILE *all = nullptr;
    std::FILE *notes = nullptr;

    CAPTURED_CONSOLE();
    CAPTURED_CONSOLE(const CAPTURED_CONSOLE &) = delete;
    CAPTURED_CONSOLE &operator=(const CAPTURED_CONSOLE &) = delete;
    ~CAPTURED_CONSOLE();
};

// The lines of text, without their line ends.
std::vector<std::string_view> split_lines(std::string_view text);

// The texts the console received so far.
std::string captured_text(const CAPTURED_CONSOLE &captured);
std::string captured_notes(const CAPTURED_CONSOLE &captured);

// Analyses base_name's pair into view, the console text to captured.
// Result: false when a file of the pair cannot be used (view.open false).
bool analyse_into(const std::string &base_name, ARCHIVE_VIEW &view, CAPTURED_CONSOLE &captured);

// The archive behind a handle: the base name as given, and its view,
// which reads share and a new analysis replaces (exclusively).
struct pairrip_archive {
    std::string base_name;
    LIBRARY_LOCK_PTR view_lock = new_library_lock();
    ARCHIVE_VIEW view;
    LIBRARY_LOCK_PTR message_lock = new_library_lock();
    std::string message; // of the last failure
};

// Sets archive's message (see pairrip_error_message).
void set_message(pairrip_archive &archive, const std::string &message);

// A copy of text that the C side frees with std::free, or null when
// memory ran out.
char *c_copy(const std::string &text);

// Fills report (when not null) with captured's texts.  Result: false when
// memory ran out (report is then empty).
bool fill_report(pairrip_report *report, const CAPTURED_CONSOLE &captured);

// Runs work, giving PAIRRIP_ERROR_MEMORY for std::bad_alloc and
// PAIRRIP_ERROR_FAILED for any other exception, so that none leaves the
// library.
template <typename WORK> pairrip_status guarded(WORK &&work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        return PAIRRIP_ERROR_MEMORY;
    } catch (...) {
        return PAIRRIP_ERROR_FAILED;
    }
}

#endif
