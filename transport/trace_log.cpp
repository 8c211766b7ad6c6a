#include "transport/trace_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {
namespace {

// The process-wide log file. Created on first use and never destroyed, so that
// records written during static destruction find a valid (closed) object.
struct trace_logger {
    std::mutex lock;
    std::string path = "log.txt";
    bool opened = false;
    bool open_failed = false;   // a failed open is not retried for every record
    // The file could not be renamed at its limit: it grows to twice the limit and no
    // further, and the rename is not tried (nor warned about) again.
    bool rotation_failed = false;
    bool shut_down = false;     // set at process exit: later records are dropped
    std::FILE* stream = nullptr;
    std::uint64_t file_size = 0;  // bytes in the file: its size at open plus what was written since
    std::uint64_t rotate_at = trace_log_default_rotation;
    timestamp_echo echo = timestamp_echo::to_stdout;
    bool record_echo = false;  // each record also on standard error
    // Whether a record can reach the file or the console; read without the lock so
    // that a disabled log costs nothing.
    std::atomic<bool> wanted{true};

    void update_wanted() {
        wanted = echo != timestamp_echo::none || record_echo || (!path.empty() && !shut_down && !open_failed);
    }

    void close_stream() {
        if (stream) std::fclose(stream);
        stream = nullptr;
        opened = false;
        open_failed = false;
        rotation_failed = false;
        update_wanted();
    }

    // No record reaches the file for the rest of the run (until trace_log_close).
    void stop_writing() {
        if (stream) std::fclose(stream);
        stream = nullptr;
        opened = false;
        open_failed = true;
        update_wanted();
    }
};

void close_at_exit();

trace_logger& logger() {
    static trace_logger* instance = [] {
        auto* created = new trace_logger;
        std::atexit(close_at_exit);
        return created;
    }();
    return *instance;
}

void close_at_exit() {
    trace_logger& log = logger();
    std::lock_guard<std::mutex> guard(log.lock);
    log.close_stream();
    log.shut_down = true;
    log.update_wanted();
}

const char* record_format(int level) {
    switch (level) {
        case log_error: return "ERROR: function: %s:%d %s\n";
        case log_info: return "INFO: function: %s:%d %s\n";
        case log_warning: return "WARNING: function: %s:%d %s\n";
        case log_event: return "EVENT: %s\n";
        case log_status: return "STATUS: %s\n";
        default: return nullptr;
    }
}

void echo_time_of_day(timestamp_echo echo) {
    if (echo == timestamp_echo::none) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::FILE* out = echo == timestamp_echo::to_stdout ? stdout : stderr;
    std::fprintf(out, "\n%02d:%02d:%02d: ", local.tm_hour, local.tm_min, local.tm_sec);
}

// Formats the record of one event: function and line only at the levels that name them.
int format_record(char* record, std::size_t capacity, int level, const char* form, const char* function, int line,
                  const char* message) {
    return (level == log_event || level == log_status) ? std::snprintf(record, capacity, form, message)
                                                       : std::snprintf(record, capacity, form, function, line, message);
}

// The record, whole, on standard error after the time of day with milliseconds.
void echo_record(int level, const char* form, const char* function, int line, const char* message) {
    char record[1024];
    if (format_record(record, sizeof record, level, form, function, line, message) < 0) return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::fprintf(stderr, "%02d:%02d:%02d.%03d %s", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<int>(millis), record);
}

// Opens the log for appending, but only as a regular file and never through a
// symbolic link: a log.txt planted as a link (or a device, or a pipe) must not make
// us append to whatever it points at. Null, with the reason in `why`, otherwise.
std::FILE* open_log_file(const std::string& path, std::string& why, std::uint64_t& size) {
    // O_NONBLOCK: a pipe without a reader must fail at once rather than hang us.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                    0666);
    if (fd < 0) {
        int error = errno;
        struct stat st {};
        why = error == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? "it is a symbolic link"
                                                                                        : std::strerror(error);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ::close(fd);
        return nullptr;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    ::fcntl(fd, F_SETFL, O_APPEND);  // back to blocking writes
    std::FILE* stream = ::fdopen(fd, "ab");
    if (!stream) {
        why = std::strerror(errno);
        ::close(fd);
    }
    return stream;
}

// Opens the log file if it is not open yet; false when records cannot reach it.
bool ensure_open(trace_logger& log) {
    if (log.opened) return true;
    if (log.open_failed) return false;
    std::string why;
    log.stream = open_log_file(log.path, why, log.file_size);
    if (!log.stream) {
        log.open_failed = true;
        log.update_wanted();
        std::fprintf(stderr, "%s: warning: the trace log %s is not written (%s); logging is off for this run\n",
                     program_invocation_short_name, log.path.c_str(), why.c_str());
        return false;
    }
    log.opened = true;
    return true;
}

// Once the file has reached its limit, it becomes PATH.1 (replacing the one before)
// and a fresh file is started, so that the log never takes more than about twice the
// limit. Another program writing the same log may have rotated it already: the rename
// then moves its fresh file, which is no loss worth more code. When the rename cannot
// be done (PATH.1 is a folder, or another user's file in a sticky folder), the file
// is kept and grows to twice the limit, where the log stops: one warning says so.
void rotate_if_full(trace_logger& log) {
    if (log.rotate_at == 0 || log.file_size < log.rotate_at || log.rotation_failed) return;
    const std::string older = log.path + ".1";
    if (std::rename(log.path.c_str(), older.c_str()) != 0) {
        log.rotation_failed = true;
        std::fprintf(stderr,
                     "%s: warning: the trace log %s could not be renamed to %s (%s); it is kept until it holds "
                     "%llu bytes, then logging stops for this run\n",
                     program_invocation_short_name, log.path.c_str(), older.c_str(), std::strerror(errno),
                     static_cast<unsigned long long>(2 * log.rotate_at));
        return;
    }
    std::fclose(log.stream);
    log.stream = nullptr;
    log.opened = false;
    ensure_open(log);
}

// True when the record of `size` bytes may still be added: a log that could not be
// rotated ends at twice the limit.
bool room_for(const trace_logger& log, std::size_t size) {
    return !log.rotation_failed || log.file_size + size <= 2 * log.rotate_at;
}

// After a write or a flush: a file that took the records is left alone; otherwise
// (a full disk, the file size limit) one warning says why and logging stops, so that
// the run does not repeat the same failure for every record.
void check_written(trace_logger& log, int error) {
    if (!log.stream || !std::ferror(log.stream)) return;
    std::fprintf(stderr, "%s: warning: the trace log %s could not be written (%s); logging is off for this run\n",
                 program_invocation_short_name, log.path.c_str(), std::strerror(error != 0 ? error : EIO));
    log.stop_writing();
}

}  // namespace

void trace_log(int level, const char* function, int line, const char* format, ...) {
    trace_logger& log = logger();
    if (!trace_log_wanted()) return;  // nothing would be written or echoed

    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::lock_guard<std::mutex> guard(log.lock);
    echo_time_of_day(log.echo);

    const char* form = record_format(level);
    if (form && log.record_echo) echo_record(level, form, function, line, message);
    if (!form || log.shut_down || log.path.empty()) return;

    if (!ensure_open(log)) return;
    rotate_if_full(log);
    if (!log.opened) return;

    char record[1024];
    int length = format_record(record, sizeof record, level, form, function, line, message);
    if (length < 0) return;
    std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof record - 1);
    if (!room_for(log, size + 1)) {
        log.stop_writing();
        return;
    }
    errno = 0;
    std::fwrite(record, 1, size, log.stream);
    std::fputc('\n', log.stream);
    log.file_size += size + 1;
    // What went wrong must be on the disk even if the program ends badly after it.
    if (level == log_error) std::fflush(log.stream);
    check_written(log, errno);
}

void trace_log_flush() {
    trace_logger& log = logger();
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.stream) return;
    errno = 0;
    std::fflush(log.stream);
    check_written(log, errno);
}

void trace_log_set_path(const std::string& path) {
    trace_logger& log = logger();
    std::lock_guard<std::mutex> guard(log.lock);
    log.path = path;
    log.open_failed = false;
    log.update_wanted();
}

void trace_log_set_rotation(std::uint64_t bytes) {
    trace_logger& log = logger();
    std::lock_guard<std::mutex> guard(log.lock);
    log.rotate_at = bytes;
}

void trace_log_set_echo(timestamp_echo echo) {
    trace_logger& log = logger();
    std::lock_guard<std::mutex> guard(log.lock);
    log.echo = echo;
    log.update_wanted();
}

void trace_log_set_record_echo(bool on) {
    trace_logger& log = logger();
    std::lock_guard<std::mutex> guard(log.lock);
    log.record_echo = on;
    log.update_wanted();
}

bool trace_log_wanted() { return logger().wanted.load(std::memory_order_relaxed); }

std::string trace_log_path() {
    trace_logger& log = logger();
    std::lock_guard<std::mutex> guard(log.lock);
    return log.path;
}

void trace_log_close() {
    trace_logger& log = logger();
    std::lock_guard<std::mutex> guard(log.lock);
    log.close_stream();
}

void bounded_append(char* destination, std::size_t capacity, const char* source) {
    std::size_t end = 0;
    while (end < capacity && destination[end] != '\0') ++end;
    if (end == capacity) return;  // no terminator within the capacity
    while (*source != '\0' && end + 1 < capacity) destination[end++] = *source++;
    destination[end] = '\0';
}

}  // namespace lumo
