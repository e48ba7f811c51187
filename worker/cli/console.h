// The command line's platform part: the console, Ctrl+C, the user's language and folder
// listings. console_posix.cpp and console_win.cpp; CMake builds the one for the target system.
#pragma once

#include "cli/texts.h"

#include <string>
#include <vector>

namespace cli::console {

enum class stream { out, err };

// Whether the stream is a terminal (a console window on Windows).
bool is_terminal(stream s);
// The terminal's width in columns; 80 when it cannot be told.
int terminal_width(stream s);
// Writes UTF-8 text: to a console as characters (WriteConsoleW on Windows, so that CJK shows
// whatever the code page), elsewhere as the UTF-8 bytes.
void write(stream s, const std::string& utf8);
// Reads up to size bytes of standard input as they come (no translation); 0 at its end.
std::size_t read_input(char* buffer, std::size_t size);

// From now on Ctrl+C (and on POSIX a termination request) only asks the run to stop: the
// current document is finished. A second Ctrl+C ends the program at once.
void catch_interrupts();
// True once Ctrl+C has been pressed.
bool interrupt_requested();

language system_language();

// What a path names, links followed.
enum class kind { missing, file, folder, other };
kind kind_of(const std::string& path);

struct entry {
    std::string name;
    bool folder = false;  // a folder (not through a link)
    bool link = false;    // a symbolic link, or on Windows any reparse point (junctions too)
    bool file = false;    // a plain file (not through a link): what kind_of calls a file
    bool hidden = false;  // a name starting with "." (POSIX); the hidden or system attribute (Windows)
};
// The entries of a folder, without "." and "..", in no particular order. False with the system's
// reason when the folder cannot be read.
bool list_folder(const std::string& path, std::vector<entry>& entries, std::string& error);

// The separator people expect in a path shown to them: "\" on Windows, "/" elsewhere.
std::string native_separators(const std::string& path);

}  // namespace cli::console
