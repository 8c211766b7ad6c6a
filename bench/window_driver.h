// The window, driven offscreen by the very requests its user's actions post: the
// listing of a directory (a double-click in the tree) and a copy to the PC (the
// list's Copy Data To PC) or to the phone (a dropped file). Each measurement runs
// until the window shows the result: both panes refilled, or the progress window
// hidden again, with every answer the worker sent on the way handled and painted.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class window_driver {
public:
    // Starts the application (on the offscreen platform unless one is chosen) and
    // opens the main frame with `port` at the top of its Device menu, selected.
    explicit window_driver(const std::string& port);
    ~window_driver();

    // The connect button: opens the port and waits until the window shows the root
    // listing and the totals. True when connected.
    bool connect();
    // The connect button again: closes the port, so that another program may open it.
    void disconnect();

    // Seconds from posting the listing of `dir` until both panes show it; `rows` gets
    // the list's rows.
    double list_seconds(const std::string& dir, std::size_t& rows);
    // Seconds from posting the copy of `phone_file` to `local_path` until the window
    // has handled the worker's last progress message.
    double copy_to_pc_seconds(const std::string& phone_file, const std::string& local_path);
    // The same for a copy of `local_path` to `phone_path` (as a dropped file's dialog
    // posts it).
    double copy_to_phone_seconds(const std::string& local_path, const std::string& phone_path);

    // The texts of the message boxes the window showed (each answered with OK at once).
    const std::vector<std::string>& messages() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace bench
