#include "cli/documents.h"

#include "cli/console.h"
#include "factory/open_container.h"
#include "protocol/jobreader.h"
#include "slim/process_file.h"

#include <algorithm>
#include <set>

namespace cli {

namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The form two paths are compared in: Windows file names ignore case.
std::string comparison_key(const std::string& resolved) {
#ifdef _WIN32
    return lower_ascii(resolved);
#else
    return resolved;
#endif
}

std::string last_component(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    const std::size_t slash = trimmed.find_last_of("/\\");
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string child_of(const std::string& folder, const std::string& name) {
    return !folder.empty() && (folder.back() == '/' || folder.back() == '\\') ? folder + name : folder + "/" + name;
}

bool ends_with_backup_suffix(const std::string& name) {
    const std::string& suffix = slim::backup_suffix;
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class collector {
public:
    explicit collector(intake& out) : out_(out), working_directory_(Protocol::currentDirectory()) {}

    void take(const std::string& path) {
        const std::string resolved = Protocol::resolvePath(path, working_directory_);
        switch (console::kind_of(resolved)) {
            case console::kind::missing:
                // A run cut off between its two renames leaves the document under its backup name
                // only: it is still the document, and slimming it puts it back first. Every backup
                // the program makes starts as a document does; a file under such a name that does
                // not is someone else's, and left alone.
                if (is_document_name(last_component(path)) &&
                    console::kind_of(resolved + slim::backup_suffix) == console::kind::file &&
                    factory::starts_as_container(resolved + slim::backup_suffix)) {
                    add(path, resolved);
                    return;
                }
                refuse(path, "NotFound", text::not_found);
                return;
            case console::kind::file:
                if (is_document_name(last_component(path)))
                    add(path, resolved);
                else
                    refuse(path, "NotADocument", text::not_a_document);
                return;
            case console::kind::folder: {
                const std::size_t before = found_;
                std::string error;
                if (!search(path, resolved, resolved, error))
                    out_.refused.push_back({path, "FolderUnreadable", text::folder_unreadable, error});
                else if (found_ == before)
                    refuse(path, "NoDocuments", text::no_documents);
                return;
            }
            case console::kind::other:
                refuse(path, "NotADocument", text::not_a_document);
                return;
        }
    }

private:
    void refuse(const std::string& path, const char* kind, text reason) {
        out_.refused.push_back({path, kind, reason, std::string()});
    }

    void add(const std::string& shown, const std::string& resolved) {
        ++found_;
        if (seen_.insert(comparison_key(resolved)).second) out_.documents.push_back({shown, resolved});
    }

    // Searches folder (shown as `shown`, resolved as `resolved`) inside the tree rooted at root.
    // A subfolder that cannot be read is passed over; only the top one fails the search.
    bool search(const std::string& shown, const std::string& resolved, const std::string& root, std::string& error) {
        std::vector<console::entry> entries;
        if (!console::list_folder(resolved, entries, error)) return false;
        // A document found only under its backup name (a run was cut off between its two renames)
        // is taken under its own name, where slimming it puts it back.
        std::set<std::string> names, only_backup;
        for (const console::entry& e : entries) names.insert(e.name);
        for (const console::entry& e : entries) {
            if (e.hidden || e.folder || e.link || !ends_with_backup_suffix(e.name)) continue;
            const std::string document = e.name.substr(0, e.name.size() - slim::backup_suffix.size());
            if (!is_document_name(document) || names.count(document) ||
                !factory::starts_as_container(child_of(resolved, e.name)))
                continue;
            only_backup.insert(document);
            console::entry stand_in = e;
            stand_in.name = document;
            entries.push_back(stand_in);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const console::entry& a, const console::entry& b) { return a.name < b.name; });
        for (const console::entry& e : entries) {
            if (e.hidden) continue;
            const std::string child_shown = child_of(shown, e.name);
            const std::string child_resolved = child_of(resolved, e.name);
            if (only_backup.count(e.name)) {
                add(child_shown, child_resolved);
                continue;
            }
            if (e.link) {
                if (!is_document_name(e.name)) continue;
                const std::string target = Protocol::resolvePath(child_resolved, working_directory_);
                if (console::kind_of(target) == console::kind::file && inside(target, root) &&
                    is_document_name(last_component(target)))
                    add(child_shown, target);
            } else if (e.folder) {
                std::string ignored;
                search(child_shown, child_resolved, root, ignored);
            } else if (is_document_name(e.name) && e.file) {
                add(child_shown, child_resolved);
            }
        }
        return true;
    }

    static bool inside(const std::string& path, const std::string& root) {
        const std::string key = comparison_key(path);
        std::string prefix = comparison_key(root);
        if (prefix.empty() || prefix.back() != '/') prefix += '/';
        return key.compare(0, prefix.size(), prefix) == 0;
    }

    intake& out_;
    std::string working_directory_;
    std::set<std::string> seen_;
    std::size_t found_ = 0;  // documents met, the ones already taken included
};

}  // namespace

bool is_document_name(const std::string& name) {
    const std::string lower = lower_ascii(name);
    if (lower.find(".psdslim_") != std::string::npos) return false;
    const auto ends_with = [&](const char* suffix) {
        const std::string s = suffix;
        return lower.size() > s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    return ends_with(".psd") || ends_with(".psb") || ends_with(".png") || ends_with(".jpg") || ends_with(".jpeg") ||
           ends_with(".tif") || ends_with(".tiff");
}

intake collect_documents(const std::vector<std::string>& paths) {
    intake out;
    collector c(out);
    for (const std::string& path : paths) c.take(path);
    return out;
}

}  // namespace cli
