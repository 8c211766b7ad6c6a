// A picture of the window for the documentation (lumo-screenshot --screenshot FILE).
#pragma once

#include <functional>
#include <string>

namespace lumo {

class CMainFrame;

// Connects the frame to its selected port, waits for the root listing, then lists
// directories of the first ordinary one (breadth first, a few at most) until one
// shows files, and saves a picture of the window to `file`. Runs on the event loop
// and returns at once; `finished` is called once at the end, with false when the
// picture could not be taken (the reason is written to standard error).
void take_window_screenshot(CMainFrame* frame, const std::string& file, std::function<void(bool saved)> finished);

// Connects the frame, waits for the root listing, calls `slow_down` (so that the copy
// lasts), copies a file of a few MiB made for the purpose to the phone's "/", and
// once the progress window shows the rate and the time left saves a picture of the
// window to `file`; then cancels the copy and calls `finished` once it has ended.
void take_copy_screenshot(CMainFrame* frame, const std::string& file, std::function<void()> slow_down,
                          std::function<void(bool saved)> finished);

// Connects the frame, lists `directory` by typing it into the address bar, opens the
// hex view of its file `file_name` with Enter, and once it shows saves a picture of
// the window with the hex view over it to `file`; then closes the view and calls
// `finished`.
void take_hex_screenshot(CMainFrame* frame, const std::string& directory, const std::string& file_name,
                         const std::string& file, std::function<void(bool saved)> finished);

}  // namespace lumo
