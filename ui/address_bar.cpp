#include "ui/address_bar.h"

#include <QKeyEvent>

#include "efs/phone_path.h"
#include "platform/messages.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/phone_dir.h"
#include "ui/resource_ids.h"
#include "ui/worker_post.h"
#include "worker/efs_requests.h"

namespace lumo {

CAddressBar::CAddressBar(CMainFrame* frame, QWidget* parent) : QLineEdit(parent), m_frame(frame) {
    setObjectName(id_name(IDC_ADDRESS));
    setPlaceholderText(QStringLiteral("Phone directory, e.g. /efs/config"));
    setToolTip(QStringLiteral("The directory the list shows; type one and press Enter to list it"));
    setClearButtonEnabled(false);
    connect(this, &QLineEdit::returnPressed, this, &CAddressBar::OnEnter);
}

void CAddressBar::show_listed(const std::string& path) {
    m_listed = path;
    setText(QString::fromStdString(path));
}

void CAddressBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        show_listed(m_listed);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CAddressBar::OnEnter() {
    const std::string typed = text().toStdString();
    if (typed.empty()) return;
    if (!connected_or_say_so(this)) return;
    if (typed.front() != '/') {
        show_message_box(this, QStringLiteral("Cannot list %1: a phone path starts with \"/\".").arg(text()));
        return;
    }
    const std::string path = collapsed_phone_path(typed);
    // The tree never lists a protected directory, nor what lies inside one.
    for (std::size_t start = 1; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(start, end - start);
        if (is_protected_dir(name)) {
            show_message_box(this, QString::fromStdString(protected_open_text(name)));
            return;
        }
        start = end + 1;
    }
    CEFSTreeView* tree = m_frame->tree_view();
    std::vector<std::string> ancestors =
        directories_to_list(path, [tree](const std::string& dir) { return tree->item_at_path(dir) != nullptr; });
    post_to_worker(WM_EFS_LIST_PATH, new efs_list_path_request{path, std::move(ancestors)});
}

}  // namespace lumo
