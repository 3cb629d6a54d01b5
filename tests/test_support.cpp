#include "test_support.h"

#include "quillmar_common.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEMP_DIR::TEMP_DIR()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pairrip-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path = pattern;
}

TEMP_DIR::~TEMP_DIR()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

CWD_GUARD::CWD_GUARD(const std::string &path) : previous(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

CWD_GUARD::~CWD_GUARD()
{
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

namespace
{

// Runs in the forked child: never returns.
[[noreturn]] void exec_child(const std::string &program, const std::vector<std::string> &args,
                             const std::string &cwd, unsigned long file_size_limit, int out_fd,
                             int err_fd)
{
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    if (chdir(cwd.c_str()) != 0)
        _exit(126);
    if (file_size_limit != 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{file_size_limit, file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

} // namespace

std::string read_back(std::FILE *fp)
{
    std::string text;
    std::rewind(fp);
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, fp)) > 0)
        text.append(buffer, got);
    return text;
}

RUN_RESULT run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &cwd, unsigned long file_size_limit)
{
    // Files rather than pipes: a program may leave helpers running that keep
    // its output open (wine's services do), and waiting for the end of a
    // pipe would wait for them.
    const FILE_PTR out(std::tmpfile());
    const FILE_PTR err(std::tmpfile());
    if (!out || !err)
        throw std::system_error(errno, std::generic_category(), "tmpfile");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0)
        exec_child(program, args, cwd, file_size_limit, fileno(out.get()), fileno(err.get()));

    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    RUN_RESULT result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.output = read_back(out.get());
    result.errors = read_back(err.get());
    return result;
}

bool testing_windows_build()
{
    const char *windows_dir = std::getenv("PAIRRIP_TEST_WINDOWS_DIR");
    return windows_dir && *windows_dir;
}

RUN_RESULT run_tool(TOOL tool, const std::vector<std::string> &args, const std::string &cwd,
                    unsigned long file_size_limit)
{
    if (!testing_windows_build())
        return run_program(tool == TOOL::PAIRRIP ? PAIRRIP_PATH : PAIRPACK_PATH, args, cwd,
                           file_size_limit);
    const std::string windows_dir = std::getenv("PAIRRIP_TEST_WINDOWS_DIR");
    std::vector<std::string> wine_args = {
        windows_dir + (tool == TOOL::PAIRRIP ? "/extractor/pairrip.exe" : "/packer/pairpack.exe")};
    wine_args.insert(wine_args.end(), args.begin(), args.end());
    // Quiet, and in a prefix of the build's own.
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEPREFIX", (windows_dir + "/wineprefix").c_str(), 1);
    RUN_RESULT result = run_program(WINE_PATH, wine_args, cwd, file_size_limit);
    std::string output;
    for (std::size_t i = 0; i < result.output.size(); ++i) {
        if (!(result.output[i] == '\r' && i + 1 < result.output.size() &&
              result.output[i + 1] == '\n'))
            output += result.output[i];
    }
    result.output = output;
    return result;
}

std::set<std::string> list_dir(const std::string &path)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}
