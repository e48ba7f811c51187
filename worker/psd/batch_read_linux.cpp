#include "batch_read.h"

#include "file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace psd::batch_read {

namespace {

// One io_uring, used by one thread for one batch at a time: the requests of a batch are placed
// in its submission queue, handed to the system in one call that also waits for all of them, and
// their completions taken from its completion queue. Reads of pages in the cache end within that
// call; the others go to the system's own workers, side by side.
class ring {
public:
    static constexpr unsigned wanted_entries = 128;

    ring() {
        io_uring_params p;
        std::memset(&p, 0, sizeof p);
        const long fd = ::syscall(__NR_io_uring_setup, wanted_entries, &p);
        if (fd < 0) return;
        fd_ = int(fd);
        entries_ = p.sq_entries;
        sq_size_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
        cq_size_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
        single_ = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
        if (single_) sq_size_ = cq_size_ = std::max(sq_size_, cq_size_);
        sq_ = map(sq_size_, IORING_OFF_SQ_RING);
        cq_ = single_ ? sq_ : map(cq_size_, IORING_OFF_CQ_RING);
        sqes_size_ = p.sq_entries * sizeof(io_uring_sqe);
        void* sqes = map(sqes_size_, IORING_OFF_SQES);
        if (!sq_ || !cq_ || !sqes) {
            if (sqes) ::munmap(sqes, sqes_size_);
            release();
            return;
        }
        sqes_ = static_cast<io_uring_sqe*>(sqes);
        sq_tail_ = field(sq_, p.sq_off.tail);
        sq_mask_ = *field(sq_, p.sq_off.ring_mask);
        sq_array_ = field(sq_, p.sq_off.array);
        cq_head_ = field(cq_, p.cq_off.head);
        cq_tail_ = field(cq_, p.cq_off.tail);
        cq_mask_ = *field(cq_, p.cq_off.ring_mask);
        cqes_ = reinterpret_cast<io_uring_cqe*>(static_cast<char*>(cq_) + p.cq_off.cqes);
    }
    ~ring() { release(); }
    ring(const ring&) = delete;
    ring& operator=(const ring&) = delete;

    bool usable() const { return sqes_ != nullptr; }
    unsigned entries() const { return entries_; }

    // Reads count requests (at most entries()); failed[i] is set for each one that did not read
    // in full. False when the ring itself failed (it is then closed, and no request is known to
    // have been read).
    bool read(int fd, const request* requests, unsigned count, std::vector<char>& failed) {
        // The system reads into memory of the ring's own, copied out once every read has ended:
        // should the ring fail while reads are under way, that memory is left to them, never the
        // caller's.
        std::size_t total = 0;
        for (unsigned k = 0; k < count; ++k) total += requests[k].size;
        std::unique_ptr<std::uint8_t[]> staging(new std::uint8_t[total > 0 ? total : 1]);
        const unsigned tail = *sq_tail_;
        std::size_t at = 0;
        for (unsigned k = 0; k < count; ++k) {
            const unsigned slot = (tail + k) & sq_mask_;
            io_uring_sqe& e = sqes_[slot];
            std::memset(&e, 0, sizeof e);
            e.opcode = IORING_OP_READ;
            e.fd = fd;
            e.off = requests[k].offset;
            e.addr = reinterpret_cast<std::uint64_t>(staging.get() + at);
            e.len = unsigned(requests[k].size);
            e.user_data = k;
            sq_array_[slot] = slot;
            at += requests[k].size;
        }
        __atomic_store_n(sq_tail_, tail + count, __ATOMIC_RELEASE);
        unsigned submitted = 0;
        unsigned completed = 0;
        int failures = 0;
        while (completed < count) {
            const unsigned to_submit = count - submitted;
            const long got = ::syscall(__NR_io_uring_enter, fd_, to_submit, count - completed, IORING_ENTER_GETEVENTS,
                                       nullptr, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                // Transient (no memory for the moment): tried again a few times while reads are
                // under way; else the ring is given up.
                if ((errno == EAGAIN || errno == EBUSY) && submitted > completed && ++failures < 1000) continue;
                if (submitted > completed) staging.release();  // still the reads' to write into
                release();
                return false;
            }
            submitted += unsigned(got);
            unsigned head = *cq_head_;
            const unsigned end = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
            for (; head != end; ++head) {
                const io_uring_cqe& c = cqes_[head & cq_mask_];
                const std::uint64_t k = c.user_data;
                if (k < count && (c.res < 0 || std::size_t(c.res) != requests[k].size)) failed[std::size_t(k)] = 1;
                ++completed;
            }
            __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
            if (got == 0 && to_submit > 0 && submitted == completed) {
                // The system took none of what was left, and nothing is under way.
                release();
                return false;
            }
        }
        at = 0;
        for (unsigned k = 0; k < count; ++k) {
            if (!failed[k]) std::memcpy(requests[k].dst, staging.get() + at, requests[k].size);
            at += requests[k].size;
        }
        return true;
    }

private:
    void* map(std::size_t size, std::uint64_t offset) {
        void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, off_t(offset));
        return at == MAP_FAILED ? nullptr : at;
    }
    static unsigned* field(void* base, std::uint32_t offset) {
        return reinterpret_cast<unsigned*>(static_cast<char*>(base) + offset);
    }
    void release() {
        if (sqes_) ::munmap(sqes_, sqes_size_);
        sqes_ = nullptr;
        if (cq_ && cq_ != sq_) ::munmap(cq_, cq_size_);
        if (sq_) ::munmap(sq_, sq_size_);
        sq_ = cq_ = nullptr;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    unsigned entries_ = 0;
    bool single_ = false;
    std::size_t sq_size_ = 0, cq_size_ = 0, sqes_size_ = 0;
    void* sq_ = nullptr;
    void* cq_ = nullptr;
    io_uring_sqe* sqes_ = nullptr;
    io_uring_cqe* cqes_ = nullptr;
    unsigned* sq_tail_ = nullptr;
    unsigned* sq_array_ = nullptr;
    unsigned* cq_head_ = nullptr;
    unsigned* cq_tail_ = nullptr;
    unsigned sq_mask_ = 0;
    unsigned cq_mask_ = 0;
};

}  // namespace

void read_all(int fd, const request* requests, std::size_t count) {
    // A small batch is not worth a ring: a few reads cost less than setting one up.
    constexpr std::size_t smallest_batch = 8;
    // One ring per thread, set up on first use; a process made by fork sets up its own.
    static thread_local std::unique_ptr<ring> own;
    static thread_local pid_t owner = 0;
    std::size_t done = 0;
    if (count >= smallest_batch) {
        const pid_t self = ::getpid();
        if (!own || owner != self) {
            if (own && owner != self) (void)own.release();  // the parent's, left to it
            own = std::make_unique<ring>();
            owner = self;
        }
        std::vector<char> failed(std::min<std::size_t>(count, own->entries()), 0);
        while (done < count && own->usable()) {
            const unsigned n = unsigned(std::min<std::size_t>(count - done, own->entries()));
            std::fill(failed.begin(), failed.end(), 0);
            if (!own->read(fd, requests + done, n, failed)) break;
            // What did not read in full (an error, the file's end, a read cut short) is read
            // again the ordinary way, which finishes it or throws for it.
            for (unsigned k = 0; k < n; ++k)
                if (failed[k]) file_io::read_at(fd, requests[done + k].offset, requests[done + k].dst, requests[done + k].size);
            done += n;
        }
    }
    for (; done < count; ++done) file_io::read_at(fd, requests[done].offset, requests[done].dst, requests[done].size);
}

}  // namespace psd::batch_read
