#include "cli/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cli {

struct child_process::handles {
    pid_t pid = -1;
    int out = -1;  // our end of the child's standard output
    int in = -1;   // our end of the child's standard input
    bool waited = false;
};

child_process::child_process() : h_(std::make_unique<handles>()) {}

child_process::~child_process() {
    if (h_->out >= 0) ::close(h_->out);
    close_input();
    // Reaped, so that no zombie is left for the rest of the run; the child ends on its own.
    if (h_->pid > 0 && !h_->waited) wait();
}

bool child_process::start(const std::string& program, const std::vector<std::string>& arguments,
                          std::string& error) {
    int pipe_ends[2];
    int input_ends[2];
    // Close-on-exec: a child started at the same time by another thread must not inherit these
    // pipes, or their ends would come only when both children have ended.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (::pipe2(input_ends, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input_ends[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The child handles Ctrl+C itself: the dispositions we changed go back to the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_ends[1]);
    ::close(input_ends[0]);
    if (result != 0) {
        ::close(pipe_ends[0]);
        ::close(input_ends[1]);
        error = std::strerror(result);
        return false;
    }
    h_->pid = pid;
    h_->out = pipe_ends[0];
    h_->in = input_ends[1];
    return true;
}

std::size_t child_process::read(char* buffer, std::size_t size) {
    if (h_->out < 0) return 0;
    for (;;) {
        const ssize_t n = ::read(h_->out, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

bool child_process::write(const std::string& data) {
    if (h_->in < 0) return false;
    // A child that has ended makes the write raise SIGPIPE, which would end the whole run: it is
    // blocked in this thread for the write, and one it raised is taken off before unblocking.
    sigset_t pipe_signal;
    sigset_t before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    bool ok = true;
    const char* at = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(h_->in, at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            if (errno == EPIPE && !already_pending) {
                const timespec none{0, 0};
                while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
                }
            }
            break;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

void child_process::close_input() {
    if (h_->in >= 0) ::close(h_->in);
    h_->in = -1;
}

child_process::ending child_process::wait() {
    ending e;
    if (h_->pid <= 0 || h_->waited) return e;
    int status = 0;
    while (::waitpid(h_->pid, &status, 0) < 0) {
        if (errno != EINTR) return e;
    }
    h_->waited = true;
    if (WIFEXITED(status)) {
        e.exited = true;
        e.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.code = WTERMSIG(status);
    }
    return e;
}

void child_process::request_stop() {
    if (h_->pid > 0 && !h_->waited) ::kill(h_->pid, SIGINT);
}

std::string own_program_path() {
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace cli
