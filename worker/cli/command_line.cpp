/*
 * Turns the argument list into one options value in a single left-to-right pass. The first
 * argument picks the command: --job, --help and --version are settled on the spot, while slim and
 * scan go on to a loop over their options and paths. Failures leave through usage_error, which
 * builds a fresh options value, so nothing parsed before the mistake reaches the caller.
 */
#include "cli/command_line.h"

namespace cli {

namespace {

options usage_error(std::string message) {
    options o;
    o.what = command::usage_error;
    o.error = std::move(message);
    return o;
}

// A whole decimal number from 1 to max_jobs, or 0.
int jobs_value(const std::string& text) {
    // At most three digits keep value within 999, so the sum cannot overflow. Leading zeros pass:
    // "007" gives 7, while "100" gets through the loop and fails the range check.
    if (text.empty() || text.size() > 3) return 0;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= max_jobs ? value : 0;
}

}  // namespace

options parse_command_line(const std::vector<std::string>& arguments, language lang) {
    options o;
    if (arguments.empty()) return usage_error(std::string());
    const std::string& first = arguments[0];

    if (first == "--job") {
        if (arguments.size() != 2) return usage_error(tr(lang, text::job_with_others));
        o.what = command::job;
        o.job_file = arguments[1];
        return o;
    }
    if (first == "--help" || first == "-h") {
        if (arguments.size() != 1) return usage_error(tr(lang, text::unknown_option, {arguments[1]}));
        o.what = command::help;
        return o;
    }
    if (first == "--version") {
        if (arguments.size() != 1) return usage_error(tr(lang, text::unknown_option, {arguments[1]}));
        o.what = command::version;
        return o;
    }
    if (first != "slim" && first != "scan") return usage_error(tr(lang, text::unknown_command, {first}));

    o.what = first == "slim" ? command::slim : command::scan;
    bool options_end = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // A lone "-" and an empty argument count as paths, as does whatever follows "--".
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            o.paths.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--help" || a == "-h") {
            o.what = command::help;
            return o;
        } else if (a == "--deep") {
            o.deep = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (o.what == command::slim && a == "--keep-dates") {
            o.keep_dates = true;
        } else if (o.what == command::slim && a == "--paths-from-stdin") {
            o.paths_from_stdin = true;
        } else if (o.what == command::slim && (a == "--jobs" || a == "-j" || a.rfind("--jobs=", 0) == 0)) {
            std::string value;
            if (a.rfind("--jobs=", 0) == 0) {
                value = a.substr(7);
            } else if (i + 1 < arguments.size()) {
                // The next argument is consumed whatever it looks like: "-j --json" takes "--json"
                // as the number and ends in bad_jobs.
                value = arguments[++i];
            } else {
                return usage_error(tr(lang, text::missing_value, {a}));
            }
            o.jobs = jobs_value(value);
            // 0 is the default that stands for an automatic count, so an explicit "--jobs 0" is
            // refused rather than mixed up with it.
            if (o.jobs == 0) return usage_error(tr(lang, text::bad_jobs, {value}));
        } else {
            return usage_error(tr(lang, text::unknown_option, {a}));
        }
    }
    // Has to come before the no_path check, because here an empty path list is the valid case.
    if (o.paths_from_stdin) {
        if (!o.paths.empty()) return usage_error(tr(lang, text::unknown_option, {"--paths-from-stdin"}));
        return o;
    }
    if (o.paths.empty()) return usage_error(tr(lang, text::no_path));
    return o;
}

}  // namespace cli
