// A child process of the command line that is given its work on standard input and answers on
// standard output, both pipes: the worker started again to slim documents one after another.
// child_process_posix.cpp and child_process_win.cpp; CMake builds the one for the target system.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace cli {

class child_process {
public:
    child_process();
    ~child_process();  // closes the pipes; a child still running is left to end on its own
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Starts program with the arguments (UTF-8), its standard input and output pipes to us, its
    // standard error the null device. On POSIX the child gets a process group of its own, so
    // that Ctrl+C at the terminal reaches the parent only, which passes it on (request_stop);
    // on Windows the child shares the console and gets Ctrl+C from it directly. False with the
    // system's reason when the child cannot be started.
    bool start(const std::string& program, const std::vector<std::string>& arguments, std::string& error);

    // Reads up to size bytes of the child's standard output; 0 once it has ended.
    std::size_t read(char* buffer, std::size_t size);

    // Writes all of data to the child's standard input. False when the child no longer reads it
    // (it has ended): never a signal that ends us.
    bool write(const std::string& data);
    // Closes the child's standard input: it reads the end of its input.
    void close_input();

    struct ending {
        bool exited = false;  // exited with a code of its own (a crash on Windows exits too)
        int code = 0;         // the exit code, or the number of the signal that ended it
    };
    // Waits for the child to end.
    ending wait();

    // Asks the child to stop after its current document, as Ctrl+C would (POSIX: SIGINT). Does
    // nothing on Windows, where the console's Ctrl+C reaches every process attached to it.
    void request_stop();

private:
    struct handles;
    std::unique_ptr<handles> h_;
};

// The path of the running program, for starting it again; empty when it cannot be told.
std::string own_program_path();

}  // namespace cli
