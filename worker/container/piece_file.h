// The part every container edited as pieces shares (PNG, JPEG, TIFF): the file is read through a
// source (its headers and packets only), the edit gives the new file as pieces, write() streams
// them and verify() reads the written file through a source as well.
#pragma once

#include "container/container.h"
#include "container/image_edit.h"
#include "psd/source.h"

#include <memory>
#include <string>

namespace container {

class piece_file : public file {
public:
    // Reads the file through original; for a run, then asks share_block once.
    piece_file(std::shared_ptr<const psd::source> original, purpose why, const share_block_fn& share_block);

    slim::clean_result clean(bool deep, const slim::report_fn& report) override;
    void write(psd::sink& out) override;
    void verify(const std::string& written) override;
    std::uint64_t share_block() const override { return edit_.share_block; }
    findings scan(bool deep) override;

protected:
    // The container's edit of original, as pieces (see image_edit); block as for share_block.
    virtual formats::image_edit edit(const psd::source& original, bool deep, const slim::report_fn& report,
                                     std::uint64_t block) = 0;
    // Throws slim::failure (verify) unless written is what edit meant.
    virtual void check(const psd::source& original, const formats::image_edit& edit, const psd::source& written) = 0;
    // Reads what edit() left unread of original (a container whose new file is known before the
    // whole original is read, see png/): called before the check, which a run makes while the new
    // file is flushed, and by a scan right after its edit. Throws what edit() would have thrown
    // for it. Nothing by default.
    virtual void read_rest(const psd::source& original) { (void)original; }

    std::uint64_t block_ = 0;  // what share_block gave, for a run

private:
    std::shared_ptr<const psd::source> original_;
    formats::image_edit edit_;
};

}  // namespace container
