/*
 * Turns a recorded operation log into the file trees a power cut could leave. read_record parses
 * the log; the model's constructor then works out, once, from which cut each operation is durable.
 * state_after compares those values with a cut, decides which operations are kept and hands that
 * choice to replay, which builds nodes by id and flattens them into paths. A cut of n means that
 * operations 0 to n-1 took place. The `covers` numbers of the log count lines the same way, so
 * each log line must become exactly one operation.
 */
#include "power_cut_model.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace power_cut {

namespace {

// Undoes the percent-encoding of names: "a%20b" becomes "a b". A lone "%" stands for the empty
// name, because an empty field would be skipped by >> and shift the fields after it. A '%' without
// two characters after it is copied as it is.
std::string decoded(const std::string& text) {
    if (text == "%") return {};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Two hex digits make one byte, so "4a4b" becomes "JK"; "-" stands for an empty value, for the
// same reason as "%" in names.
std::string unhex(const std::string& text) {
    if (text == "-") return {};
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// These three groups decide which flushes the constructor looks at for an operation. A new kind
// that changes the disk must join one of them, or it falls into the last branch there and counts
// as durable from the start.
bool is_data(char kind) { return kind == 'W' || kind == 'T'; }
bool is_metadata(char kind) { return kind == 'A' || kind == 'O' || kind == 'X' || kind == 'Y' || kind == 'I'; }
bool is_entry(char kind) { return kind == 'C' || kind == 'M' || kind == 'R' || kind == 'U'; }

// Nodes are kept by id and entries only point to them, so contents outlive a lost entry, and after
// a partial replay one node may have two names or none.
struct node_state {
    bool folder = false;
    file_state file;
    std::map<std::string, std::uint64_t> entries;
};

}  // namespace

record read_record(const std::string& log_path) {
    record out;
    std::ifstream log(log_path);
    if (!log) throw std::runtime_error("cannot read " + log_path);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream in(line);
        operation op;
        in >> op.kind;
        std::string name, name_to, value;
        switch (op.kind) {
            case 'C':
            case 'M':
                in >> op.folder >> name >> op.node >> op.mode >> op.uid >> op.gid;
                op.name = decoded(name);
                break;
            case 'W': in >> op.node >> op.offset >> op.length >> op.data_at; break;
            case 'T': in >> op.node >> op.size; break;
            case 'R':
                in >> op.folder >> name >> op.folder_to >> name_to >> op.node;
                op.name = decoded(name);
                op.name_to = decoded(name_to);
                break;
            case 'U':
                in >> op.folder >> name >> op.node;
                op.name = decoded(name);
                break;
            case 'A': in >> op.node >> op.mode; break;
            case 'O': in >> op.node >> op.uid >> op.gid; break;
            case 'X':
                in >> op.node >> name >> value;
                op.name = decoded(name);
                op.value = unhex(value);
                break;
            case 'Y':
                in >> op.node >> name;
                op.name = decoded(name);
                break;
            case 'I': in >> op.node >> op.mtime_ns; break;
            case 'S': {
                int datasync = 0;
                in >> datasync >> op.node >> op.covers;
                op.datasync = datasync != 0;
                break;
            }
            case 'D': in >> op.folder >> op.covers; break;
            case 'F': in >> op.covers; break;
            default: throw std::runtime_error("unknown log line: " + line);
        }
        // A missing or non-numeric field leaves the stream failed; further text after the last
        // expected field is not looked at.
        if (!in) throw std::runtime_error("bad log line: " + line);
        out.operations.push_back(std::move(op));
    }
    // All written bytes stay in one block; a 'W' operation finds its own through data_at and
    // length.
    std::ifstream data(log_path + ".data", std::ios::binary);
    out.data.assign(std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>());
    return out;
}

// Sets and maps iterate in sorted order, so the text does not depend on the order of operations.
// Compare keys only within one run of the program: std::hash promises no stable values between
// runs.
std::string disk_state::key() const {
    std::ostringstream out;
    for (const std::string& folder : folders) out << "d " << folder << '\n';
    for (const auto& [path, file] : files) {
        out << "f " << path << ' ' << file.bytes.size() << ' '
            << std::hash<std::string>{}(std::string(file.bytes.begin(), file.bytes.end())) << ' ' << file.mode << ' '
            << file.uid << ' ' << file.gid << ' ' << file.mtime_ns;
        for (const auto& [name, value] : file.attributes) out << ' ' << name << '=' << std::hash<std::string>{}(value);
        out << '\n';
    }
    return out.str();
}

model::model(record recorded, std::size_t settled) : record_(std::move(recorded)), settled_(settled) {
    // Bound to the member, since the parameter has already been moved from.
    const auto& ops = record_.operations;
    // Larger than any real cut, so the test `durable_from_[i] <= cut` fails for it.
    const std::size_t never = std::numeric_limits<std::size_t>::max();
    // The flushes of each file and folder, in order.
    std::map<std::uint64_t, std::vector<std::size_t>> file_flushes, folder_flushes;
    std::vector<std::size_t> system_flushes;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind == 'S') file_flushes[ops[i].node].push_back(i);
        if (ops[i].kind == 'D') folder_flushes[ops[i].folder].push_back(i);
        if (ops[i].kind == 'F') system_flushes.push_back(i);
    }
    // The first flush that covers operation i (and is of the right kind), as a cut: one past it.
    const auto first_flush = [&](const std::vector<std::size_t>& flushes, std::size_t i, bool full) {
        for (const std::size_t j : flushes) {
            // Operations logged while a flush was still running are not covered by it. With a
            // flush at position 7 that covers 5, operation 4 is durable from cut 8, while
            // operations 5 and 6 need a later flush.
            if (j <= i || ops[j].covers <= i) continue;
            if (full && ops[j].datasync) continue;
            return j + 1;
        }
        return never;
    };
    durable_from_.assign(ops.size(), never);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const operation& op = ops[i];
        if (i < settled_) {
            durable_from_[i] = 0;
        } else if (is_data(op.kind)) {
            durable_from_[i] = first_flush(file_flushes[op.node], i, false);
        } else if (is_metadata(op.kind)) {
            durable_from_[i] = first_flush(file_flushes[op.node], i, true);
        } else if (is_entry(op.kind)) {
            std::size_t at = first_flush(folder_flushes[op.folder], i, false);
            // Both folders must be flushed, so the later of the two cuts counts; if either flush
            // is missing, the maximum stays at `never`.
            if (op.kind == 'R' && op.folder_to != op.folder)
                at = std::max(at, first_flush(folder_flushes[op.folder_to], i, false));
            durable_from_[i] = at;
        } else {
            durable_from_[i] = 0;  // flushes themselves leave nothing to lose
        }
        // A flush of the whole file system makes everything it covers durable, of every kind.
        if (i >= settled_ && durable_from_[i] != 0)
            durable_from_[i] = std::min(durable_from_[i], first_flush(system_flushes, i, false));
    }
}

namespace {

// Applies the surviving operations in log order. Because earlier ones may be missing, no step may
// rely on the state the running system had at that point.
disk_state replay(const record& recorded, std::size_t cut, const std::function<bool(std::size_t)>& survives) {
    std::map<std::uint64_t, node_state> nodes;
    // The root has id 1 in powercut_fs and no creation line in the log.
    nodes[1].folder = true;
    const auto& ops = recorded.operations;
    for (std::size_t i = 0; i < cut && i < ops.size(); ++i) {
        const operation& op = ops[i];
        // A file exists, with what it was made with, from its creation on, whether or not its
        // entry survives: a later entry (a rename) may still lead to it.
        if (op.kind == 'C' || op.kind == 'M') {
            node_state& made = nodes[op.node];
            made.folder = op.kind == 'M';
            made.file.mode = op.mode;
            made.file.uid = op.uid;
            made.file.gid = op.gid;
            made.file.mtime_ns = file_state::written_ns;
        }
        if (!survives(i)) continue;
        switch (op.kind) {
            case 'C':
            case 'M': nodes[op.folder].entries[op.name] = op.node; break;
            case 'W': {
                auto& bytes = nodes[op.node].file.bytes;
                // If an earlier write was lost, the gap is filled with zeros: 4 bytes at offset 10
                // of an empty file give 14 bytes, the first ten of them zero.
                if (bytes.size() < op.offset + op.length) bytes.resize(op.offset + op.length);
                std::copy(recorded.data.begin() + std::ptrdiff_t(op.data_at),
                          recorded.data.begin() + std::ptrdiff_t(op.data_at + op.length),
                          bytes.begin() + std::ptrdiff_t(op.offset));
                nodes[op.node].file.mtime_ns = file_state::written_ns;
                break;
            }
            case 'T':
                nodes[op.node].file.bytes.resize(op.size);
                nodes[op.node].file.mtime_ns = file_state::written_ns;
                break;
            case 'R': {
                auto& from = nodes[op.folder].entries;
                const auto it = from.find(op.name);
                // The old name goes only while it still leads to this node. If a rename from a to
                // b is lost and the next one, from b to c, survives, b is not found, a stays and c
                // is added.
                if (it != from.end() && it->second == op.node) from.erase(it);
                nodes[op.folder_to].entries[op.name_to] = op.node;
                break;
            }
            case 'U': {
                auto& in = nodes[op.folder].entries;
                const auto it = in.find(op.name);
                // The name may by now be absent or belong to another node whose entry survived;
                // that one must stay.
                if (it != in.end() && it->second == op.node) in.erase(it);
                break;
            }
            case 'A': nodes[op.node].file.mode = op.mode; break;
            case 'O':
                nodes[op.node].file.uid = op.uid;
                nodes[op.node].file.gid = op.gid;
                break;
            case 'X': nodes[op.node].file.attributes[op.name] = op.value; break;
            case 'Y': nodes[op.node].file.attributes.erase(op.name); break;
            case 'I': nodes[op.node].file.mtime_ns = op.mtime_ns; break;
            default: break;
        }
    }
    disk_state out;
    std::function<void(std::uint64_t, const std::string&, int)> walk = [&](std::uint64_t id, const std::string& prefix,
                                                                         int depth) {
        // Renames that survive only in part can link folders in a circle, and this limit ends the
        // walk. A folder below the limit is still listed, but not entered.
        if (depth > 64) return;
        for (const auto& [name, child] : nodes[id].entries) {
            const std::string path = prefix.empty() ? name : prefix + "/" + name;
            if (nodes[child].folder) {
                out.folders.insert(path);
                walk(child, path, depth + 1);
            } else {
                // A node that no entry leads to is never reached here, so its contents are missing
                // from the result.
                out.files[path] = nodes[child].file;
            }
        }
    };
    walk(1, "", 0);
    return out;
}

}  // namespace

// `cut` must not exceed size(), as durable_from_ holds one value per operation. The same cut and
// seed give the same state again, so a failing case can be repeated.
disk_state model::state_after(std::size_t cut, std::uint64_t seed) const {
    std::mt19937_64 random(seed * 1000003u + cut);
    std::vector<bool> kept(cut, false);
    for (std::size_t i = 0; i < cut; ++i) {
        const bool durable = durable_from_[i] <= cut;
        // A random bit is drawn only for operations that are not durable. One durable from cut 8
        // is kept at cut 8, while at cut 7 it is lost with seed 0 and left to chance with any
        // other seed.
        kept[i] = durable || (seed != 0 && (random() & 1));
    }
    return replay(record_, cut, [&](std::size_t i) { return bool(kept[i]); });
}

// Ignores durability altogether, so flushes make no difference to this result.
disk_state model::state_without_cut() const {
    return replay(record_, record_.operations.size(), [](std::size_t) { return true; });
}

}  // namespace power_cut
