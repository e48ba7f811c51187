#include "slim/rewrite.h"

#include "factory/open_container.h"
#include "slim/bulk_sharing.h"

#include <utility>

namespace slim {

namespace {

// A run's view of a container: the same questions, with the output file told at which block to
// share the bulk before it is written.
class container_rewrite : public rewrite {
public:
    container_rewrite(std::unique_ptr<container::file> file, std::uint64_t size)
        : file_(std::move(file)), size_(size) {}

    clean_result clean(bool deep, const report_fn& report) override { return file_->clean(deep, report); }

    void write(output_file& out) override {
        out.share_extents(file_->share_block());
        file_->write(out);
        out.end_of_data();
    }

    void verify(const std::string& written) override { file_->verify(written); }

    bool shares_bulk() const override { return file_->share_block() > 0; }

    std::uint64_t size() const override { return size_; }

private:
    std::unique_ptr<container::file> file_;
    std::uint64_t size_;
};

}  // namespace

std::unique_ptr<rewrite> open_rewrite(const std::string& path, std::size_t name_max, file_layer& files) {
    // The size comes from the descriptor the document is read through: asked of the path, it
    // would be one more round trip on a share, and could be another file's.
    std::shared_ptr<const psd::source> file = psd::adopt_file_source(files.open_for_reading(path));
    const std::uint64_t size = file->size();
    std::unique_ptr<container::file> opened = factory::open_container(
        std::move(file), container::purpose::run, [&] { return sharing_block_for(path, size, name_max); });
    return std::make_unique<container_rewrite>(std::move(opened), size);
}

}  // namespace slim
