// What every lumo-efs command says besides its output: names made printable, lines
// and warnings on standard error, progress settings, and the words of a failed copy.
#pragma once

#include <filesystem>
#include <string>

#include "cli/cli_progress.h"
#include "cli/cli_session.h"
#include "cli/command_line.h"
#include "efs/failure_words.h"
#include "efs/file_copies.h"

namespace lumo::cli {

// A name as the terminal shows it, odd bytes escaped.
std::string shown(const std::string& name);
std::string shown(const std::filesystem::path& path);

// A line for the user on standard error, unless only errors are wanted (-q).
void say(const command_line& line, const std::string& text);
// "lumo-efs: warning: TEXT" on standard error.
void warn(const std::string& text);
// "lumo-efs: TEXT" on standard error: a failure the command reports and goes past.
void report(const std::string& text);

// The progress bar's settings: none with -q.
progress_display::settings progress_settings(const command_line& line);

// Says that the unfinished file a failed copy may have left on the phone is there.
void warn_left_behind(const copy_result& result);
// Says that a copy's data is written but the phone never confirmed its commit.
void warn_unconfirmed(const copy_result& result, const std::string& phone_path);

// What a copy was about, for its words.
copy_story story_of(const session& s, const std::string& phone_path, const std::filesystem::path& local,
                    bool upload, bool in_place);
// Why a copy failed, in the tool's words, with its exit status.
command_error copy_failure(const copy_result& result, const copy_story& story);

// The phone listed more than a listing takes in: "PATH: the phone listed more entries
// than lumo-efs takes in (...); the listing was cut short".
std::string cut_short_text(const std::string& path);

}  // namespace lumo::cli
