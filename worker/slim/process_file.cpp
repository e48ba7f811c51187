#include "slim/process_file.h"

#include "slim/clean_document.h"
#include "slim/failure.h"
#include "slim/signature.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <set>

namespace slim {

namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string random_part() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    static std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string out(8, ' ');
    for (char& c : out) c = alphabet[pick(generator)];
    return out;
}

// Runs last whenever the function is left after the temporary file may exist: the temporary file
// goes, and a document that exists only under its backup name gets its name back.
class replacement_guard {
public:
    replacement_guard(file_layer& files, std::string path, std::string backup)
        : files_(files), path_(std::move(path)), backup_(std::move(backup)) {}
    ~replacement_guard() {
        try {
            if (!temporary_.empty() && files_.exists(temporary_)) files_.remove(temporary_);
        } catch (...) {
        }
        try {
            if (files_.exists(backup_) && !files_.exists(path_)) files_.rename(backup_, path_);
        } catch (...) {
        }
    }
    void set_temporary(std::string temporary) { temporary_ = std::move(temporary); }

private:
    file_layer& files_;
    std::string path_;
    std::string backup_;
    std::string temporary_;
};

}  // namespace

std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporary_name_for(const std::string& path, const std::string& random) {
    const std::string name = file_name_of(path);
    const auto dot = name.find_last_of('.');
    std::string stem = name;
    std::string extension;
    if (dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    const std::string folder = folder_of(path);
    return (folder == "/" ? "" : folder) + "/." + stem + ".psdslim_" + random + extension;
}

std::string backup_name_for(const std::string& path) { return path + ".psdslim_backup"; }

bool is_temporary_name_for(const std::string& path, const std::string& name) {
    const std::string pattern = file_name_of(temporary_name_for(path, "________"));
    if (name.size() != pattern.size()) return false;
    const std::size_t random_at = pattern.find(".psdslim_") + 9;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i >= random_at && i < random_at + 8) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            if (!(std::islower(c) || std::isdigit(c) || c == '_')) return false;
        } else if (name[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

namespace {

// A run that was ended from outside between the two renames leaves the document only under its
// backup name, and may leave a temporary file behind. Both are put right before the next attempt.
void recover_interrupted_run(const std::string& path, const std::string& backup, file_layer& files,
                             const report_fn& report) {
    if (!files.exists(path) && files.exists(backup)) {
        files.rename(backup, path);
        log_line(report, "已从上次中断时的备份恢复：" + file_name_of(path));
    }
    const std::string folder = folder_of(path);
    for (const std::string& name : files.names_in(folder))
        if (is_temporary_name_for(path, name)) files.remove((folder == "/" ? "" : folder) + "/" + name);
}

}  // namespace

process_result process_file(const std::string& path, bool deep, int base_progress,
                            const report_fn& report, file_layer& files) {
    const std::string name = file_name_of(path);
    const std::string folder = folder_of(path);
    const std::string backup = backup_name_for(path);

    recover_interrupted_run(path, backup, files, report);
    // Held until the function is left, after the guard below has run.
    const std::unique_ptr<document_hold> hold = files.hold_document(path);
    const std::uint64_t size_before = files.size(path);
    progress(report, base_progress + 5, 100, "读取：" + name);
    std::unique_ptr<psd::document> document = psd::document::open_file(path);
    const document_signature signature_before = structure_signature(*document);

    progress(report, base_progress + 15, 100, "清理文档元数据：" + name);
    std::set<std::string> seen;
    const clean_result cleaned = clean_document(*document, deep, seen, 0, report);
    if (deep) progress(report, base_progress + 60, 100, "完成嵌入对象扫描：" + name);

    replacement_guard guard(files, path, backup);
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        const std::string candidate = temporary_name_for(path, random_part());
        if (files.exists(candidate) && attempt < 100) continue;
        files.create_new(candidate);
        temporary = candidate;
        break;
    }
    guard.set_temporary(temporary);

    progress(report, base_progress + 75, 100, "写入优化文件：" + name);
    {
        std::unique_ptr<output_file> out = files.open_output(temporary);
        document->save(*out);
        out->commit();
    }
    document.reset();

    progress(report, base_progress + 90, 100, "校验图层结构：" + name);
    if (structure_signature(*psd::document::open_file(temporary)) != signature_before)
        throw failure("VerifyError", "保存前后文档尺寸或图层结构不一致");

    files.copy_permissions(path, temporary);
    if (files.exists(backup)) files.remove(backup);
    files.rename(path, backup);
    try {
        files.rename(temporary, path);
    } catch (...) {
        const std::exception_ptr first = std::current_exception();
        files.rename(backup, path);  // a failure here propagates the restore's own error
        std::rethrow_exception(first);
    }
    files.sync_folder(folder);
    files.remove(backup);

    const std::uint64_t size_after = files.size(path);
    const std::int64_t saved = static_cast<std::int64_t>(size_before) - static_cast<std::int64_t>(size_after);
    log_line(report, "已完成：" + name + "；清理元数据 " + std::to_string(cleaned.removed) + " 项；嵌入对象 " +
                         std::to_string(cleaned.changed) + " 个；节省 " + std::to_string(saved) + " 字节");
    progress(report, base_progress + 100, 100, "完成：" + name);
    return {saved, cleaned.removed + cleaned.changed, true};
}

}  // namespace slim
