/*
 * Implements the console functions with POSIX calls on the standard descriptors, the environment
 * and the file system. Interrupts are passed on by a flag: catch_interrupts installs the handler,
 * the handler sets the flag, and interrupt_requested lets the run poll it between steps. The other
 * functions keep no state between calls.
 */
#include "cli/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli::console {

namespace {

// A volatile sig_atomic_t is a type that a signal handler may write while ordinary code reads it.
// SIGINT and SIGTERM share it, so one of each also counts as two requests.
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int signal_number) {
    if (interrupted) {
        // The second request: end now, as the signal would have.
        std::signal(signal_number, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raised one stays pending and
        // ends the process when the handler returns. The parent then sees an end by signal, which
        // run_state tells apart from an exit code.
        std::raise(signal_number);
        return;
    }
    interrupted = 1;
}

int descriptor(stream s) { return s == stream::out ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

bool is_terminal(stream s) { return ::isatty(descriptor(s)) == 1; }

int terminal_width(stream s) {
    winsize size{};
    // A terminal may report 0 columns when its size was never set; that falls back to 80 too.
    if (::ioctl(descriptor(s), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void write(stream s, const std::string& utf8) {
    const char* data = utf8.data();
    std::size_t left = utf8.size();
    // One call may take only part of the text, so the loop goes on from where it stopped. Any
    // error but EINTR drops the rest without a report.
    while (left > 0) {
        const ssize_t n = ::write(descriptor(s), data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::size_t read_input(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        // A short read is returned as it is, so a caller gets data as soon as some arrives. An
        // error other than EINTR looks like the end of input.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the document being slimmed must not fail because of it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupt_requested() { return interrupted != 0; }

language system_language() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable that is set and not empty decides: with LC_ALL empty and
        // LANG=ja_JP.UTF-8, the latter is used.
        if (value && *value) return language_of_locale(value);
    }
    return language::en;
}

kind kind_of(const std::string& path) {
    struct stat info {};
    // c_str() would end at an embedded NUL and stat would answer for a shorter, different path.
    // Any failure of stat, a denied folder included, counts as missing.
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) return kind::missing;
    if (S_ISREG(info.st_mode)) return kind::file;
    if (S_ISDIR(info.st_mode)) return kind::folder;
    return kind::other;
}

bool list_folder(const std::string& path, std::vector<entry>& entries, std::string& error) {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) {
        error = std::strerror(errno);
        return false;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared again after each entry taken, since lstat may have set it.
    errno = 0;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        entry e;
        e.name = name;
        e.hidden = name[0] == '.';
        // The folder's listing tells most entries' kinds by itself: asked of each name, a
        // folder of n documents costs n more lookups (each a round trip on a network share).
        bool known = false;
#if defined(_DIRENT_HAVE_D_TYPE)
        if (item->d_type != DT_UNKNOWN) {
            e.link = item->d_type == DT_LNK;
            e.folder = item->d_type == DT_DIR;
            e.file = item->d_type == DT_REG;
            known = true;
        }
#endif
        struct stat info {};
        // lstat, not stat, so that a link is reported as a link. If it fails, the entry is still
        // listed, with link, folder and file all false.
        if (!known && ::lstat((path + "/" + name).c_str(), &info) == 0) {
            e.link = S_ISLNK(info.st_mode);
            e.folder = S_ISDIR(info.st_mode);
            e.file = S_ISREG(info.st_mode);
        }
        entries.push_back(e);
        errno = 0;
    }
    // Saved first, because closedir may change errno.
    const int read_error = errno;
    ::closedir(folder);
    if (read_error != 0) {
        error = std::strerror(read_error);
        return false;
    }
    return true;
}

std::string native_separators(const std::string& path) { return path; }

}  // namespace cli::console
