// Report lines on their way out: written at once, or held and written together with the lines
// that follow them, in one write.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace tamsley {

// Every write of a report line wakes the window's reader and costs it a turn of its event loop,
// so lines that come in a burst (the records of a document given out after its replacement, its
// result) go out in one write. A line is held only when its writer says it may be (put), and
// never for long: the held lines go out with the first line that may not be held, at flush(), or
// with the first line put once the oldest of them has waited longest_hold. Lines keep their
// order.
class held_lines {
public:
    using write_fn = std::function<void(const char* data, std::size_t size)>;
    using clock_fn = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds longest_hold{50};

    // write gets the bytes of one or more whole lines; clock tells the time (steady_clock's by
    // default).
    explicit held_lines(write_fn write, clock_fn clock = {});
    ~held_lines();
    held_lines(const held_lines&) = delete;
    held_lines& operator=(const held_lines&) = delete;

    // One line, ended by its line feed.
    void put(const std::string& line, bool may_hold);
    // Writes the held lines, if any.
    void flush();
    // Where the lines go from now on; the held ones go to the old place first.
    void set_writer(write_fn write);

private:
    write_fn write_;
    clock_fn clock_;
    std::string held_;
    std::chrono::steady_clock::time_point held_since_{};
};

}  // namespace tamsley
