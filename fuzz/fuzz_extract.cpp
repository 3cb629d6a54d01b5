// Fuzzes a whole extraction: the input is a data-file length (2 bytes,
// little-endian, up to 4095) followed by the index bytes.  The pair is
// written to a scratch folder and extracted there; afterwards the folder
// must hold exactly the pair, unchanged, and the accepted members with their
// bytes (the later of two of one name), and nothing beside the folder may
// have changed.
#include "extract_run.h"
#include "fuzz_support.h"
#include "idx_analysis.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

const std::string SENTINEL = "outside the extraction folder";

// root/outside/sentinel and root/work, made once for the whole run.
struct SCRATCH {
    fs::path root;
    fs::path work;
    fs::path sentinel;
};

SCRATCH make_scratch()
{
    std::string pattern = (fs::temp_directory_path() / "pairrip-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    SCRATCH scratch{pattern, fs::path(pattern) / "work",
                    fs::path(pattern) / "outside" / "sentinel"};
    fs::create_directory(scratch.work);
    fs::create_directory(scratch.sentinel.parent_path());
    std::ofstream(scratch.sentinel, std::ios::binary) << SENTINEL;
    return scratch;
}

const SCRATCH &scratch()
{
    static const SCRATCH instance = make_scratch();
    return instance;
}

void write_file(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    FUZZ_CHECK(in.good());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> names_in(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The analysis of the index just written.
std::vector<EXTRACT_ITEMINFO> accepted_members(std::uint64_t wad_length)
{
    MEMBER_TABLE members;
    std::FILE *idxfp = std::fopen("D.IDX", "rb");
    FUZZ_CHECK(idxfp);
    analyse_index(members, idxfp, wad_length, [](const INDEX_REPAIR &) {});
    std::fclose(idxfp);
    std::vector<EXTRACT_ITEMINFO> table;
    for (std::size_t index = 0; index < member_count(members); ++index)
        table.push_back(member_at(members, index));
    return table;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The extraction's console text is not checked here; keep the log short.
    FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr);
    scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const SCRATCH &dirs = scratch();
    FUZZ_INPUT input = split_input(data, size, 2);
    input.wad_length &= 0x0FFF;
    const std::string idx(reinterpret_cast<const char *>(input.idx), input.idx_size);
    std::string wad(input.wad_length, '\0');
    for (std::size_t i = 0; i < wad.size(); ++i)
        wad[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);

    const fs::path previous = fs::current_path();
    fs::current_path(dirs.work);
    write_file("D.IDX", idx);
    write_file("D.WAD", wad);
    CONSOLE console;
    const int status = run_exit_status(run_pair("D", RUN_OPTIONS{}, console), false);

    std::map<std::string, std::string> expected_files;
    std::size_t refused = 0;
    const std::vector<EXTRACT_ITEMINFO> members = accepted_members(input.wad_length);
    for (const EXTRACT_ITEMINFO &item : members) {
        if (item.filename == "D.IDX" || item.filename == "D.WAD")
            ++refused;
        else
            expected_files[item.filename] = wad.substr(item.startoff, item.filesize);
    }
    // Every member that is not refused has a file of its own.
    FUZZ_CHECK(expected_files.size() + refused == members.size());
    FUZZ_CHECK(status == (refused != 0 ? EXIT_INCOMPLETE : EXIT_EXTRACTED));

    std::set<std::string> expected_names = {"D.IDX", "D.WAD"};
    for (const auto &[name, content] : expected_files)
        expected_names.insert(name);
    FUZZ_CHECK(names_in(dirs.work) == expected_names);
    FUZZ_CHECK(read_file("D.IDX") == idx);
    FUZZ_CHECK(read_file("D.WAD") == wad);
    for (const auto &[name, content] : expected_files) {
        FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(name)));
        FUZZ_CHECK(read_file(name) == content);
    }
    FUZZ_CHECK(names_in(dirs.root) == (std::set<std::string>{"outside", "work"}));
    FUZZ_CHECK(names_in(dirs.sentinel.parent_path()) == std::set<std::string>{"sentinel"});
    FUZZ_CHECK(read_file(dirs.sentinel) == SENTINEL);

    for (const std::string &name : expected_names)
        fs::remove(name);
    fs::current_path(previous);
    return 0;
}
