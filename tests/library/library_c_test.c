/* The C interface of libpairrip from C (not C++), over a table of pairs
 * built here: clean, damaged, empty, and one whose data file passes 4 GiB
 * (sparse).  For each: the analysis, every member's bytes and checksums,
 * an extraction; then a pack and an update.
 *   library_c_test WORK_FOLDER       (made empty first by the caller)
 * Prints one line per failed check and ends with status 1 if there was
 * one.  POSIX, or Windows (built against the Windows zip's pairrip.dll and
 * run under wine by .ci/package). */
#define _POSIX_C_SOURCE 200809L /* fseeko, truncate */

#include <pairrip/pairrip.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define chdir _chdir
#define getcwd _getcwd
#define SEEK_TO(file, offset) _fseeki64(file, (long long)(offset), SEEK_SET)
/* The file at path made length bytes long. */
static int set_length(const char *path, unsigned long long length)
{
    const int fd = _open(path, _O_RDWR | _O_BINARY);
    if (fd < 0)
        return -1;
    const int status = _chsize_s(fd, (long long)length) == 0 ? 0 : -1;
    _close(fd);
    return status;
}
/* task(argument) on a thread of its own, and the wait for its end. */
typedef HANDLE THREAD;
static DWORD WINAPI run_task(void *task);
static int start_thread(THREAD *thread, void *task)
{
    *thread = CreateThread(NULL, 0, run_task, task, 0, NULL);
    return *thread != NULL;
}
static void join_thread(THREAD thread)
{
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
#define mkdir(path, mode) _mkdir(path)
#else
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#define SEEK_TO(file, offset) fseeko(file, (off_t)(offset), SEEK_SET)
static int set_length(const char *path, unsigned long long length)
{
    return truncate(path, (off_t)length);
}
typedef pthread_t THREAD;
static void *run_task(void *task);
static int start_thread(THREAD *thread, void *task)
{
    return pthread_create(thread, NULL, run_task, task) == 0;
}
static void join_thread(THREAD thread)
{
    pthread_join(thread, NULL);
}
#endif

static int failures = 0;

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);                         \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* A record of an index to build, and what the analysis makes of it. */
struct CASE_RECORD {
    const char *name; /* up to 12 bytes */
    uint32_t offset;
    uint32_t size;
    unsigned actions;        /* expected */
    const char *output_name; /* expected, "" when dropped */
    uint32_t member_size;    /* expected */
};

struct PAIR_CASE {
    const char *base;
    uint64_t wad_length; /* bytes of wad_bytes at wad_at, zeros elsewhere */
    uint64_t wad_at;
    const char *wad_bytes;
    size_t record_count;
    struct CASE_RECORD records[6];
};

#define FOUR_GIB 4294967296ull

static const struct PAIR_CASE CASES[] = {
    {"CLEAN",
     8,
     0,
     "hellobin",
     2,
     {{"A.TXT", 0, 5, 0, "A.TXT", 5}, {"B.BIN", 5, 3, 0, "B.BIN", 3}}},
    {"DAMAGED",
     8,
     0,
     "abcdefgh",
     5,
     {{"", 0, 2, PAIRRIP_RENAMED, "file0000.dat", 2},
      {"A.TXT", 0, 1, 0, "A.TXT", 1},
      {"A.TXT", 1, 1, PAIRRIP_RENAMED, "file0002.dat", 1},
      {"FAR", 1000, 1, PAIRRIP_DROPPED, "", 0},
      {"CUT", 6, 100, PAIRRIP_CUT, "CUT", 2}}},
    {"EMPTY", 0, 0, "", 0, {{0}}},
    {"HUGE",
     FOUR_GIB + 16,
     FOUR_GIB - 16,
     "0123456789abcdefGHIJKLMNOPQRSTUV",
     1,
     {{"HIGH", 0xFFFFFFF0u, 0x20, 0, "HIGH", 0x20}}},
};

static void write_file(const char *path, const void *data, size_t size)
{
    FILE *file = fopen(path, "wb");
    CHECK(file != NULL);
    if (!file)
        return;
    CHECK(fwrite(data, 1, size, file) == size);
    CHECK(fclose(file) == 0);
}

static void build_pair(const struct PAIR_CASE *pair)
{
    char path[256];
    unsigned char index[6 * 20];
    memset(index, 0, sizeof index);
    for (size_t i = 0; i < pair->record_count; ++i) {
        unsigned char *record = index + 20 * i;
        const struct CASE_RECORD *r = &pair->records[i];
        memcpy(record, r->name, strlen(r->name));
        for (int b = 0; b < 4; ++b) {
            record[12 + b] = (unsigned char)(r->offset >> (8 * b));
            record[16 + b] = (unsigned char)(r->size >> (8 * b));
        }
    }
    snprintf(path, sizeof path, "%s.IDX", pair->base);
    write_file(path, index, 20 * pair->record_count);
    snprintf(path, sizeof path, "%s.WAD", pair->base);
    FILE *wad = fopen(path, "wb");
    CHECK(wad != NULL);
    if (!wad)
        return;
    CHECK(SEEK_TO(wad, pair->wad_at) == 0);
    CHECK(fwrite(pair->wad_bytes, 1, strlen(pair->wad_bytes), wad) == strlen(pair->wad_bytes));
    CHECK(fclose(wad) == 0);
    CHECK(set_length(path, pair->wad_length) == 0);
}

/* The byte at offset of the pair's data file. */
static unsigned char wad_byte(const struct PAIR_CASE *pair, uint64_t offset)
{
    const uint64_t length = strlen(pair->wad_bytes);
    return offset >= pair->wad_at && offset < pair->wad_at + length
               ? (unsigned char)pair->wad_bytes[offset - pair->wad_at]
               : 0;
}

static void check_analysis(const struct PAIR_CASE *pair, pairrip_archive *archive)
{
    CHECK(pairrip_record_count(archive) == pair->record_count);
    size_t members = 0;
    for (size_t i = 0; i < pair->record_count; ++i) {
        const struct CASE_RECORD *expected = &pair->records[i];
        pairrip_record record;
        record.struct_size = sizeof record;
        CHECK(pairrip_get_record(archive, i, &record) == PAIRRIP_OK);
        CHECK(record.entry == i);
        CHECK(memcmp(record.name_field, expected->name, strlen(expected->name)) == 0);
        CHECK(record.stored_offset == expected->offset && record.stored_size == expected->size);
        CHECK(record.actions == expected->actions);
        CHECK(strcmp(record.name, expected->output_name) == 0);
        CHECK(record.name_length == strlen(expected->output_name));
        /* A repaired record has the analysis's warning, a kept one none. */
        CHECK((record.warnings_length > 0) == (expected->actions != 0));
        if (expected->actions & PAIRRIP_DROPPED) {
            CHECK(record.member == PAIRRIP_NO_MEMBER);
            continue;
        }
        CHECK(record.member == members);
        CHECK(record.size == expected->member_size);
        ++members;
    }
    CHECK(pairrip_member_count(archive) == members);
    CHECK(pairrip_data_length(archive) == pair->wad_length);
    CHECK(pairrip_index_complete(archive) == 1);
}

static void check_reads(const struct PAIR_CASE *pair, pairrip_archive *archive)
{
    for (size_t m = 0; m < pairrip_member_count(archive); ++m) {
        pairrip_record member;
        member.struct_size = sizeof member;
        CHECK(pairrip_get_member(archive, m, &member) == PAIRRIP_OK);
        unsigned char bytes[64];
        size_t count = 0;
        CHECK(pairrip_read(archive, m, 0, bytes, sizeof bytes, &count) == PAIRRIP_OK);
        CHECK(count == member.size);
        int same = 1;
        for (size_t i = 0; i < count; ++i)
            same = same && bytes[i] == wad_byte(pair, (uint64_t)member.offset + i);
        CHECK(same);
        /* A range: the last byte alone, and nothing past the end. */
        if (member.size > 0) {
            CHECK(pairrip_read(archive, m, member.size - 1, bytes, 8, &count) == PAIRRIP_OK);
            CHECK(count == 1 &&
                  bytes[0] == wad_byte(pair, (uint64_t)member.offset + member.size - 1));
        }
        CHECK(pairrip_read(archive, m, member.size + 1ull, bytes, 1, &count) ==
              PAIRRIP_ERROR_ARGUMENT);
        uint32_t crc = 0, expected_crc = 1;
        unsigned char sha1[20], expected_sha1[20];
        CHECK(pairrip_member_hashes(archive, m, &crc, sha1) == PAIRRIP_OK);
        CHECK(pairrip_read(archive, m, 0, bytes, sizeof bytes, &count) == PAIRRIP_OK);
        CHECK(pairrip_hash_bytes(bytes, count, &expected_crc, expected_sha1) == PAIRRIP_OK);
        CHECK(crc == expected_crc && memcmp(sha1, expected_sha1, 20) == 0);
        size_t found = 99;
        CHECK(pairrip_find_member(archive, member.name, member.name_length, &found) == PAIRRIP_OK);
        CHECK(found == m);
    }
}

/* The file at path holds size bytes of the pair's data file from offset. */
static int file_holds(const char *path, const struct PAIR_CASE *pair, uint64_t offset,
                      uint32_t size)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return 0;
    int same = 1;
    uint32_t i = 0;
    for (int c; (c = fgetc(file)) != EOF; ++i)
        same = same && i < size && (unsigned char)c == wad_byte(pair, offset + i);
    fclose(file);
    return same && i == size;
}

static void check_extraction(const struct PAIR_CASE *pair, pairrip_archive *archive)
{
    char folder[256];
    snprintf(folder, sizeof folder, "out-%s", pair->base);
    pairrip_extract_options options;
    memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.folder = folder;
    pairrip_report report = {0};
    char before[4096];
    char after[4096];
    CHECK(getcwd(before, sizeof before) != NULL);
    const pairrip_status status = pairrip_extract(archive, &options, &report);
    CHECK(status == PAIRRIP_OK);
    /* The members went into the folder, the current directory stayed. */
    CHECK(getcwd(after, sizeof after) != NULL && strcmp(before, after) == 0);
    CHECK(report.console != NULL && strstr(report.console, "Done, ") != NULL);
    pairrip_report_free(&report);
    for (size_t m = 0; m < pairrip_member_count(archive); ++m) {
        pairrip_record member;
        member.struct_size = sizeof member;
        CHECK(pairrip_get_member(archive, m, &member) == PAIRRIP_OK);
        char path[512];
        snprintf(path, sizeof path, "%s/%s", folder, member.name);
        CHECK(file_holds(path, pair, member.offset, member.size));
    }
    /* Strict: a repaired index is a status of its own. */
    options.strict = 1;
    options.keep_old_files = 1;
    CHECK(pairrip_extract(archive, &options, NULL) ==
          (pairrip_repaired_count(archive) ? PAIRRIP_ERROR_REPAIRED : PAIRRIP_OK));
}

static void check_pair(const struct PAIR_CASE *pair)
{
    build_pair(pair);
    pairrip_archive *archive = NULL;
    CHECK(pairrip_open(pair->base, &archive, NULL) == PAIRRIP_OK);
    if (!archive)
        return;
    check_analysis(pair, archive);
    check_reads(pair, archive);
    check_extraction(pair, archive);
    pairrip_close(archive);
}

/* One call of pairrip_get_members and what it gives. */
struct MEMBERS_CASE {
    size_t first;
    size_t count;
    int null_records;
    pairrip_status status;
    size_t filled;
};

/* Ranges of the damaged pair's 4 members, each record filled as
 * pairrip_get_member fills it and none past those filled. */
static void check_get_members(void)
{
    static const struct MEMBERS_CASE RANGES[] = {
        {0, 4, 0, PAIRRIP_OK, 4},             /* all */
        {2, 5, 0, PAIRRIP_OK, 2},             /* the end cuts it */
        {4, 1, 0, PAIRRIP_OK, 0},             /* from the member count: none */
        {5, 1, 0, PAIRRIP_ERROR_ARGUMENT, 0}, /* past it */
        {1, 0, 0, PAIRRIP_OK, 0},
        {1, 0, 1, PAIRRIP_OK, 0},
        {0, 2, 1, PAIRRIP_ERROR_ARGUMENT, 0},
    };
    pairrip_archive *archive = NULL;
    CHECK(pairrip_open("DAMAGED", &archive, NULL) == PAIRRIP_OK);
    for (size_t c = 0; c < sizeof RANGES / sizeof RANGES[0]; ++c) {
        const struct MEMBERS_CASE *range = &RANGES[c];
        pairrip_record records[6];
        memset(records, 0xAB, sizeof records);
        records[0].struct_size = sizeof records[0];
        size_t filled = 99;
        CHECK(pairrip_get_members(archive, range->first, range->count,
                                  range->null_records ? NULL : records, &filled) == range->status);
        CHECK(filled == range->filled);
        for (size_t i = 0; i < filled; ++i) {
            pairrip_record one;
            one.struct_size = sizeof one;
            CHECK(pairrip_get_member(archive, range->first + i, &one) == PAIRRIP_OK);
            CHECK(records[i].struct_size == sizeof one && records[i].entry == one.entry);
            CHECK(records[i].member == one.member && records[i].actions == one.actions);
            CHECK(records[i].name == one.name && records[i].offset == one.offset);
            CHECK(records[i].size == one.size && records[i].warnings == one.warnings);
        }
        CHECK(records[filled].entry == 0xABABABABABABABABull);
    }
    /* An older caller's smaller records: the array's elements are its
     * size apart, and nothing is written past them. */
    const size_t older = offsetof(pairrip_record, member);
    unsigned char bytes[3 * sizeof(pairrip_record)];
    memset(bytes, 0xAB, sizeof bytes);
    memcpy(bytes, &older, sizeof older);
    size_t filled = 0;
    CHECK(pairrip_get_members(archive, 2, 9, (pairrip_record *)bytes, &filled) == PAIRRIP_OK);
    CHECK(filled == 2);
    pairrip_record second;
    memcpy(&second, bytes + older, older);
    CHECK(second.struct_size == older && second.entry == 4 && second.stored_size == 100);
    CHECK(bytes[2 * older] == 0xAB && bytes[2 * older - 1] != 0xAB);
    pairrip_close(archive);
}

/* A name stored in a code page, and extraction options of version 2.0,
 * which end before name_charset. */
static void check_name_charset(void)
{
    static const struct PAIR_CASE PAIR = {
        "CHARSET", 2, 0, "ok", 1, {{"CAF\xC9.TXT", 0, 2, 0, "CAF\xC9.TXT", 2}}};
    build_pair(&PAIR);
    pairrip_archive *archive = NULL;
    CHECK(pairrip_open("CHARSET", &archive, NULL) == PAIRRIP_OK);
    pairrip_extract_options options;
    memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.folder = "out-CHARSET";
    options.name_charset = "CP1252";
    pairrip_report report = {0};
#ifdef _WIN32
    /* Names are the ANSI code page's here: there is no other. */
    CHECK(pairrip_extract(archive, &options, &report) == PAIRRIP_ERROR_ARGUMENT);
    CHECK(report.message != NULL && strstr(report.message, "ANSI code page") != NULL);
#else
    CHECK(pairrip_extract(archive, &options, &report) == PAIRRIP_OK);
    CHECK(report.console != NULL && strstr(report.console, "CAF\xC3\x89.TXT") != NULL);
    CHECK(file_holds("out-CHARSET/CAF\xC3\x89.TXT", &PAIR, 0, 2));
    pairrip_report_free(&report);
    options.name_charset = "NO-SUCH-CODE-PAGE";
    CHECK(pairrip_extract(archive, &options, &report) == PAIRRIP_ERROR_ARGUMENT);
    CHECK(report.message != NULL &&
          strcmp(report.message, "Unknown character set NO-SUCH-CODE-PAGE.\n") == 0);
    pairrip_report_free(&report);
    options.name_charset = "";
    CHECK(pairrip_extract(archive, &options, NULL) == PAIRRIP_ERROR_ARGUMENT);
#endif
    pairrip_report_free(&report);
    /* Of version 2.0: what lies past its end is not read, the names are
     * written as stored. */
    options.name_charset = "NO-SUCH-CODE-PAGE";
    options.folder = "out-CHARSET-2.0";
    options.struct_size = offsetof(pairrip_extract_options, threads) + sizeof(unsigned);
    CHECK(pairrip_extract(archive, &options, NULL) == PAIRRIP_OK);
    pairrip_record member;
    member.struct_size = sizeof member;
    CHECK(pairrip_get_member(archive, 0, &member) == PAIRRIP_OK);
    char path[64];
    snprintf(path, sizeof path, "out-CHARSET-2.0/%s", member.name);
    CHECK(file_holds(path, &PAIR, 0, 2));
    options.struct_size = offsetof(pairrip_extract_options, threads);
    CHECK(pairrip_extract(archive, &options, NULL) == PAIRRIP_ERROR_ARGUMENT);
    /* As many members at once as --threads takes, no more. */
    options.struct_size = sizeof options;
    options.name_charset = NULL;
    options.threads = 65;
    CHECK(pairrip_extract(archive, &options, NULL) == PAIRRIP_ERROR_ARGUMENT);
    options.threads = 64;
    CHECK(pairrip_extract(archive, &options, NULL) == PAIRRIP_OK);
    pairrip_close(archive);
}

static void check_pack_and_update(void)
{
    write_file("ONE.TXT", "one", 3);
    write_file("TWO.TXT", "two!", 4);
    const char *files[] = {"ONE.TXT", "TWO.TXT"};
    pairrip_report report = {0};
    CHECK(pairrip_pack("PACKED.IDX", files, 2, &report) == PAIRRIP_OK);
    pairrip_report_free(&report);
    pairrip_archive *archive = NULL;
    CHECK(pairrip_open("PACKED", &archive, NULL) == PAIRRIP_OK);
    CHECK(pairrip_member_count(archive) == 2 && pairrip_repaired_count(archive) == 0);

    write_file("ONE.TXT", "ONE, longer", 11);
    write_file("NEW.TXT", "new", 3);
    const char *changed[] = {"ONE.TXT", "NEW.TXT"};
    CHECK(pairrip_update(archive, changed, 2, NULL) == PAIRRIP_OK);
    CHECK(pairrip_member_count(archive) == 3);
    char bytes[16] = {0};
    size_t count = 0;
    size_t one = 99;
    CHECK(pairrip_find_member(archive, "ONE.TXT", 7, &one) == PAIRRIP_OK && one == 0);
    CHECK(pairrip_read(archive, one, 0, bytes, sizeof bytes, &count) == PAIRRIP_OK);
    CHECK(count == 11 && memcmp(bytes, "ONE, longer", 11) == 0);

    /* A file that is not there: the pair stays as it was, and the reason
     * is pairpack's. */
    const char *missing[] = {"MISSING.TXT"};
    CHECK(pairrip_update(archive, missing, 1, &report) == PAIRRIP_ERROR_FAILED);
    CHECK(report.message_length > 0 && strstr(report.message, "MISSING.TXT") != NULL);
    pairrip_report_free(&report);
    char message[256];
    CHECK(pairrip_error_message(archive, message, sizeof message) > 0);
    CHECK(strstr(message, "MISSING.TXT") != NULL);
    CHECK(pairrip_member_count(archive) == 3);

    CHECK(pairrip_compact(archive, NULL) == PAIRRIP_OK);
    CHECK(pairrip_member_count(archive) == 3);
    CHECK(pairrip_data_length(archive) == 11 + 4 + 3);
    pairrip_close(archive);
}

/* A thread that opens the pair CLEAN by its relative base name and reads
 * its first member, again and again until done is set, each time in the
 * current directory that it had at its start. */
struct READER {
    char folder[4096];
    int done;     /* set (atomically) by the thread that waits for it */
    int rounds;   /* done by the reader */
    int failures; /* of its checks, counted apart from the main thread's */
};

static void read_until_done(struct READER *reader)
{
    do {
        char now[4096];
        pairrip_archive *archive = NULL;
        char bytes[8] = {0};
        size_t count = 0;
        const int read = getcwd(now, sizeof now) != NULL && strcmp(now, reader->folder) == 0 &&
                         pairrip_open("CLEAN", &archive, NULL) == PAIRRIP_OK &&
                         pairrip_read(archive, 0, 0, bytes, sizeof bytes, &count) == PAIRRIP_OK &&
                         count == 5 && memcmp(bytes, "hello", 5) == 0;
        pairrip_close(archive);
        reader->failures += !read;
        ++reader->rounds;
    } while (!__atomic_load_n(&reader->done, __ATOMIC_ACQUIRE) || reader->rounds < 2);
}

#ifdef _WIN32
static DWORD WINAPI run_task(void *task)
{
    read_until_done(task);
    return 0;
}
#else
static void *run_task(void *task)
{
    read_until_done(task);
    return NULL;
}
#endif

/* An extraction into a folder leaves the process's current directory as
 * it is, so that another thread reads by relative paths meanwhile. */
static void check_reading_beside_an_extraction(void)
{
    enum { MEMBERS = 300 };
    char names[MEMBERS][32];
    const char *paths[MEMBERS];
    CHECK(mkdir("many-in", 0777) == 0);
    for (int i = 0; i < MEMBERS; ++i) {
        snprintf(names[i], sizeof names[i], "many-in/M%03d", i);
        write_file(names[i], names[i], strlen(names[i]));
        paths[i] = names[i];
    }
    CHECK(pairrip_pack("MANY", paths, MEMBERS, NULL) == PAIRRIP_OK);
    pairrip_archive *archive = NULL;
    CHECK(pairrip_open("MANY", &archive, NULL) == PAIRRIP_OK);

    static struct READER reader;
    CHECK(getcwd(reader.folder, sizeof reader.folder) != NULL);
    THREAD thread;
    const int started = start_thread(&thread, &reader);
    CHECK(started);
    pairrip_extract_options options;
    memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.folder = "out-many";
    CHECK(pairrip_extract(archive, &options, NULL) == PAIRRIP_OK);
    __atomic_store_n(&reader.done, 1, __ATOMIC_RELEASE);
    if (started)
        join_thread(thread);
    CHECK(reader.failures == 0);
    char now[4096];
    CHECK(getcwd(now, sizeof now) != NULL && strcmp(now, reader.folder) == 0);
    for (int i = 0; i < MEMBERS; ++i) {
        char path[64];
        snprintf(path, sizeof path, "out-many/M%03d", i);
        FILE *file = fopen(path, "rb");
        char bytes[32] = {0};
        CHECK(file != NULL && fread(bytes, 1, sizeof bytes, file) == strlen(names[i]) &&
              strcmp(bytes, names[i]) == 0);
        if (file)
            fclose(file);
    }
    pairrip_close(archive);
}

static void check_failures(void)
{
    pairrip_archive *archive = NULL;
    pairrip_report report = {0};
    CHECK(pairrip_open("NO-SUCH-PAIR", &archive, &report) == PAIRRIP_ERROR_OPEN);
    CHECK(archive != NULL);
    char message[128];
    CHECK(pairrip_error_message(archive, message, sizeof message) > 0);
    CHECK(strcmp(message, "Can't open IDX file NO-SUCH-PAIR.IDX.\n") == 0);
    CHECK(strcmp(report.message, message) == 0);
    pairrip_report_free(&report);
    pairrip_close(archive);
    CHECK(pairrip_open(NULL, &archive, NULL) == PAIRRIP_ERROR_ARGUMENT && archive == NULL);

    /* A caller compiled against an older, shorter pairrip_record gets only
     * the fields it knows: nothing is written past its struct_size. */
    CHECK(pairrip_open("CLEAN", &archive, NULL) == PAIRRIP_OK);
    pairrip_record older;
    memset(&older, 0xAB, sizeof older);
    older.struct_size = offsetof(pairrip_record, member);
    CHECK(pairrip_get_record(archive, 1, &older) == PAIRRIP_OK);
    CHECK(older.entry == 1 && older.stored_size == 3 && older.member == 0xABABABABABABABABull);
    older.struct_size = 1;
    CHECK(pairrip_get_record(archive, 1, &older) == PAIRRIP_ERROR_ARGUMENT);
    pairrip_close(archive);
    /* The library is the header's version, whose major number is the
     * soname's. */
    char header_version[32];
    snprintf(header_version, sizeof header_version, "%d.%d.%d", PAIRRIP_VERSION_MAJOR,
             PAIRRIP_VERSION_MINOR, PAIRRIP_VERSION_PATCH);
    CHECK(strcmp(pairrip_version(), header_version) == 0);
    CHECK(PAIRRIP_VERSION_MAJOR == 2);
}

int main(int argc, char **argv)
{
    if (argc != 2 || chdir(argv[1]) != 0) {
        fprintf(stderr, "usage: library_c_test WORK_FOLDER\n");
        return 2;
    }
    for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; ++i)
        check_pair(&CASES[i]);
    check_get_members();
    check_name_charset();
    check_pack_and_update();
    check_reading_beside_an_extraction();
    check_failures();
    printf("%s\n", failures ? "FAILED" : "all checks passed");
    return failures ? 1 : 0;
}
