/*
 * Writes a MANIFEST as lines of tab-separated fields and parses such text back, accepting it only
 * when its parts agree with each other. Parsing passes one MANIFEST_READER along: next_line splits
 * a line into fields, a function for that kind of line checks and stores them, and the first
 * failure leaves its message in the reader and returns false up the chain. The data line must be
 * read before the body, because records and gaps are checked against its length; the index length
 * is checked last, once the records and the tail are known. No file is opened here, so checksums
 * are parsed but not compared with any content.
 */
#include "manifest_format.h"

#include "member_names.h"
#include "quillmar_common.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace
{

constexpr char HEX_UPPER[] = "0123456789ABCDEF";

// Tab and LF lie below '!', so an escaped field can hold neither separator. The parameter is
// unsigned so that bytes from 0x80 up compare above '~' instead of as negative numbers.
bool needs_escape(unsigned char byte)
{
    return byte < '!' || byte > '~' || byte == '%';
}

// The inverse of read_action: a word added here must be added there too. The combined case has to
// be tested before the single ones, or a record that is both renamed and truncated would lose one
// of its flags.
std::string action_text(const MANIFEST_RECORD &record)
{
    if (record.dropped)
        return "dropped";
    if (record.renamed && record.truncated)
        return "renamed+truncated";
    if (record.renamed)
        return "renamed";
    return record.truncated ? "truncated" : "kept";
}

// Makes two fields, not one: the tab between the checksums is part of the result, and callers
// count on it to reach the field count that expect_fields demands.
std::string hashes_fields(const CONTENT_HASHES &hashes)
{
    return crc32_text(hashes.crc32) + '\t' + sha1_text(hashes.sha1);
}

std::string summary_line(const char *kind, const MANIFEST_SUMMARY &summary)
{
    return std::string(kind) + '\t' + std::to_string(summary.length) + '\t' +
           hashes_fields(summary.hashes) + '\n';
}

// A manifest being read, line by line.
struct MANIFEST_READER {
    std::string_view text;
    std::size_t position = 0;
    // Zero until the first next_line, which counts before it checks anything, so messages number
    // lines from 1.
    std::size_t line_number = 0;
    std::string_view line;
    // Views into text, replaced by each next_line: what must outlive the line, or the text itself,
    // is copied into the manifest's own strings.
    std::vector<std::string_view> fields;
    // Empty means no failure so far. Callers rely on this to tell the plain end of the text from a
    // bad line, since next_line returns false for both.
    std::string error;
};

// Moves to the next line.  Result: false at the end of the text, or (with
// error set) at a last line without its LF.
bool next_line(MANIFEST_READER &reader)
{
    if (reader.position == reader.text.size())
        return false;
    // The search starts inside the text, as position equals its size only after the final LF, and
    // that case has already returned.
    const std::size_t end = reader.text.find('\n', reader.position);
    ++reader.line_number;
    if (end == std::string_view::npos) {
        reader.error = "line " + std::to_string(reader.line_number) +
                       ": it has no line end (the manifest is cut short)";
        return false;
    }
    reader.line = reader.text.substr(reader.position, end - reader.position);
    reader.position = end + 1;
    if (!reader.line.empty() && reader.line.back() == '\r') {
        // As an editor or a checkout on Windows may leave it.
        reader.error = "line " + std::to_string(reader.line_number) +
                       ": it ends in CR LF, where a manifest's lines end in LF alone";
        return false;
    }
    reader.fields = split_at(reader.line, '\t');
    return true;
}

// Text of the manifest in a message: escaped, and cut short when long.
std::string quoted(std::string_view text)
{
    // The cut is made before escaping, so it never splits a %XX; 40 bytes that all need escaping
    // still show as 120 characters.
    constexpr std::size_t MOST_SHOWN = 40;
    const std::string escaped = escape_manifest_bytes(text.substr(0, MOST_SHOWN));
    return text.size() > MOST_SHOWN ? escaped + "..." : escaped;
}

// Always returns false, so that a check can record its reason and leave in one return statement.
bool fail(MANIFEST_READER &reader, const std::string &reason)
{
    reader.error = "line " + std::to_string(reader.line_number) + ": " + reason;
    return false;
}

// Accepts exactly the spelling std::to_string writes: digits alone, without sign, space or leading
// zero. "0" passes, while "007", "+7" and "7x" do not. A number too large for 64 bits sets status
// and is reported as no decimal number, not as too large.
bool read_number(MANIFEST_READER &reader, std::string_view field, const char *what,
                 std::uint64_t maximum, std::uint64_t &value)
{
    const char *end = field.data() + field.size();
    const auto [stop, status] = std::from_chars(field.data(), end, value);
    if (field.empty() || stop != end || status != std::errc() ||
        (field.size() > 1 && field[0] == '0'))
        return fail(reader, std::string("the ") + what + " is no decimal number");
    // The wording is chosen by the limit itself: IDX_MAX_OFFSET marks the fields that are bound to
    // 32 bits.
    if (value > maximum)
        return fail(reader, std::string("the ") + what + " " + std::string(field) +
                                (maximum == IDX_MAX_OFFSET ? " is past 4 GiB" : " is too large"));
    return true;
}

bool read_hashes(MANIFEST_READER &reader, std::string_view crc, std::string_view sha1,
                 CONTENT_HASHES &hashes)
{
    if (!parse_crc32_text(crc, hashes.crc32) || !parse_sha1_text(sha1, hashes.sha1))
        return fail(reader, "a checksum is not " + std::to_string(2 * sizeof hashes.crc32) +
                                " or " + std::to_string(2 * SHA1_SIZE) + " hex digits");
    return true;
}

// Leaves the unescaped name in file. The emptiness test is needed here because member_name_usable
// leaves the empty name to its caller.
bool read_file_name(MANIFEST_READER &reader, std::string_view field, std::string &file)
{
    // The name is UTF-8, whose bytes below 0x80 are always characters of
    // their own: a separator byte is one wherever it stands, even where a
    // double-byte code page would read it as the second half of a
    // character.
    if (!unescape_manifest_bytes(field, file) || file.empty() ||
        file.find_first_of("/\\:") != std::string::npos || !member_name_usable(file))
        return fail(reader, "the file name is not that of a file beside the manifest");
    return true;
}

// Must succeed before a caller indexes past fields[0]. Field 0 itself is there for every line,
// since split_at returns at least one part even for an empty line.
bool expect_fields(MANIFEST_READER &reader, std::string_view kind, std::size_t count)
{
    if (reader.fields[0] != kind)
        return fail(reader, "a " + std::string(kind) + " line was due");
    if (reader.fields.size() != count)
        return fail(reader, "a " + std::string(kind) + " line has " + std::to_string(count) +
                                " fields, this one " + std::to_string(reader.fields.size()));
    return true;
}

bool read_first_line(MANIFEST_READER &reader)
{
    if (reader.text.empty()) {
        reader.error = "the manifest is empty";
        return false;
    }
    if (!next_line(reader))
        return false;
    // The word and the field count are tested before the version, so a text of another kind is
    // called no manifest rather than one of an unknown version.
    if (reader.fields[0] != MANIFEST_FIRST_WORD || reader.fields.size() != 2)
        return fail(reader, "this is no pairrip manifest");
    if (reader.fields[1] != std::to_string(MANIFEST_VERSION))
        return fail(reader, "manifest version " + quoted(reader.fields[1]) +
                                " is not one this program reads (" +
                                std::to_string(MANIFEST_VERSION) + ")");
    return true;
}

bool read_summary(MANIFEST_READER &reader, std::string_view kind, MANIFEST_SUMMARY &summary)
{
    // An empty error means the text ended cleanly before this line, which is still a failure here;
    // otherwise the message of next_line is kept.
    if (!next_line(reader))
        return reader.error.empty() ? fail(reader, "the manifest is cut short") : false;
    return expect_fields(reader, kind, 4) &&
           read_number(reader, reader.fields[1], "length", std::numeric_limits<std::int64_t>::max(),
                       summary.length) &&
           read_hashes(reader, reader.fields[2], reader.fields[3], summary.hashes);
}

// Sets all three flags afresh, each from the whole word, so "renamed+truncated" sets two of them.
// "kept" sets none and needs its own test to be told from an unknown word.
bool read_action(MANIFEST_READER &reader, std::string_view action, MANIFEST_RECORD &record)
{
    record.dropped = action == "dropped";
    record.renamed = action == "renamed" || action == "renamed+truncated";
    record.truncated = action == "truncated" || action == "renamed+truncated";
    if (record.dropped || record.renamed || record.truncated || action == "kept")
        return true;
    return fail(reader, "unknown action " + quoted(action));
}

// The member of record as the data file's length makes it.
bool check_member(MANIFEST_READER &reader, const MANIFEST_RECORD &record, std::uint64_t data_length)
{
    // An offset equal to the length is not past the end: such a member exists with 0 bytes. With
    // 100 bytes of data, offset 100 and size 5 make a truncated member of 0 bytes, and offset 101
    // a dropped record.
    const bool past_end = record.offset > data_length;
    // The subtraction is reached only when the offset is within the data, so it cannot wrap. With
    // 100 bytes of data, offset 90 and size 20 give min(20, 10) = 10 bytes, and truncated is true
    // because 20 > 10.
    const std::uint64_t bytes =
        past_end ? 0 : std::min<std::uint64_t>(record.size, data_length - record.offset);
    const bool truncated = !past_end && record.size > data_length - record.offset;
    // For a dropped record only the flag is compared, as it has no member to measure. The renamed
    // flag does not follow from the lengths and is not checked.
    if (past_end != record.dropped ||
        (!past_end && (bytes != record.bytes || truncated != record.truncated)))
        return fail(reader, "the record's member does not match the data file's length");
    return true;
}

bool read_record(MANIFEST_READER &reader, std::uint64_t data_length, MANIFEST_RECORD &record)
{
    const auto &f = reader.fields;
    if (!expect_fields(reader, "record", 10))
        return false;
    // Read as 64 bits because read_number takes that type; the limits passed with each field make
    // the narrowing casts below lossless.
    std::uint64_t entry = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    if (!read_number(reader, f[1], "entry number", std::numeric_limits<std::size_t>::max(),
                     entry) ||
        !read_number(reader, f[3], "offset", IDX_MAX_OFFSET, offset) ||
        !read_number(reader, f[4], "size", IDX_MAX_OFFSET, size) ||
        !read_action(reader, f[5], record))
        return false;
    record.entry = static_cast<std::size_t>(entry);
    record.offset = static_cast<std::uint32_t>(offset);
    record.size = static_cast<std::uint32_t>(size);
    if (!unescape_manifest_bytes(f[2], record.name_field) ||
        record.name_field.size() != IDX_NAME_SIZE)
        return fail(reader,
                    "the name field is not " + std::to_string(IDX_NAME_SIZE) + " escaped bytes");
    // The action decides how the last four fields are read, so read_action has to come first. A
    // dropped line still has all 10 fields, the last four empty, and keeps the default file, bytes
    // and hashes.
    if (record.dropped) {
        if (!f[6].empty() || !f[7].empty() || !f[8].empty() || !f[9].empty())
            return fail(reader, "a dropped record has no file");
    } else if (!read_file_name(reader, f[6], record.file) ||
               !read_number(reader, f[7], "byte count", IDX_MAX_OFFSET, record.bytes) ||
               !read_hashes(reader, f[8], f[9], record.hashes)) {
        return false;
    }
    return check_member(reader, record, data_length);
}

bool read_gap(MANIFEST_READER &reader, std::uint64_t data_length, std::uint64_t earliest,
              MANIFEST_GAP &gap)
{
    const auto &f = reader.fields;
    // With offset and length each at most 2^63 - 1, their sum fits in 64 unsigned bits, so the end
    // test below cannot wrap round.
    const std::uint64_t most = std::numeric_limits<std::int64_t>::max();
    if (!expect_fields(reader, "gap", 6) ||
        !read_number(reader, f[1], "offset", most, gap.offset) ||
        !read_number(reader, f[2], "length", most, gap.length) ||
        !read_file_name(reader, f[3], gap.file) || !read_hashes(reader, f[4], f[5], gap.hashes))
        return false;
    // A gap may begin exactly at earliest, so two gaps may touch but not overlap. Its end may
    // equal the data length but not pass it.
    if (gap.length == 0 || gap.offset < earliest || gap.offset + gap.length > data_length)
        return fail(reader, "the gap is empty, out of order or past the data file's end");
    return true;
}

// The record that the tail of 16 bytes or more was read as must be the
// tail's bytes.
bool check_partial_record(const MANIFEST &manifest)
{
    // Below 16 bytes the tail ends before the size field and was not read as a record, so there is
    // nothing to compare.
    if (manifest.tail.size() < IDX_FILESIZE_AT)
        return true;
    if (manifest.records.empty())
        return false;
    // The zeros stand in for the bytes the tail lacks, and the caller has made sure that the tail
    // is shorter than the array. A tail of 17 bytes gives the size its lowest byte and leaves the
    // upper three 0; one of 16 bytes gives size 0.
    unsigned char record[IDX_RECORD_SIZE] = {};
    std::copy(manifest.tail.begin(), manifest.tail.end(), record);
    const MANIFEST_RECORD &last = manifest.records.back();
    const IDX_FIELDS fields = decode_idx_record(record);
    return last.name_field == fields.name_field && last.offset == fields.startoff &&
           last.size == fields.filesize;
}

// Enforces the order of records, then at most one tail, then gaps, then the end line. A kind that
// comes too late fails its condition and falls through to the last branch, which reports it as out
// of place.
bool read_body(MANIFEST_READER &reader, MANIFEST &manifest)
{
    // End of the last gap read, and so the lowest offset the next may have; 0 lets the first gap
    // start with the data file.
    std::uint64_t gaps_from = 0;
    bool tail_read = false;
    while (next_line(reader)) {
        const std::string_view kind = reader.fields[0];
        if (kind == "end") {
            if (reader.fields.size() != 1)
                return fail(reader, "the end line takes no fields");
            // position already stands behind the LF of the end line, so anything left, even an
            // empty line, is refused.
            if (reader.position != reader.text.size())
                return fail(reader, "text follows the end line");
            return true;
        }
        if (kind == "record" && !tail_read && manifest.gaps.empty()) {
            MANIFEST_RECORD record;
            if (!read_record(reader, manifest.data.length, record))
                return false;
            // The number of records stored so far is the entry due, which rules out skipped,
            // repeated and reordered entries in one test.
            if (record.entry != manifest.records.size())
                return fail(reader, "entry " + std::to_string(record.entry) + " where " +
                                        std::to_string(manifest.records.size()) + " was due");
            manifest.records.push_back(std::move(record));
        } else if (kind == "tail" && !tail_read && manifest.gaps.empty()) {
            if (!expect_fields(reader, "tail", 2))
                return false;
            if (!unescape_manifest_bytes(reader.fields[1], manifest.tail) ||
                manifest.tail.empty() || manifest.tail.size() >= IDX_RECORD_SIZE)
                return fail(reader, "the tail is not 1 to " + std::to_string(IDX_RECORD_SIZE - 1) +
                                        " escaped bytes");
            // Works only because the tail line follows the record lines: the last record stored is
            // then the one the tail has to match.
            if (!check_partial_record(manifest))
                return fail(reader, "the tail is not the last record's bytes");
            tail_read = true;
        } else if (kind == "gap") {
            MANIFEST_GAP gap;
            if (!read_gap(reader, manifest.data.length, gaps_from, gap))
                return false;
            gaps_from = gap.offset + gap.length;
            manifest.gaps.push_back(std::move(gap));
        } else {
            return fail(reader, kind.empty()
                                    ? std::string("an empty line is not in its place")
                                    : "a line of kind " + quoted(kind) + " is not in its place");
        }
    }
    // Leaving the loop is a failure either way, because success returns from inside it at the end
    // line.
    if (reader.error.empty())
        reader.error = "the manifest ends before its end line (it is cut short)";
    return false;
}

} // namespace

// Empty parts are kept: "a\t\tb" gives "a", "" and "b". This is what lets the empty fields of a
// dropped record count. The parts are views, valid only as long as the text behind them.
std::vector<std::string_view> split_at(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        // After a separator at the very end, start equals the size, for which substr gives an
        // empty last part.
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

std::string escape_manifest_bytes(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (needs_escape(byte)) {
            text += '%';
            text += HEX_UPPER[byte >> 4];
            text += HEX_UPPER[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

// Clears bytes first, and on failure leaves in it what was decoded up to the fault. An escape that
// was not needed is accepted: "%41" reads as "A".
bool unescape_manifest_bytes(std::string_view text, std::string &bytes)
{
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte != '%') {
            if (needs_escape(byte))
                return false;
            bytes += text[i];
            continue;
        }
        // Both digits must lie within the text: in "%4" the index i + 2 equals the size, so the
        // lone digit is refused before it is read.
        if (i + 2 >= text.size())
            return false;
        const int first = hex_digit_value(text[i + 1]);
        const int second = hex_digit_value(text[i + 2]);
        if (first < 0 || second < 0)
            return false;
        bytes += static_cast<char>(first * 16 + second);
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    return true;
}

std::string manifest_head_lines(const MANIFEST_SUMMARY &index, const MANIFEST_SUMMARY &data)
{
    return std::string(MANIFEST_FIRST_WORD) + '\t' + std::to_string(MANIFEST_VERSION) + '\n' +
           summary_line("index", index) + summary_line("data", data);
}

std::string manifest_record_line(const MANIFEST_RECORD &record)
{
    std::string line = "record\t" + std::to_string(record.entry) + '\t' +
                       escape_manifest_bytes(record.name_field) + '\t' +
                       std::to_string(record.offset) + '\t' + std::to_string(record.size) + '\t' +
                       action_text(record) + '\t';
    // The line so far ends in the tab before the file field, so three more tabs make four empty
    // fields and 10 in all.
    if (record.dropped)
        return line + "\t\t\t\n";
    return line + escape_manifest_bytes(record.file) + '\t' + std::to_string(record.bytes) + '\t' +
           hashes_fields(record.hashes) + '\n';
}

std::string manifest_tail_line(std::string_view tail)
{
    return "tail\t" + escape_manifest_bytes(tail) + '\n';
}

std::string manifest_gap_line(const MANIFEST_GAP &gap)
{
    return "gap\t" + std::to_string(gap.offset) + '\t' + std::to_string(gap.length) + '\t' +
           escape_manifest_bytes(gap.file) + '\t' + hashes_fields(gap.hashes) + '\n';
}

std::string manifest_end_line()
{
    return "end\n";
}

// The order of the parts is the one read_body insists on, so moving one of these loops would make
// text that parse_manifest refuses.
std::string manifest_text(const MANIFEST &manifest)
{
    std::string text = manifest_head_lines(manifest.index, manifest.data);
    for (const MANIFEST_RECORD &record : manifest.records)
        text += manifest_record_line(record);
    if (!manifest.tail.empty())
        text += manifest_tail_line(manifest.tail);
    for (const MANIFEST_GAP &gap : manifest.gaps)
        text += manifest_gap_line(gap);
    return text + manifest_end_line();
}

std::string gap_file_name(std::uint64_t offset)
{
    return "gap-" + std::to_string(offset) + ".bin";
}

bool parse_manifest(std::string_view text, MANIFEST &manifest, std::string &error)
{
    MANIFEST_READER reader;
    reader.text = text;
    // Drops whatever the caller's manifest held. On failure it is left partly filled, so it is
    // only of use after a true result.
    manifest = MANIFEST();
    if (!read_first_line(reader) || !read_summary(reader, "index", manifest.index) ||
        !read_summary(reader, "data", manifest.data) || !read_body(reader, manifest)) {
        error = reader.error;
        return false;
    }
    // With 3 record lines and a tail of 17 bytes, the last record is the tail itself, so the index
    // is 2 * 20 + 17 = 57 bytes long. The count is widened first so that the product is made in 64
    // bits.
    const std::uint64_t index_length =
        std::uint64_t{whole_record_count(manifest)} * IDX_RECORD_SIZE + manifest.tail.size();
    if (index_length != manifest.index.length) {
        error = "its records make an index of " + std::to_string(index_length) +
                " bytes, its index line says " + std::to_string(manifest.index.length);
        return false;
    }
    return true;
}

std::size_t whole_record_count(const MANIFEST &manifest)
{
    // Needs at least one record when the tail has 16 bytes or more, or the subtraction wraps. A
    // parsed manifest meets this through check_partial_record; one built by hand must see to it
    // itself.
    return manifest.records.size() - (manifest.tail.size() >= IDX_FILESIZE_AT ? 1 : 0);
}
