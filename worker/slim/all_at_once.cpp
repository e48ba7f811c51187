#include "slim/all_at_once.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace slim {

void all_at_once(std::size_t count, std::size_t most, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto serve = [&] {
        for (std::size_t i; (i = next++) < count;) work(i);
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < std::min(most, count); ++t) {
        try {
            threads.emplace_back(serve);
        } catch (const std::system_error&) {
            break;  // fewer at once; this thread does the rest
        }
    }
    serve();
    for (std::thread& t : threads) t.join();
}

}  // namespace slim
