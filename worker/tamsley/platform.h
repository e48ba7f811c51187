// The worker's thin platform layer: its command line and its standard streams.
// platform_posix.cpp and platform_win.cpp; CMake builds the one for the target system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsley::platform {

// Sets the standard streams up before anything is written: a closed pipe or a file-size limit
// must not end the process (POSIX); standard output and error write bytes as they are, so that
// report lines are UTF-8 whatever the console's code page (Windows).
void prepare_process();

// The command-line arguments after the program name, as UTF-8. On Windows they are read from
// the wide command line: argv holds them in the ANSI code page, which loses every character
// outside it.
std::vector<std::string> arguments(int argc, char** argv);

// Writes all bytes to standard output at once, unbuffered. False when there is no standard
// output, or nobody reads it any more.
bool write_standard_output(const char* data, std::size_t size);

// The size of the file at path (UTF-8); none when it cannot be told.
std::optional<std::uint64_t> file_size(const std::string& path);

// Writes a diagnostic (UTF-8) to standard error.
void write_standard_error(const std::string& text);

}  // namespace tamsley::platform
