/*
 * Keeps the byte and member counts of a run and shows them as one line rewritten in place.
 * progress_begin resets the record and takes the start time, progress_advance adds to the counts
 * and decides whether a drawing is due, and progress_erase blanks what was drawn. Drawing and
 * erasing work together through shown_width, the width of the text now on the screen. Counting
 * goes on when drawing is disabled.
 */
#include "progress.h"

#include "platform_console.h"

#include <cstdio>
#include <string>

namespace
{

using CLOCK = std::chrono::steady_clock;
constexpr auto FIRST_DRAWING = std::chrono::seconds(1);

// bytes in the largest unit that keeps them at 1 or more: "12.3 MiB".
std::string size_text(double bytes)
{
    const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    // The second test keeps unit inside the table, so very large values stay in TiB. 1536 bytes
    // divide once and give "1.5 KiB"; 1023 bytes stay "1023 B".
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    // 32 bytes hold every value here.
    (void)std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

void draw(PROGRESS &progress, CLOCK::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - progress.started).count();
    // A run of no bytes counts as complete, which also avoids dividing by zero.
    const double percent = progress.total_bytes ? 100.0 * static_cast<double>(progress.done_bytes) /
                                                      static_cast<double>(progress.total_bytes)
                                                : 100.0;
    char line[160];
    const int width = std::snprintf(
        line, sizeof line, "%s of %s (%.0f%%), %zu of %zu files, %s/s",
        size_text(static_cast<double>(progress.done_bytes)).c_str(),
        size_text(static_cast<double>(progress.total_bytes)).c_str(), percent,
        progress.done_members, progress.total_members,
        size_text(seconds > 0 ? static_cast<double>(progress.done_bytes) / seconds : 0).c_str());
    const std::size_t new_width = width > 0 ? static_cast<std::size_t>(width) : 0;
    // Spaces over what is left of a longer line before.
    const int padding =
        progress.shown_width > new_width ? static_cast<int>(progress.shown_width - new_width) : 0;
    // The line is a courtesy: when standard error fails, nothing is lost.
    (void)std::fprintf(progress.stream, "\r%s%*s", line, padding, "");
    (void)std::fflush(progress.stream);
    // The padding is left out: those columns are already blank, so the next drawing or erasing
    // need not cover them.
    progress.shown_width = new_width;
    progress.drawn = now;
}

CLOCK::time_point now_by(const PROGRESS &progress)
{
    return progress.clock ? progress.clock() : CLOCK::now();
}

} // namespace

void progress_begin(PROGRESS &progress, PROGRESS_MODE mode, std::size_t total_members,
                    std::uint64_t total_bytes)
{
    PROGRESS kept;
    kept.stream = progress.stream;
    kept.clock = std::move(progress.clock);
    progress = std::move(kept);
    progress.enabled = mode == PROGRESS_MODE::ALWAYS ||
                       (mode == PROGRESS_MODE::AUTOMATIC && descriptor_is_terminal(2));
    progress.total_members = total_members;
    progress.total_bytes = total_bytes;
    // Read only after the kept clock is back in progress, because now_by uses it.
    progress.started = now_by(progress);
}

void progress_advance(PROGRESS &progress, std::uint64_t bytes, std::size_t members)
{
    progress.done_bytes += bytes;
    progress.done_members += members;
    if (!progress.enabled)
        return;
    // A line drawn at 1.00 s holds back a call at 1.05 s, which only counts; one at 1.10 s draws
    // again.
    const CLOCK::time_point now = now_by(progress);
    if (now - progress.started >= FIRST_DRAWING &&
        now - progress.drawn >= PROGRESS_BETWEEN_DRAWINGS)
        draw(progress, now);
}

std::function<void(std::uint64_t)> counting_copy_steps(PROGRESS &progress)
{
    return [&progress](std::uint64_t bytes) { progress_advance(progress, bytes, 0); };
}

void progress_erase(PROGRESS &progress)
{
    // With no line shown nothing is written, so repeated calls do no harm.
    if (progress.shown_width == 0)
        return;
    (void)std::fprintf(progress.stream, "\r%*s\r", static_cast<int>(progress.shown_width), "");
    (void)std::fflush(progress.stream);
    progress.shown_width = 0;
}
