// How pairpack stores the records of an index that it writes: a damaged
// record kept so that it means the same however the data file grows, and
// a warning for more records than the engine's own tools read.
#ifndef PAIRPACK_STORED_RECORDS_H
#define PAIRPACK_STORED_RECORDS_H

#include "console.h"

#include <cstddef>
#include <cstdint>

// A record of an index as the analysis took it.
struct RECORD_SEEN {
    std::uint32_t offset = 0;    // as stored
    std::uint32_t size = 0;      // as stored
    bool dropped = false;        // no member: it starts past the data file's end
    bool cut = false;            // its size ran past that end
    std::uint32_t kept_size = 0; // of a cut one: the bytes that it keeps
};

// How a damaged record is stored so that it means the same however the
// data file grows.
enum class RECORD_PIN {
    NONE,     // as it is
    CUT_SIZE, // a cut record keeps its cut size
    DROPPED,  // a dropped one keeps DROPPED_OFFSET, past every data file
};

// The one rule for damaged records: a cut record gets its kept size, a
// dropped record that a data file of longest bytes would reach gets
// DROPPED_OFFSET.  offset and size get the record's fields as they are to
// be stored.  Result: the pin.
RECORD_PIN pin_record(const RECORD_SEEN &record, std::uint64_t longest, std::uint32_t &offset,
                      std::uint32_t &size);

// Says how record entrynum was pinned, size its stored size: one line for
// CUT_SIZE and DROPPED, none for NONE.
void report_pin(std::size_t entrynum, RECORD_PIN pin, std::uint32_t size, CONSOLE &console);

// Warns when an index of record_count records holds more than the engine's
// own tools were built for.
void warn_of_large_index(std::size_t record_count, CONSOLE &console);

#endif
