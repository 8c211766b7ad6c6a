/*
 * Puts the tool's messages on standard error and turns the outcome of a copy into text and an exit
 * status. Names go through shown() before they enter a message, since say(), warn() and report()
 * print their text as it comes. A command builds a copy_story with story_of() and hands it to
 * copy_failure() with the result.
 */
#include "cli/command_words.h"

#include <cerrno>
#include <cstdio>

#include "cli/interrupt.h"
#include "cli/terminal_text.h"

namespace lumo::cli {

std::string shown(const std::string& name) { return printable(name); }
std::string shown(const std::filesystem::path& path) { return printable(path.string()); }

void say(const command_line& line, const std::string& text) {
    // Only say() obeys -q; warnings and reports still appear.
    if (!line.quiet) std::fprintf(stderr, "%s\n", text.c_str());
}

void warn(const std::string& text) { std::fprintf(stderr, "lumo-efs: warning: %s\n", text.c_str()); }

void report(const std::string& text) { std::fprintf(stderr, "lumo-efs: %s\n", text.c_str()); }

progress_display::settings progress_settings(const command_line& line) {
    progress_display::settings how = progress_display::standard_error();
    // Quiet can only switch the display off; otherwise the settings of standard_error() stand.
    if (line.quiet) how.terminal = false;
    return how;
}

void warn_left_behind(const copy_result& result) {
    if (!result.left_behind.empty() && !result.destination_removed)
        warn("the unfinished file " + shown(result.left_behind) + " may be left on the phone");
}

void warn_unconfirmed(const copy_result& result, const std::string& phone_path) {
    if (result.sync_unconfirmed)
        warn("the phone has not confirmed that it committed " + shown(phone_path) + " to flash; the file is kept");
}

copy_story story_of(const session& s, const std::string& phone_path, const std::filesystem::path& local, bool upload,
                    bool in_place) {
    // The story carries shown() along as a function, so describe() can escape names without
    // depending on the cli code.
    return {phone_path, local.string(), upload, in_place, s.port(), [](const std::string& name) { return shown(name); }};
}

// Returns the error for the caller to throw. Interruptions are sorted out first, so they don't end
// as exit_failed or exit_no_phone.
command_error copy_failure(const copy_result& result, const copy_story& story) {
    const failure_words words = describe(result, story);
    if (words.cancelled) return interruption(words.text);
    // Ctrl-C while a local file would not open (a pipe without a reader) cuts the wait
    // short: that is the interruption, not a failure of the file.
    if (interrupting_signal() && result.outcome.why == efs_mgr::failure::local_error &&
        result.outcome.local_errno == EINTR)
        return interruption("copy of " + story.show(story.phone_path) + (story.upload ? " from " : " to ") +
                            story.show(story.local_path) + " stopped");
    return command_error(words.no_phone ? exit_no_phone : exit_failed, words.text);
}

std::string cut_short_text(const std::string& path) {
    return shown(path) + ": the phone listed more entries than lumo-efs takes in (" +
           std::to_string(efs_mgr::max_directory_entries) + " in one directory, " +
           std::to_string(efs_mgr::max_walk_entries) + " in all); the listing was cut short";
}

}  // namespace lumo::cli
