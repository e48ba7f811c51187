// A four-character code as the format stores it: signatures ("8BPS", "8BIM"), block keys
// ("luni", "lnk2"), entry types ("liFD"). Four bytes held and compared by value, so a code read
// from the file is checked against a literal without building a string.
#pragma once

#include <cstring>
#include <string>

namespace psd {

class fourcc {
public:
    constexpr fourcc() = default;
    // From a four-character literal: fourcc("8BIM"). Not explicit, so a code compares with a
    // literal directly (key == "luni").
    constexpr fourcc(const char (&text)[5]) : c_{text[0], text[1], text[2], text[3]} {}

    static fourcc from_bytes(const void* data) {
        fourcc f;
        std::memcpy(f.c_, data, 4);
        return f;
    }

    std::string str() const { return std::string(c_, 4); }
    const char* data() const { return c_; }

    friend constexpr bool operator==(const fourcc& a, const fourcc& b) {
        return a.c_[0] == b.c_[0] && a.c_[1] == b.c_[1] && a.c_[2] == b.c_[2] && a.c_[3] == b.c_[3];
    }
    friend constexpr bool operator!=(const fourcc& a, const fourcc& b) { return !(a == b); }
    friend bool operator<(const fourcc& a, const fourcc& b) { return std::memcmp(a.c_, b.c_, 4) < 0; }

private:
    char c_[4] = {0, 0, 0, 0};
};

}  // namespace psd
