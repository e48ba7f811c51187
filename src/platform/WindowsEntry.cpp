// GUI-subsystem entry of the window program: Windows hands a GUI program its command line as
// one UTF-16 string. Split it the way the shell does and call qMain with UTF-8 arguments.
// (QCoreApplication itself rebuilds its Unicode argument list from the same command line,
// so paths outside the ANSI code page stay intact.)

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

int qMain(int argc, char **argv);

namespace {

std::string toUtf8(const wchar_t *text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string result(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(static_cast<size_t>(size - 1));
    return result;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int count = 0;
    wchar_t **wideArguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wideArguments)
        return -1;

    // The application object keeps pointers into argv for its whole life: these live until
    // the process ends.
    static std::vector<std::string> storage;
    static std::vector<char *> argv;
    storage.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        storage.push_back(toUtf8(wideArguments[i]));
    ::LocalFree(wideArguments);
    for (std::string &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    return qMain(count, argv.data());
}
