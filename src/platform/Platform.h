#pragma once

// Thin platform layer of the window program. Every operating-system interface the program
// needs goes through here; the Windows branch is compiled only on Windows, the POSIX branch
// everywhere else.

#include <QProcessEnvironment>

class QProcess;
#include <QString>

namespace Platform {

// --- Per-user folders -------------------------------------------------------------------
//
// The generic per-user configuration folder (on Windows the user's local application-data
// folder). Not created here.
QString configurationDirectory();

// The writable per-user application-local data folder. Depends on the organisation and
// application names of the application object (…/Folivra/Folivra on Windows). May be empty
// when the platform knows no such folder. Not created here.
QString applicationDataDirectory();

// The system temporary folder (shared between users on POSIX, per user on Windows).
QString temporaryDirectory();

// The folder that holds the running executable.
QString executableDirectory();

// The per-user folder for state such as logs, under the organisation and application names:
// on Linux and other freedesktop.org systems $XDG_STATE_HOME (when absolute), by default
// ~/.local/state, followed by /<organisation>/<application>. Empty where the platform has no
// such convention (Windows, macOS). Not created here.
QString stateDirectory();

// True when `path` is, or lies inside, a folder where installed programs live and the user's
// files do not belong (on POSIX /usr, /bin, /sbin, /lib, /lib64, /opt, /snap). Always false on
// Windows.
bool isSystemDirectory(const QString &path);

// --- Safe form for the shared temporary folder ------------------------------------------
//
// On POSIX the system temporary folder is shared by every user, so anything this program
// keeps there must be private: folders it creates are owner-only (0700), and an existing
// folder or file is used only when it belongs to the effective user, is not writable by
// group or others, and is not a symbolic link. On Windows the temporary folder is per user
// and these checks reduce to plain existence tests.

// True when the system temporary folder is shared with other users (POSIX), so that what
// this program keeps there needs the private form below. False on Windows.
bool temporaryDirectoryIsShared();

// True when `path` lies inside the system temporary folder (not the folder itself).
bool isInTemporaryDirectory(const QString &path);

// Creates `path` with all missing parents. Folders created here are owner-only (0700) on
// POSIX. When `path` lies inside the system temporary folder, every element from the first
// one below the temporary folder down to `path` must then pass isTrustedPath(); otherwise
// `path` itself must. Returns true when `path` is an existing, trusted folder.
bool ensurePrivateDirectory(const QString &path);

// POSIX: `path` exists (not followed if it is a symbolic link), is not a symbolic link,
// belongs to the effective user and is not writable by group or others.
// Windows: `path` exists.
bool isTrustedPath(const QString &path);

// A file that is about to be opened for writing inside a private folder: true when it does
// not exist yet, or when it is a regular file (not a symbolic link) that passes
// isTrustedPath().
bool isTrustedFileForWriting(const QString &path);

// Makes `path` owner-only with execute permission (0700) on POSIX. No-op returning true on
// Windows, where execute permission does not exist.
bool setOwnerOnlyExecutable(const QString &path);

// True when `path` is an existing folder in which this process can create files.
bool isWritableDirectory(const QString &path);

// --- Comparing paths --------------------------------------------------------------------
//
// Paths are compared as the platform's usual file systems compare names: exactly on Linux and
// the other POSIX systems, where Poster.psd and poster.psd are two files, and ignoring letter
// case on Windows and macOS, where both name one file.

Qt::CaseSensitivity pathCaseSensitivity();

// True when `a` and `b` (both absolute, "/" separators) name the same file by that comparison.
bool samePath(const QString &a, const QString &b);

// A form of `path` that is equal exactly for the paths samePath() takes for one: the path
// itself, or its case-folded form. For sets and hash keys.
QString pathComparisonKey(const QString &path);

// --- Telling whether a file changed -------------------------------------------------------
//
// What the system says of a file at one moment, to tell later whether it may have changed
// since. Size and modification time alone miss a change on file systems that keep the time to
// two seconds (FAT, exFAT) or on shares that round it, when the size stays the same; the time of
// the last change of the file's metadata (POSIX ctime, the NTFS change time), which no program
// sets back, and the file's identity on its volume (device and inode, volume serial and file
// index), which differ when a program saved by writing a new file and renaming it over the old
// one, are compared too where the system gives them.
struct FileIdentity
{
    bool exists = false;
    qint64 size = -1;
    // Nanoseconds since the epoch; 0 where the system does not give the time.
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    // The volume and the file on it; both 0 where the system does not give them.
    quint64 volume = 0;
    quint64 fileIndex = 0;
};

// The identity of the regular file `path` (links followed); `exists` false for anything else.
FileIdentity fileIdentity(const QString &path);

// True when both name an existing file and nothing they both know differs: a figure that one
// side lacks (0) is not compared.
bool sameFileState(const FileIdentity &a, const FileIdentity &b);

// --- Starting helper programs ----------------------------------------------------------
//
// The environment an outside helper program (the layer-export worker, which comes with its own
// build) is started with. Windows: the system environment with the folder of the running
// executable first on PATH, so that a helper built against the same Qt and MinGW runtimes finds
// the DLLs that sit next to Hollick.exe (Windows looks for a program's DLLs in its own folder,
// the system folders and then PATH). POSIX: the system environment unchanged. The slimming
// worker needs none of it: it is one self-contained file.
QProcessEnvironment helperProcessEnvironment();

// Has `process`, not yet started, run without a console of its own. Windows: a console program
// started from a program without a console gets one created for it (a hidden console host
// process), which may outlive a child that is ended from outside and keep the child's output
// handles open; a worker that the window may end at any moment (the background scan) is started
// detached from any console instead, which changes nothing for its pipes. POSIX: nothing to do.
void startWithoutConsole(QProcess *process);

// --- Identity of the running process ----------------------------------------------------

// Operating system's numeric id of the calling thread.
quint64 currentThreadId();

// Process id of this process.
qint64 currentProcessId();

// --- Ended processes ----------------------------------------------------------------------
//
// A child process's exit code as its platform's users know it: decimal, but on Windows an
// exception or status code (0xC0000005, an access violation) in hexadecimal.
QString exitCodeText(int exitCode);

// The instance lock (InstanceLock.h) and the Windows entry (WindowsEntry.cpp) also belong to
// this layer.

} // namespace Platform
