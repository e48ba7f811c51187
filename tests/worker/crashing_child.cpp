// A stand-in for the worker processes of `Tamsley slim --jobs N`: called as they are
// (slim --json --jobs 1 [--deep] -- PATH...), it answers each document with an "unchanged"
// record and touches nothing, but crashes at the first document whose name holds "crash" and
// ends with exit code 7, without a word, at the first whose name holds "quit".
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int first = 1;
    while (first < argc && std::strcmp(argv[first], "--") != 0) ++first;
    for (int i = first + 1; i < argc; ++i) {
        const std::string path = argv[i];
        const std::string name = path.substr(path.find_last_of("/\\") + 1);
        if (name.find("crash") != std::string::npos) {
            std::fflush(stdout);
#ifdef SIGKILL
            std::raise(SIGKILL);
#endif
            std::abort();
        }
        if (name.find("quit") != std::string::npos) return 7;
        std::string escaped;
        for (const char c : path) {
            if (c == '\\' || c == '"') escaped += '\\';
            escaped += c;
        }
        std::printf("{\"path\":\"%s\",\"status\":\"unchanged\",\"bytesBefore\":64,\"bytesAfter\":64,"
                    "\"bytesSaved\":0,\"modifications\":0}\n",
                    escaped.c_str());
        std::fflush(stdout);
    }
    std::printf("{\"summary\":{}}\n");
    return 0;
}
