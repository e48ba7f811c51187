#include "protocol/jobreader.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <unistd.h>
#endif

namespace Protocol {

namespace {

// The deepest nesting of arrays and objects a job may have; a job file the window writes is two
// levels deep. Deeper text is refused as the reader before this one refused it.
constexpr std::size_t nestingLimit = 1024;

bool fail(std::string *errorString, const std::string &reason)
{
    if (errorString)
        *errorString = reason;
    return false;
}

bool truthValue(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case nlohmann::json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case nlohmann::json::value_t::number_float:
        return value.get<double>() != 0.0;
    case nlohmann::json::value_t::string:
        return !value.get_ref<const std::string &>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        return !value.empty();
    default:
        return false;
    }
}

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the root part of an absolute path with "/" separators: "/", "C:/" or
// "//server/share/".
std::size_t rootLength(const std::string &path)
{
    if (path.compare(0, 2, "//") == 0) {
        std::size_t end = path.find('/', 2);
        if (end != std::string::npos)
            end = path.find('/', end + 1);
        return end == std::string::npos ? path.size() : end + 1;
    }
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && path[2] == '/')
        return 3;
    return !path.empty() && path[0] == '/' ? 1 : 0;
}

// Relative as the reader before this one took paths: on Windows a path with a drive ("C:x")
// or starting with "/" counts as absolute; a leading ':' is an ordinary name everywhere.
bool isRelative(const std::string &path)
{
#ifdef _WIN32
    return path.empty() || (path[0] != '/' && !(path.size() >= 2 && path[1] == ':'));
#else
    return path.empty() || path[0] != '/';
#endif
}

// True when a component of the path (with "/" separators) is "." or "..".
bool hasDotComponent(const std::string &path)
{
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::size_t length = end - at;
        if ((length == 1 || length == 2) && path.compare(at, length, std::string(length, '.')) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

std::string joined(const std::string &directory, const std::string &name)
{
    return !directory.empty() && directory.back() == '/' ? directory + name
                                                         : directory + '/' + name;
}

std::string withSlashes(std::string path)
{
#ifdef _WIN32
    for (char &c : path)
        if (c == '\\')
            c = '/';
#endif
    return path;
}

#ifdef _WIN32

std::wstring widen(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         int(text.size()), nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring wide(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), &wide[0],
                        size);
    return wide;
}

std::string narrow(const wchar_t *text, std::size_t length)
{
    if (length == 0)
        return std::string();
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string utf8(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(length), &utf8[0], size, nullptr, nullptr);
    return utf8;
}

// The form the system takes for an absolute path of any length: "\\?\C:\..." or
// "\\?\UNC\server\share\...".
std::wstring systemPath(const std::string &absolute)
{
    std::wstring wide = widen(absolute);
    for (wchar_t &c : wide)
        if (c == L'/')
            c = L'\\';
    if (wide.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + wide.substr(2);
    return L"\\\\?\\" + wide;
}

// The final path of an existing file or folder (links and junctions followed), or empty.
std::string canonicalPath(const std::string &absolute)
{
    const std::wstring wide = systemPath(absolute);
    if (wide.size() <= 4)
        return std::string();
    HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::string();
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, &final[0], DWORD(final.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= final.size()) {
        final.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, &final[0], DWORD(final.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(handle);
    if (length == 0 || length >= final.size())
        return std::string();
    final.resize(length);
    if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        final = L"\\\\" + final.substr(8);
    else if (final.compare(0, 4, L"\\\\?\\") == 0)
        final = final.substr(4);
    return withSlashes(narrow(final.data(), final.size()));
}

#else

std::string canonicalPath(const std::string &absolute)
{
    char buffer[PATH_MAX];
    return ::realpath(absolute.c_str(), buffer) ? std::string(buffer) : std::string();
}

#endif

// Reads a whole file; false with errno's reason when it cannot be opened or read.
bool readWholeFile(const std::string &path, std::string *contents, std::string *errorString)
{
#ifdef _WIN32
    std::FILE *raw =
        path.find('\0') == std::string::npos ? _wfopen(widen(path).c_str(), L"rb") : nullptr;
#else
    std::FILE *raw =
        path.find('\0') == std::string::npos ? std::fopen(path.c_str(), "rb") : nullptr;
#endif
    if (!raw) {
        const int error = errno ? errno : ENOENT;
        return fail(errorString, "cannot open job file " + path + ": " + std::strerror(error));
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(raw, &std::fclose);
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        contents->append(buffer, got);
    if (std::ferror(file.get())) {
        const int error = errno ? errno : EIO;
        return fail(errorString, "cannot read job file " + path + ": " + std::strerror(error));
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at text[at], or -1.
long escapedUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// A "\u" escape of a surrogate without its partner names no character. The job reader has
// always taken one as U+FFFD (the document it names then fails on its own, not the whole job),
// where nlohmann-json refuses the text; such escapes are rewritten before parsing.
std::string_view withoutLoneSurrogates(std::string_view json, std::string &storage)
{
    bool inString = false;
    std::size_t copiedUpTo = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\')
            continue;
        const long unit = escapedUnit(json, i);
        if (unit < 0) {
            ++i; // an escape of one character: skip it, it may be '\\' or '"'
            continue;
        }
        std::size_t length = 6;
        bool lone = false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = escapedUnit(json, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF)
                length = 12;
            else
                lone = true;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            lone = true;
        }
        if (lone) {
            storage.append(json.substr(copiedUpTo, i - copiedUpTo));
            storage += "\\ufffd";
            copiedUpTo = i + 6;
        }
        i += length - 1;
    }
    if (copiedUpTo == 0)
        return json;
    storage.append(json.substr(copiedUpTo));
    return storage;
}

} // namespace

std::string currentDirectory()
{
#ifdef _WIN32
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return std::string();
    std::wstring wide(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, &wide[0]);
    if (length == 0 || length >= size)
        return std::string();
    std::string path = withSlashes(narrow(wide.data(), length));
    if (path.compare(0, 8, "//?/UNC/") == 0)
        path = "//" + path.substr(8);
    else if (path.compare(0, 4, "//?/") == 0)
        path = path.substr(4);
    return path;
#else
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(&buffer[0], buffer.size()))
            return std::string(buffer.c_str());
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
#endif
}

std::string resolvePath(const std::string &path, const std::string &baseDir)
{
    std::string absolute = withSlashes(path);
    if (isRelative(absolute))
        absolute = joined(withSlashes(baseDir), absolute);

    // A path that exists and has no "." or ".." resolves as a whole, in one call: the same result
    // as the walk below (every prefix of it exists too), without resolving each prefix again
    // (a walk over a path of n components costs the system n(n+1)/2 lookups).
    if (absolute.find('\0') == std::string::npos && !hasDotComponent(absolute)) {
        const std::string canonical = canonicalPath(absolute);
        if (!canonical.empty())
            return canonical;
    }

    // Walk the components from the root. Each prefix that exists is replaced by its canonical
    // form, so a link is followed before a ".." after it is applied; a prefix that does not exist
    // is kept as text.
    const std::size_t rootSize = rootLength(absolute);
    std::string resolved = absolute.substr(0, rootSize);
    std::size_t at = rootSize;
    while (at <= absolute.size()) {
        std::size_t end = absolute.find('/', at);
        if (end == std::string::npos)
            end = absolute.size();
        const std::string component = absolute.substr(at, end - at);
        at = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // Drop the last component, never the root.
            const std::size_t ownRoot = rootLength(resolved);
            if (resolved.size() > ownRoot) {
                const std::size_t slash = resolved.rfind('/');
                resolved.resize(slash == std::string::npos || slash < ownRoot ? ownRoot : slash);
            }
            continue;
        }
        resolved = joined(resolved, component);
        // The system reads a path up to its first NUL: such a path would name another file.
        if (resolved.find('\0') != std::string::npos)
            continue;
        const std::string canonical = canonicalPath(resolved);
        if (!canonical.empty())
            resolved = canonical;
    }
    return resolved;
}

bool parseSlimmingJob(std::string_view json, WorkerJob *job, std::string *errorString)
{
    // nlohmann-json stops reading at a NUL byte; JSON text never holds one.
    if (json.find('\0') != std::string_view::npos)
        return fail(errorString, "job file is not valid JSON: it holds a NUL byte");
    std::string rewritten;
    json = withoutLoneSurrogates(json, rewritten);

    nlohmann::json document;
    try {
        const nlohmann::json::parser_callback_t limitNesting =
            [](int depth, nlohmann::json::parse_event_t event, nlohmann::json &) {
                if ((event == nlohmann::json::parse_event_t::object_start
                     || event == nlohmann::json::parse_event_t::array_start)
                    && std::size_t(depth) >= nestingLimit)
                    throw std::runtime_error("arrays and objects nested too deep");
                return true;
            };
        document = nlohmann::json::parse(json.begin(), json.end(), limitNesting);
    } catch (const std::exception &error) {
        return fail(errorString, std::string("job file is not valid JSON: ") + error.what());
    }
    if (!document.is_object())
        return fail(errorString, "job file does not hold a JSON object");

    const auto filesValue = document.find("files");
    const bool hasFiles = filesValue != document.end() && !filesValue->is_null();
    if (hasFiles && !filesValue->is_array())
        return fail(errorString, "job key \"files\" is not an array");

    const std::string workingDirectory = currentDirectory();
    std::vector<std::string> files;
    std::vector<std::string> listedFiles;
    if (hasFiles) {
        for (std::size_t i = 0; i < filesValue->size(); ++i) {
            const nlohmann::json &entry = (*filesValue)[i];
            if (!entry.is_string())
                return fail(errorString,
                            "job \"files\" entry " + std::to_string(i) + " is not a string");
            const std::string &listed = entry.get_ref<const std::string &>();
            files.push_back(resolvePath(listed, workingDirectory));
            listedFiles.push_back(listed);
        }
    }

    const auto deepValue = document.find("deep");
    job->deep = deepValue != document.end() && truthValue(*deepValue);
    const auto scanValue = document.find("scan");
    job->scan = scanValue != document.end() && truthValue(*scanValue);
    const auto keepDatesValue = document.find("keepDates");
    job->keepDates = keepDatesValue != document.end() && truthValue(*keepDatesValue);
    job->files = std::move(files);
    job->listedFiles = std::move(listedFiles);
    return true;
}

bool readSlimmingJob(const std::string &jobPath, WorkerJob *job, std::string *errorString)
{
    std::string contents;
    if (!readWholeFile(jobPath, &contents, errorString))
        return false;
    return parseSlimmingJob(contents, job, errorString);
}

} // namespace Protocol
