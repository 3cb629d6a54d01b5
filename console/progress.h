// The progress line of long runs: one line on standard error that shows how
// far a run is, redrawn in place and erased before any other text, so that
// the console text itself stays exactly as it is.
#ifndef PAIRRIP_PROGRESS_H
#define PAIRRIP_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

enum class PROGRESS_MODE {
    AUTOMATIC, // when standard error is a terminal
    ALWAYS,
    NEVER,
};

// A clock read as std::chrono::steady_clock::now is.
using PROGRESS_CLOCK = std::function<std::chrono::steady_clock::time_point()>;

// How far a run is.  A plain record of the console (see console.h), which
// erases the line before it prints.
struct PROGRESS {
    // Where the line goes, and the clock its times are read from (empty:
    // the steady clock); progress_begin keeps both.
    std::FILE *stream = stderr;
    PROGRESS_CLOCK clock;
    bool enabled = false;
    std::size_t shown_width = 0; // the width of the line on the screen, 0 for none
    std::uint64_t total_bytes = 0;
    std::uint64_t done_bytes = 0;
    std::size_t total_members = 0;
    std::size_t done_members = 0;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point drawn;
};

// The least time between two drawings of the line, once it is drawn.
constexpr std::chrono::milliseconds PROGRESS_BETWEEN_DRAWINGS{100};

// Starts the count of a run of total_members members of total_bytes bytes
// in all.  The line is drawn only when mode allows it (AUTOMATIC: standard
// error is a terminal).
void progress_begin(PROGRESS &progress, PROGRESS_MODE mode, std::size_t total_members,
                    std::uint64_t total_bytes);

// Counts bytes and members more as done, and draws the line once the run
// has gone on for a second, at most ten times a second.  Callers count
// bytes as each step of a copy is done and a member once it is finished,
// so that the line moves within a large member and at least once a second
// while the copy goes on.
void progress_advance(PROGRESS &progress, std::uint64_t bytes, std::size_t members);

// What a copy tells of its steps (see COPY_PROGRESS in byte_copy.h), as
// bytes done in progress, which must outlive it.
std::function<void(std::uint64_t)> counting_copy_steps(PROGRESS &progress);

// Takes the line off the screen, if it is there.
void progress_erase(PROGRESS &progress);

#endif
