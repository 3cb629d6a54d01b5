#include "test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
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

// Reads both pipes to their ends, whichever the child fills first.
void drain_pipes(int out_fd, int err_fd, RUN_RESULT &result)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *sinks[2] = {&result.output, &result.errors};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

} // namespace

RUN_RESULT run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &cwd, unsigned long file_size_limit)
{
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0)
        exec_child(program, args, cwd, file_size_limit, out_pipe[1], err_pipe[1]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    RUN_RESULT result;
    drain_pipes(out_pipe[0], err_pipe[0], result);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

std::set<std::string> list_dir(const std::string &path)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}
