#pragma once

#include <cstddef>
#include <functional>

namespace slim {

// Runs work(i) for every i below count, up to `most` at a time: on the calling thread and on
// threads kept for the process's life, started the first time they are needed (fewer where the
// system refuses one; the calling thread then does the rest). Waits that overlap this way are what
// it is for: flushes, closes. The work must not throw.
void all_at_once(std::size_t count, std::size_t most, const std::function<void(std::size_t)>& work);

}  // namespace slim
