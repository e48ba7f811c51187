// A stand-in for the worker processes of `Tamsley slim --jobs N`: called as they are
// (slim --json --paths-from-stdin [--deep]), it reads the documents from standard input, each
// ended by a NUL byte, and answers each with an "unchanged" record, touching nothing; but it
// crashes at the first document whose name holds "crash", ends with exit code 7, without a
// word, at the first whose name holds "quit", and at the first whose name holds "stop" ends as a
// worker process does that Ctrl+C reached before it began a document (exit code 130).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string path;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\0') {
            path += static_cast<char>(c);
            continue;
        }
        if (path.empty()) continue;  // the end of a group of documents
        const std::string name = path.substr(path.find_last_of("/\\") + 1);
        if (name.find("crash") != std::string::npos) {
            std::fflush(stdout);
#ifdef SIGKILL
            std::raise(SIGKILL);
#endif
            std::abort();
        }
        if (name.find("quit") != std::string::npos) return 7;
        if (name.find("stop") != std::string::npos) return 130;
        std::string escaped;
        for (const char ch : path) {
            if (ch == '\\' || ch == '"') escaped += '\\';
            escaped += ch;
        }
        std::printf("{\"path\":\"%s\",\"status\":\"unchanged\",\"bytesBefore\":64,\"bytesAfter\":64,"
                    "\"bytesSaved\":0,\"modifications\":0}\n",
                    escaped.c_str());
        std::fflush(stdout);
        path.clear();
    }
    return 0;
}
