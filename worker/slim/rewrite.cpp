#include "slim/rewrite.h"

#include "factory/open_container.h"
#include "slim/bulk_sharing.h"

namespace slim {

namespace {

// A run's view of a container: the same questions, with the output file told at which block to
// share the bulk before it is written.
class container_rewrite : public rewrite {
public:
    explicit container_rewrite(std::unique_ptr<container::file> file) : file_(std::move(file)) {}

    clean_result clean(bool deep, const report_fn& report) override { return file_->clean(deep, report); }

    void write(output_file& out) override {
        out.share_extents(file_->share_block());
        file_->write(out);
    }

    void verify(const std::string& written) override { file_->verify(written); }

    bool shares_bulk() const override { return file_->share_block() > 0; }

private:
    std::unique_ptr<container::file> file_;
};

}  // namespace

std::unique_ptr<rewrite> open_rewrite(const std::string& path, std::uint64_t size, std::size_t name_max) {
    return std::make_unique<container_rewrite>(factory::open_container(
        path, container::purpose::run, [&] { return sharing_block_for(path, size, name_max); }));
}

}  // namespace slim
