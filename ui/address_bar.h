// CAddressBar: the line above the list that shows the phone directory the list
// shows, and lists the one the user types there.
//
// Enter lists the typed directory into the list, and the tree follows: it lists the
// directories on the way that it does not show yet, and selects the directory's node.
// Refused before the phone is asked: a path that does not start with "/" and a path
// through a protected directory (with the words the tree uses for one). A directory
// the phone cannot list is told by the worker, naming it and the phone's reason, and
// the panes stay as they were. Escape puts the listed directory back.
#pragma once

#include <QLineEdit>

#include <string>
#include <vector>

namespace lumo {

class CMainFrame;

// The directories, from the top down, whose listings give the tree the nodes on the
// way to `path` (collapsed, absolute): from the deepest one the tree shows down to
// `path`'s parent. None when the tree already shows `path`. `shown` says whether the
// tree has a node for a directory.
template <class Shown>
std::vector<std::string> directories_to_list(const std::string& path, Shown shown);

class CAddressBar : public QLineEdit {
    Q_OBJECT

public:
    CAddressBar(CMainFrame* frame, QWidget* parent);

    // The list now shows `path` ("" when it shows nothing).
    void show_listed(const std::string& path);
    void OnEnter();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CMainFrame* m_frame;
    std::string m_listed;
};

template <class Shown>
std::vector<std::string> directories_to_list(const std::string& path, Shown shown) {
    if (path.empty() || path.front() != '/' || shown(path)) return {};
    // The directories from "/" down to the parent, and the deepest of them shown.
    std::vector<std::string> above = {"/"};
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        above.push_back(path.substr(0, slash));
    std::size_t deepest = 0;
    for (std::size_t i = 0; i < above.size(); ++i)
        if (shown(above[i])) deepest = i;
    return std::vector<std::string>(above.begin() + static_cast<std::ptrdiff_t>(deepest), above.end());
}

}  // namespace lumo
