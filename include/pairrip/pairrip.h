/* libpairrip: IDX/WAD archive pairs of the Quillmar engine from any
 * language, through the same analysis, name rules and safe writes as the
 * pairrip and pairpack tools.
 *
 * The interface is C with a stable ABI:
 *   - opaque handles (pairrip_archive), plain structs of fixed-size fields,
 *     explicit lengths beside every byte string (member names may hold any
 *     byte but NUL);
 *   - the structs that may grow (pairrip_record, pairrip_extract_options)
 *     begin with struct_size, set by the caller to sizeof the struct as it
 *     was compiled: fields are only ever added at the end, and the library
 *     reads or fills no more than struct_size bytes (fields a caller does
 *     not know keep their defaults).  The others (pairrip_report, the
 *     manifest's) stay as they are for the major version;
 *   - every call that can fail returns a pairrip_status; the reason, worded
 *     as the tools word it, is kept per handle (pairrip_error_message) and,
 *     for the calls that run a tool's command, in a pairrip_report beside
 *     the whole console text the tool would have printed;
 *   - nothing of C++ crosses the boundary: no exception leaves a function,
 *     no FILE * and no allocator is shared (what the library allocates, the
 *     library frees).
 *
 * Paths and names are bytes as the tools take them: on POSIX systems the
 * system's own, on Windows UTF-8 paths and member names in the ANSI code
 * page.  A relative path means what it means in the current directory at
 * the call.
 *
 * Threads: every function but pairrip_close may be called from many
 * threads at once on one handle, and pairrip_open and
 * pairrip_read_manifest from any thread at any time.  Each handle has a
 * lock that readers share and a writer holds alone: the calls that only
 * read an open archive (pairrip_read, pairrip_member_hashes,
 * pairrip_get_record, ...) run side by side, and pairrip_update,
 * pairrip_update_entries and pairrip_compact, which replace its pair and
 * analysis, wait for the calls under way on the handle and make those that
 * come meanwhile wait until they are done.  A read thus gives a member's
 * bytes of the pair as it was or as it is after, never of both: a
 * member's index stays that of the member of its name (an update adds
 * members at the end), but what a thread was given before (a size, a
 * record and its pointers) is of the pair as it was.  The functions that
 * write files (extract, pack, update, compact, rebuild, write_manifest)
 * also take one lock of the library's, so that they run one at a time in
 * the process.  No function changes the current directory: an extraction
 * reaches its folder by the absolute path it has at the call.  The library
 * installs no signal handler.
 */
#ifndef PAIRRIP_PAIRRIP_H
#define PAIRRIP_PAIRRIP_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header: PAIRRIP_VERSION_MAJOR, _MINOR and _PATCH
 * (pairrip_version gives the library's). */
#include <pairrip/version.h>

#if defined(_WIN32)
#if defined(PAIRRIP_BUILDING_LIBRARY)
#define PAIRRIP_API __declspec(dllexport)
#else
#define PAIRRIP_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define PAIRRIP_API __attribute__((visibility("default")))
#else
#define PAIRRIP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum pairrip_status {
    PAIRRIP_OK = 0,
    PAIRRIP_ERROR_ARGUMENT = 1,   /* a null pointer, a bad index or range, struct_size too small */
    PAIRRIP_ERROR_OPEN = 2,       /* a file of the pair cannot be used: nothing was done */
    PAIRRIP_ERROR_NO_MEMBER = 3,  /* no member has that name */
    PAIRRIP_ERROR_READ = 4,       /* the data file could not be read, or ended early */
    PAIRRIP_ERROR_INCOMPLETE = 5, /* a member failed, a name matched none, or the index
                                     could not be read whole (pairrip's status 2) */
    PAIRRIP_ERROR_REPAIRED = 6,   /* strict: all went well, but the index needed repairs */
    PAIRRIP_ERROR_FAILED = 7,     /* a pack, update, compact, rebuild or manifest failed:
                                     the pair is as it was */
    PAIRRIP_ERROR_MEMORY = 8      /* memory ran out */
} pairrip_status;

/* An open pair: its data file open, its index analysed. */
typedef struct pairrip_archive pairrip_archive;

/* What the analysis did to a record (flags; none: kept as it is). */
#define PAIRRIP_RENAMED 1u /* its name could not be used: the output name is generated */
#define PAIRRIP_CUT 2u     /* its size ran past the data file's end: cut there */
#define PAIRRIP_DROPPED 4u /* it starts past the data file's end: no member */

/* No member (pairrip_record.member of a dropped record). */
#define PAIRRIP_NO_MEMBER ((uint64_t)-1)

/* One record of the index as the analysis read it, or one member.  The
 * pointers stay valid until the archive is closed, updated or compacted. */
typedef struct pairrip_record {
    size_t struct_size;           /* set by the caller: sizeof(pairrip_record) */
    uint64_t entry;               /* the record's place in the index, from 0 */
    unsigned char name_field[12]; /* the record's name field as stored */
    uint32_t stored_offset;       /* as stored */
    uint32_t stored_size;         /* as stored */
    unsigned actions;             /* PAIRRIP_RENAMED | PAIRRIP_CUT | PAIRRIP_DROPPED */
    uint64_t member;              /* its index among the members, or PAIRRIP_NO_MEMBER */
    const char *name;             /* the output name (NUL-terminated), "" when dropped */
    size_t name_length;           /* its length in bytes */
    uint32_t offset;              /* the member's bytes in the data file */
    uint32_t size;                /* (the size after a cut) */
    const char *warnings;         /* the analysis's warning lines for it, "" for none */
    size_t warnings_length;
} pairrip_record;

/* The console text of a command and its failure, owned by the library
 * (pairrip_report_free).  console: everything the tool prints, in order;
 * message: its warnings and errors alone (empty when there were none). */
typedef struct pairrip_report {
    char *console;
    size_t console_length;
    char *message;
    size_t message_length;
} pairrip_report;

/* How pairrip_extract writes members: pairrip's options. */
typedef struct pairrip_extract_options {
    size_t struct_size;       /* set by the caller: sizeof(pairrip_extract_options) */
    const char *folder;       /* where members go (made when missing); NULL or "": current */
    const char *const *names; /* the chosen members: names or shell patterns */
    size_t name_count;        /* 0: every member */
    int keep_old_files;       /* nonzero: a name an older file has is not written (-k) */
    int strict;               /* nonzero: a repaired index gives PAIRRIP_ERROR_REPAIRED */
    const char *manifest;     /* not NULL: the manifest goes there too (--manifest);
                                 "", which names no file, is PAIRRIP_ERROR_ARGUMENT */
    unsigned threads;         /* the members of 256 KiB and more copied at once, each into
                                 its own file, and the parts of a large one copied alone
                                 (--threads); 0: one per processor, at most 8, but one
                                 when the data file is on a rotational or removable disk
                                 and not all in memory; at most 64 */
    /* Since 2.1: */
    const char *name_charset; /* not NULL: the index's names are in this code page
                                 ("CP1252", "SHIFT_JIS": the system's iconv names), the
                                 files get them in UTF-8 (--name-charset); NULL: names as
                                 stored.  A code page the system does not know, "" too,
                                 is PAIRRIP_ERROR_ARGUMENT, and so is any on Windows,
                                 whose names are the ANSI code page's */
} pairrip_extract_options;

/* A file of the pair as a whole, as a manifest gives it. */
typedef struct pairrip_manifest_summary {
    uint64_t length;
    uint32_t crc32;
    unsigned char sha1[20];
} pairrip_manifest_summary;

/* A record line of a manifest. */
typedef struct pairrip_manifest_record {
    uint64_t entry;
    unsigned char name_field[12];
    uint32_t offset;  /* as stored */
    uint32_t size;    /* as stored */
    unsigned actions; /* PAIRRIP_RENAMED | PAIRRIP_CUT | PAIRRIP_DROPPED */
    const char *file; /* the member's file beside the manifest; "" when dropped */
    uint64_t bytes;   /* the member's size */
    uint32_t crc32;
    unsigned char sha1[20];
} pairrip_manifest_record;

/* A gap line of a manifest: bytes of the data file that no member covers. */
typedef struct pairrip_manifest_gap {
    uint64_t offset;
    uint64_t length;
    const char *file;
    uint32_t crc32;
    unsigned char sha1[20];
} pairrip_manifest_gap;

/* A manifest as read, owned by the library (pairrip_manifest_free). */
typedef struct pairrip_manifest {
    pairrip_manifest_summary index;
    pairrip_manifest_summary data;
    pairrip_manifest_record *records;
    size_t record_count;
    unsigned char *tail; /* a partial last record's bytes */
    size_t tail_length;
    pairrip_manifest_gap *gaps;
    size_t gap_count;
} pairrip_manifest;

/* The pairs of a folder, as pairrip_find_pairs found them, owned by the
 * library (pairrip_pair_list_free).  Since 2.1. */
typedef struct pairrip_pair_list {
    char **base_names; /* count base names (NUL-terminated) as pairrip_open takes them */
    size_t count;
    int error; /* errno when the folder could not be listed (ENOENT, ENOTDIR, EACCES) */
} pairrip_pair_list;

/* The library's version, "MAJOR.MINOR.PATCH"; the major number is that of
 * the soname (libpairrip.so.2) and of the CMake package's compatibility. */
PAIRRIP_API const char *pairrip_version(void);

/* A short English text of status ("no such member"), never NULL. */
PAIRRIP_API const char *pairrip_status_text(pairrip_status status);

/* Opens the pair base_name (as the tools take it: DATA, DATA.IDX, DATA.,
 * either suffix's letter case, a pair in the middle of a commit read as
 * its journal says) and analyses its index as pairrip does.  *archive is
 * set whenever memory allows, also on failure, so that
 * pairrip_error_message tells why; close it either way.  report, when not
 * NULL, gets the console text of the analysis (pairrip_report_free).
 * Result: PAIRRIP_OK, PAIRRIP_ERROR_OPEN (the message says which file),
 * PAIRRIP_ERROR_ARGUMENT or PAIRRIP_ERROR_MEMORY.  An index that could not
 * be read to its end is PAIRRIP_OK with what was read (see
 * pairrip_index_complete). */
PAIRRIP_API pairrip_status pairrip_open(const char *base_name, pairrip_archive **archive,
                                        pairrip_report *report);

/* The console text of archive's analysis into report, as pairrip_open's
 * report gives it (the opening's warnings, then the analysis's), made
 * again from the analysis's records: after an update or a compaction, of
 * the analysis since.  Whatever pairrip_open was given, it keeps none of
 * that text: an index of many repairs costs their records, not their
 * words.  Result: PAIRRIP_OK, PAIRRIP_ERROR_OPEN (the archive has no pair
 * open: its opening failed), PAIRRIP_ERROR_ARGUMENT or
 * PAIRRIP_ERROR_MEMORY.  Since 2.1. */
PAIRRIP_API pairrip_status pairrip_analysis_text(const pairrip_archive *archive,
                                                 pairrip_report *report);

/* Closes archive and frees everything of it; NULL is no archive. */
PAIRRIP_API void pairrip_close(pairrip_archive *archive);

/* The reason for the last failure of a call on archive, as the tools word
 * it ("Can't open IDX file DATA.IDX."), copied with its NUL into buffer
 * when capacity allows (cut to capacity - 1 bytes otherwise).  Threads that
 * fail at once leave one of their messages.  Result: the whole message's
 * length without its NUL (0: no failure yet). */
PAIRRIP_API size_t pairrip_error_message(const pairrip_archive *archive, char *buffer,
                                         size_t capacity);

/* The system's error number (errno: ENOENT, EISDIR, EACCES, ...) behind
 * the last failure of a call on archive: for a failed pairrip_open, why
 * the file of the pair that the message names could not be opened; for a
 * failed read, why the data file could not be read.  0 when that failure
 * was none of the system's (no member of the name, a data file that ends
 * early, a pair that kept changing) or there was none.  The path of that
 * file, as opened ("DATA.IDX"; "" for none), is copied with its NUL into
 * file when capacity allows (cut to capacity - 1 bytes otherwise), its
 * whole length into *file_length; either may be NULL.  Since 2.1. */
PAIRRIP_API int pairrip_error_errno(const pairrip_archive *archive, char *file, size_t capacity,
                                    size_t *file_length);

/* The number of records the analysis read, members and dropped ones. */
PAIRRIP_API size_t pairrip_record_count(const pairrip_archive *archive);

/* Record index (from 0, in index order) into *record (whose struct_size
 * the caller sets).  Result: PAIRRIP_OK, PAIRRIP_ERROR_ARGUMENT or
 * PAIRRIP_ERROR_MEMORY (no room for its name or warnings). */
PAIRRIP_API pairrip_status pairrip_get_record(const pairrip_archive *archive, size_t index,
                                              pairrip_record *record);

/* The number of members: the records that were not dropped. */
PAIRRIP_API size_t pairrip_member_count(const pairrip_archive *archive);

/* Member index (from 0, in index order: the order pairrip extracts them)
 * as the record it comes from.  Result: PAIRRIP_OK, PAIRRIP_ERROR_ARGUMENT
 * or PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_get_member(const pairrip_archive *archive, size_t index,
                                              pairrip_record *record);

/* Members first to first + count - 1 (as pairrip_get_member gives them)
 * into records[0] to records[count - 1], fewer when the members end
 * first: records[0].struct_size, set by the caller, is the size of each
 * element of the array (sizeof(pairrip_record) as the caller was
 * compiled), and each record filled gets it too.  *filled (when not NULL)
 * gets the number of records filled: 0 for a count of 0 or a first that
 * is the member count.  Result: PAIRRIP_OK, PAIRRIP_ERROR_ARGUMENT (a
 * first past the member count, records NULL with a count, struct_size
 * too small) or PAIRRIP_ERROR_MEMORY.  Since 2.1. */
PAIRRIP_API pairrip_status pairrip_get_members(const pairrip_archive *archive, size_t first,
                                               size_t count, pairrip_record *records,
                                               size_t *filled);

/* Members first to first + count - 1 in columns, for a caller that keeps
 * many of them (a few bytes a member, no pointer into the library): into
 * each array of count elements that is not NULL, entries[i] the record's
 * place in the index, offsets[i] and sizes[i] the member's bytes (after a
 * cut), actions[i] PAIRRIP_RENAMED | PAIRRIP_CUT; into names, of
 * names_capacity bytes, the output names end to end, each followed by a
 * NUL.  Fewer members are given where the members end, or where the next
 * name does not fit in names; *filled (when not NULL) gets their number,
 * *names_length (when not NULL) the bytes of names written.  Result:
 * PAIRRIP_OK, PAIRRIP_ERROR_ARGUMENT (a first past the member count, not
 * even one name fitting in names) or PAIRRIP_ERROR_MEMORY.  Since 2.1. */
PAIRRIP_API pairrip_status pairrip_get_member_columns(const pairrip_archive *archive, size_t first,
                                                      size_t count, uint64_t *entries,
                                                      uint32_t *offsets, uint32_t *sizes,
                                                      unsigned char *actions, char *names,
                                                      size_t names_capacity, size_t *names_length,
                                                      size_t *filled);

/* The member whose output name is name (name_length bytes), as the tools
 * compare names (on Windows without regard to ASCII letter case), into
 * *index.  Result: PAIRRIP_OK, PAIRRIP_ERROR_NO_MEMBER (with its message),
 * PAIRRIP_ERROR_ARGUMENT (also for a NUL byte within name_length, and for
 * a name_length over 4096, no name being so long: name is then not read)
 * or PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_find_member(pairrip_archive *archive, const char *name,
                                               size_t name_length, size_t *index);

/* The number of records that the analysis repaired or dropped; nonzero is
 * what makes pairrip --strict end with status 3. */
PAIRRIP_API size_t pairrip_repaired_count(const pairrip_archive *archive);

/* 1 when the index was read to its end, 0 when reading it failed on the
 * way (the members are those before the failure). */
PAIRRIP_API int pairrip_index_complete(const pairrip_archive *archive);

/* The data file's length in bytes. */
PAIRRIP_API uint64_t pairrip_data_length(const pairrip_archive *archive);

/* Reads up to capacity bytes of member index, from offset bytes into the
 * member, into buffer (positioned reads: threads may read one archive at
 * once).  *count (when not NULL) gets the bytes read: capacity, or fewer
 * at the member's end.  Result: PAIRRIP_OK, PAIRRIP_ERROR_ARGUMENT (a bad
 * index, offset past the member's end, buffer NULL with capacity), or
 * PAIRRIP_ERROR_READ ("Can't read file NAME: REASON."; *count gets 0, and
 * buffer may hold some of the bytes) or PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_read(pairrip_archive *archive, size_t index, uint64_t offset,
                                        void *buffer, size_t capacity, size_t *count);

/* The CRC-32 (zlib's) and SHA-1 of member index's bytes, as pairrip
 * --list --hash shows them.  Either pointer may be NULL.  Result:
 * PAIRRIP_OK, PAIRRIP_ERROR_ARGUMENT, PAIRRIP_ERROR_READ or
 * PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_member_hashes(pairrip_archive *archive, size_t index,
                                                 uint32_t *crc32, unsigned char sha1[20]);

/* The CRC-32 and SHA-1 of members first to first + count - 1 (fewer
 * where the members end), as pairrip --list --hash computes them: in one
 * pass over the data file, in offset order, the checksums computed on
 * threads of their own beside the reading one.  crc32s[i] (when not NULL)
 * and sha1s[20 * i] to sha1s[20 * i + 19] (when not NULL) get member
 * first + i's; *filled (when not NULL) the number of members hashed, those
 * before one that could not be read.  Result: PAIRRIP_OK,
 * PAIRRIP_ERROR_ARGUMENT (a first past the member count),
 * PAIRRIP_ERROR_READ (as pairrip_member_hashes's, for the first member
 * that could not be read) or PAIRRIP_ERROR_MEMORY.  Since 2.1. */
PAIRRIP_API pairrip_status pairrip_hash_members(pairrip_archive *archive, size_t first,
                                                size_t count, uint32_t *crc32s,
                                                unsigned char *sha1s, size_t *filled);

/* The CRC-32 and SHA-1 of size bytes at data (either result pointer may be
 * NULL).  Result: PAIRRIP_OK, PAIRRIP_ERROR_ARGUMENT or
 * PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_hash_bytes(const void *data, size_t size, uint32_t *crc32,
                                              unsigned char sha1[20]);

/* Extracts archive's pair as pairrip does (options: NULL for every member
 * into the current directory): each member into a file of its output name,
 * never a partial file under a member's name, never a file outside the
 * folder or over the pair itself.  The pair is opened again by its base
 * name for this, and a relative folder is taken, in the current directory
 * at the call, which the extraction never changes; the folder is then held
 * for the extraction, so that moved away meanwhile (its name given to a
 * link to another) it still gets every file and keeps no temporary one,
 * which is PAIRRIP_ERROR_INCOMPLETE.  report gets the console text
 * pairrip prints (without its banner).  Result: PAIRRIP_OK,
 * PAIRRIP_ERROR_OPEN (nothing was written), PAIRRIP_ERROR_INCOMPLETE,
 * PAIRRIP_ERROR_REPAIRED (strict), PAIRRIP_ERROR_ARGUMENT or
 * PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_extract(pairrip_archive *archive,
                                           const pairrip_extract_options *options,
                                           pairrip_report *report);

/* Writes a new pair base_name (DATA.IDX and DATA.WAD; DATA.IDX as base
 * name is DATA) of the path_count files of paths, in that order, each
 * named by its path's final component, as pairpack does: every file
 * checked first, the pair written under temporary names and put in place
 * under the pair's lock by one crash-safe commit.  report gets pairpack's
 * console text.  Result: PAIRRIP_OK, PAIRRIP_ERROR_FAILED (nothing
 * changed), PAIRRIP_ERROR_ARGUMENT (also for no file at all, which
 * pairpack refuses too: nothing is written) or PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_pack(const char *base_name, const char *const *paths,
                                        size_t path_count, pairrip_report *report);

/* A member to pack or to add (pairrip_pack_entries, pairrip_update_entries):
 * its name, and its bytes from a file or from memory.  Since 2.1; it stays
 * as it is for the major version. */
typedef struct pairrip_entry {
    const char *name; /* the member's name, name_length bytes with no NUL among them,
                         as a file of that name would give it (the system's bytes; UTF-8
                         on Windows, as paths); NULL: the final component of path */
    size_t name_length;
    const char *path; /* not NULL: the member's bytes are this file's */
    const void *data; /* path NULL: the member's bytes, data_length of them, read
                         during the call alone */
    size_t data_length;
} pairrip_entry;

/* pairrip_pack of entries: each a member under its name, of its file's or
 * its own bytes, in the order given.  Every name is checked by pairpack's
 * rules (12 bytes at most, none that pairrip would rename, none twice);
 * bytes in memory are named "memory input N" (N from 1, their place among
 * the entries) where a message names a file.  No entry is refused, as
 * pairpack refuses to pack no file ("No member to pack.").  Result:
 * PAIRRIP_OK, PAIRRIP_ERROR_FAILED (nothing changed),
 * PAIRRIP_ERROR_ARGUMENT (no entries, an entry with neither name nor
 * path, a NUL in a name, data NULL with a length) or PAIRRIP_ERROR_MEMORY.
 * Since 2.1. */
PAIRRIP_API pairrip_status pairrip_pack_entries(const char *base_name, const pairrip_entry *entries,
                                                size_t entry_count, pairrip_report *report);

/* Updates archive's pair in place as pairpack -u does: each file replaces
 * the member of its name or is added at the end; the data file only grows,
 * and the new index is committed once the bytes are on disk.  The archive
 * is then analysed again (its records' pointers change).  Result:
 * PAIRRIP_OK, PAIRRIP_ERROR_FAILED (the pair is as it was),
 * PAIRRIP_ERROR_OPEN (updated, but it could not be opened again: only
 * pairrip_close is of use then), PAIRRIP_ERROR_ARGUMENT (also for no file
 * at all, which pairpack -u refuses too: "No member to update.") or
 * PAIRRIP_ERROR_MEMORY.  Calls on archive from other threads wait for it
 * (see Threads above). */
PAIRRIP_API pairrip_status pairrip_update(pairrip_archive *archive, const char *const *paths,
                                          size_t path_count, pairrip_report *report);

/* pairrip_update of entries (see pairrip_pack_entries): each replaces the
 * member of its name or is added at the end, under the pair's lock and
 * crash-safe commit.  No entry is refused ("No member to update.").
 * Results as pairrip_update's, and PAIRRIP_ERROR_ARGUMENT as
 * pairrip_pack_entries's.  Since 2.1. */
PAIRRIP_API pairrip_status pairrip_update_entries(pairrip_archive *archive,
                                                  const pairrip_entry *entries, size_t entry_count,
                                                  pairrip_report *report);

/* Compacts archive's pair as pairpack --compact does (only the bytes that
 * members use are kept; pairrip extracts the same files), then analyses
 * it again.  Results as pairrip_update's. */
PAIRRIP_API pairrip_status pairrip_compact(pairrip_archive *archive, pairrip_report *report);

/* Rebuilds the pair base_name from the manifest at manifest_path and the
 * files beside it, as pairpack --from-manifest does.  Result: PAIRRIP_OK,
 * PAIRRIP_ERROR_FAILED (nothing changed), PAIRRIP_ERROR_ARGUMENT or
 * PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_rebuild(const char *manifest_path, const char *base_name,
                                           pairrip_report *report);

/* Writes archive's manifest to manifest_path as pairrip --list
 * --manifest=PATH does (no member file is written).  Result: PAIRRIP_OK,
 * PAIRRIP_ERROR_FAILED, PAIRRIP_ERROR_OPEN, PAIRRIP_ERROR_ARGUMENT or
 * PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_write_manifest(pairrip_archive *archive,
                                                  const char *manifest_path,
                                                  pairrip_report *report);

/* Reads and checks the manifest at manifest_path as pairpack
 * --from-manifest reads it (the same code), into *manifest
 * (pairrip_manifest_free frees it).  report's message, on failure: "Can't
 * read file PATH: REASON." for a file that cannot be read, "Can't read
 * manifest PATH: REASON." for one that is not a whole manifest.  Result:
 * PAIRRIP_OK, PAIRRIP_ERROR_FAILED, PAIRRIP_ERROR_ARGUMENT or
 * PAIRRIP_ERROR_MEMORY. */
PAIRRIP_API pairrip_status pairrip_read_manifest(const char *manifest_path,
                                                 pairrip_manifest *manifest,
                                                 pairrip_report *report);

/* The pairs in folder (NULL or "": the current directory) and, with
 * recursive nonzero, in its subfolders, theirs and so on, into *pairs
 * (pairrip_pair_list_free frees it), as the tools find a folder's
 * pairs: each index (STEM.IDX, in any letter case) with the data file that
 * pairrip_open of its base name opens, a data file for one pair at most
 * (the stem of its own letter case first, else the first in bytewise
 * order); an index without a data file of its own, any other file, the
 * tools' own lock, journal and temporary files and a link to a folder are
 * none.  Each base name is folder joined with the pair's path in it
 * ("GAME/SUB/DATA"; "SUB/DATA" for the current directory), in bytewise
 * order of those paths.  report's message names each folder that could
 * not be listed ("Can't read folder GAME/SUB: Permission denied.").
 * Result: PAIRRIP_OK; PAIRRIP_ERROR_OPEN when folder itself cannot be
 * listed (pairs->error says why; no pairs); PAIRRIP_ERROR_INCOMPLETE when
 * a subfolder could not be (the pairs of the others are given);
 * PAIRRIP_ERROR_ARGUMENT (pairs NULL) or PAIRRIP_ERROR_MEMORY.  Since
 * 2.1. */
PAIRRIP_API pairrip_status pairrip_find_pairs(const char *folder, int recursive,
                                              pairrip_pair_list *pairs, pairrip_report *report);

/* Frees what pairrip_find_pairs gave and empties *pairs; NULL, or an
 * emptied list, is nothing to free.  Since 2.1. */
PAIRRIP_API void pairrip_pair_list_free(pairrip_pair_list *pairs);

/* Frees what pairrip_read_manifest gave and empties *manifest; NULL, or
 * an emptied manifest, is nothing to free. */
PAIRRIP_API void pairrip_manifest_free(pairrip_manifest *manifest);

/* Frees report's texts and empties it; NULL, or an emptied report, is
 * nothing to free.  A report passed to a call is overwritten without being
 * freed: free it before it is passed again. */
PAIRRIP_API void pairrip_report_free(pairrip_report *report);

#ifdef __cplusplus
}
#endif

#endif
