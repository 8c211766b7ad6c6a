// Trace log: one record per event on the DM port, appended to a file.
//
// Records look like "INFO: function: rx_data:123 Received 12 bytes" followed by an
// empty line; event and status records carry the message alone. Each call also
// prints the local time of day ("\nHH:MM:SS: ") to the console. The file is opened
// on the first record and kept open until the process ends. Records reach it through
// a buffer: every error record is flushed at once, the rest at the latest when the
// caller ends a piece of work with trace_log_flush (the worker after each request)
// and when the process exits normally. It is only ever a
// regular file reached without a symbolic link: when it cannot be opened so (a link,
// a folder, no rights), records are dropped for the rest of the run and one warning
// on standard error says why. Once the file holds 16 MiB it is renamed to PATH.1
// ("log.txt.1", replacing an older one) and a fresh file is started, so the log
// cannot fill the disk; when that rename cannot be done, one warning says so and the
// file stops at twice the limit. A write that fails (a full disk) gives one warning
// and ends logging for the run. Safe to call from any thread: each record reaches
// the file whole and in order.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

enum log_level : int {
    log_error = 0,
    log_info = 1,
    log_warning = 2,
    log_event = 3,
    log_status = 4,
};

// printf-style record. `function` and `line` name the logging statement.
void trace_log(int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Where the console time stamp goes.
enum class timestamp_echo { to_stdout, to_stderr, none };

// Settings for front ends. Both take effect for records written afterwards; the path
// only matters before the first record opens the file (or after trace_log_close).
void trace_log_set_path(const std::string& path);  // default "log.txt"; "" disables the file
void trace_log_set_echo(timestamp_echo echo);      // default to_stdout
// The size at which the file is rotated (checked before each record); 0 never rotates.
constexpr std::uint64_t trace_log_default_rotation = 16ull * 1024 * 1024;
void trace_log_set_rotation(std::uint64_t bytes);
// When on, each record also goes whole to standard error, after the local time of
// day with milliseconds ("12:34:56.789 INFO: function: rx_data:123 Received 12
// bytes"), whether or not a file is written. Default off.
void trace_log_set_record_echo(bool on);
std::string trace_log_path();
// False when records go nowhere (no file and no console echo): callers may then skip
// preparing them.
bool trace_log_wanted();
// Puts every record written so far on the disk.
void trace_log_flush();
// Flushes and closes the file; a later record opens it again (tests use this).
void trace_log_close();

// Appends `source` to the zero-terminated text in `destination` (capacity bytes,
// terminator included), keeping at least the terminator free. A destination without
// a terminator inside its capacity is left unchanged.
void bounded_append(char* destination, std::size_t capacity, const char* source);

}  // namespace lumo

// Names the calling function and this source line, as every record must.
#define LUMO_LOG(level, ...) ::lumo::trace_log((level), __func__, __LINE__, __VA_ARGS__)
