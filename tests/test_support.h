// Scratch directories and child processes for the tests.
#ifndef PAIRRIP_TESTS_TEST_SUPPORT_H
#define PAIRRIP_TESTS_TEST_SUPPORT_H

#include <cstdio>
#include <set>
#include <string>
#include <vector>

// What pairrip prints first on every run.
inline const std::string PAIRRIP_BANNER = "\nQuillmar engine IDX/WAD file pairs extractor\n"
                                          "-------------------------------\n";

// A fresh directory under the system's temporary folder, removed with all
// its content on destruction.
struct TEMP_DIR {
    std::string path;

    TEMP_DIR();
    TEMP_DIR(const TEMP_DIR &) = delete;
    TEMP_DIR &operator=(const TEMP_DIR &) = delete;
    ~TEMP_DIR();
};

// Makes path the current directory for the guard's lifetime.
struct CWD_GUARD {
    std::string previous;

    explicit CWD_GUARD(const std::string &path);
    CWD_GUARD(const CWD_GUARD &) = delete;
    CWD_GUARD &operator=(const CWD_GUARD &) = delete;
    ~CWD_GUARD();
};

struct RUN_RESULT {
    int status = -1;    // exit status, or -1 when the child did not exit
    std::string output; // everything the child wrote to standard output
    std::string errors; // everything it wrote to standard error
};

// Runs program with args in directory cwd.  A nonzero file_size_limit
// becomes the child's RLIMIT_FSIZE, with SIGXFSZ ignored, so that writes
// past it fail with an error instead of killing the child.  The child's
// output goes to temporary files, so the limit holds for it too: keep it
// above what the child prints.
RUN_RESULT run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &cwd, unsigned long file_size_limit = 0);

// The programs under test: the host build or, when the environment names a
// Windows build folder in PAIRRIP_TEST_WINDOWS_DIR, its .exe files run
// under wine, quiet and with the prefix wineprefix in that folder (wine's
// console output ends lines with CR LF, read here as LF).
enum class TOOL { PAIRRIP, PAIRPACK };

RUN_RESULT run_tool(TOOL tool, const std::vector<std::string> &args, const std::string &cwd,
                    unsigned long file_size_limit = 0);

// True when the tools under test are the Windows build.
bool testing_windows_build();

// The whole content of the open stream fp, from its start.
std::string read_back(std::FILE *fp);

// The names in directory path, without "." and "..".
std::set<std::string> list_dir(const std::string &path);

#endif
