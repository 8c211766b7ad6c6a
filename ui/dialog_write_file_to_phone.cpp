/*
 * Collects a PC file and the options of a copy, then turns OK into requests to the worker. exec
 * fills the boxes and selects the default buttons before the modal loop starts. OnOK reads the
 * source box afresh, refuses a source that cannot be opened, and otherwise posts the copy first,
 * then the relisting and the request for totals. The dialog closes without waiting for the
 * transfer, so Accepted means that the copy was posted, not that it succeeded.
 */
#include "ui/dialog_write_file_to_phone.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "efs/efs_types.h"
#include "platform/messages.h"
#include "ui/dialog_controls.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/phone_dir.h"
#include "ui/resource_ids.h"
#include "ui/worker_post.h"
#include "worker/efs_requests.h"

namespace lumo {

namespace {

// A regular file that opens for reading; a folder, a device or a pipe is no source.
bool is_readable_file(const QString& path) {
    // The type is tested before opening because opening a pipe can block until something writes to
    // it. A symbolic link to a regular file passes, since isFile follows links.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    QFile file(path);
    // This is only a probe: the file closes again on return, and the request later carries its
    // path, not an open handle.
    return file.open(QIODevice::ReadOnly);
}

// The id is used twice: as the object name and as the button's key in the group, by which
// OnInitDialog finds it again.
QRadioButton* radio(QWidget* parent, QButtonGroup* group, int id, const char* text) {
    auto* button = new QRadioButton(QString::fromUtf8(text), parent);
    button->setObjectName(id_name(id));
    button->setFocusPolicy(Qt::ClickFocus);  // radio buttons are no tab stops
    group->addButton(button, id);
    return button;
}

}  // namespace

CDialogWriteFileToPhone::CDialogWriteFileToPhone(QWidget* parent) : QDialog(parent) {
    setObjectName(id_name(IDD_WRITE_FILE_TO_PHONE));
    setWindowTitle(QStringLiteral("w"));

    const ok_cancel_buttons ok_cancel = make_ok_cancel(this);
    m_localBox = new QLineEdit(this);
    m_localBox->setObjectName(id_name(IDC_LOCAL_PATH));
    auto* localLabel = new QLabel(QStringLiteral("Select file on hard drive you with to copy the the phone"), this);
    auto* attributes = new QGroupBox(QStringLiteral("File Attributes(**=default)"), this);
    auto* browse = id_push_button(this, IDC_BROWSE_SOURCE, "Browse...");
    m_phoneBox = new QLineEdit(this);
    m_phoneBox->setObjectName(id_name(IDC_PHONE_PATH));
    // The box only displays the destination. OnOK sends m_strPhonePath, so enabling the box would
    // not by itself make an edit count.
    m_phoneBox->setEnabled(false);
    auto* phoneLabel = new QLabel(QStringLiteral("Specify path/filename for the phone(57 chars max)"), this);
    m_overwrite = new QCheckBox(QStringLiteral("Overwrite Allowed"), this);
    m_overwrite->setObjectName(id_name(IDC_OVERWRITE_ALLOWED));

    // One group per choice: checking a button unchecks the others of its own group only. The
    // groups are no widgets and take no part in the layout; as children of the dialog they are
    // freed with it.
    m_attributeMask = new QButtonGroup(this);
    m_buffering = new QButtonGroup(this);
    m_cleanUp = new QButtonGroup(this);
    m_date = new QButtonGroup(this);

    auto* maskBox = new QGroupBox(QStringLiteral("Attribute Mask"), attributes);
    auto* maskGrid = new QGridLayout(maskBox);
    maskGrid->addWidget(radio(maskBox, m_attributeMask, IDC_MASK_UNRESTRICTED, "Unrestricted**"), 0, 0);
    maskGrid->addWidget(radio(maskBox, m_attributeMask, IDC_MASK_PERMANENT, "Permanent"), 0, 1);
    maskGrid->addWidget(radio(maskBox, m_attributeMask, IDC_MASK_READ_ONLY, "Read Only"), 0, 2);
    maskGrid->addWidget(radio(maskBox, m_attributeMask, IDC_MASK_SYSTEM_PERMANENT, "System Permanent"), 1, 0);
    maskGrid->addWidget(radio(maskBox, m_attributeMask, IDC_MASK_REMOTE_LINK, "Remote Link"), 1, 1);

    auto* bufferingBox = new QGroupBox(QStringLiteral("Buffering Option"), attributes);
    auto* bufferingRow = new QHBoxLayout(bufferingBox);
    bufferingRow->addWidget(radio(bufferingBox, m_buffering, IDC_BUFFERING_PROHIBIT, "Prohibit"));
    bufferingRow->addWidget(radio(bufferingBox, m_buffering, IDC_BUFFERING_ALLOW, "Allow**"));
    bufferingRow->addStretch(1);

    auto* cleanUpBox = new QGroupBox(QStringLiteral("Clearn-up Option"), attributes);
    auto* cleanUpRow = new QHBoxLayout(cleanUpBox);
    cleanUpRow->addWidget(radio(cleanUpBox, m_cleanUp, IDC_CLEANUP_CLOSE, "Close**"));
    cleanUpRow->addWidget(radio(cleanUpBox, m_cleanUp, IDC_CLEANUP_DISCARD, "Discard"));
    cleanUpRow->addWidget(radio(cleanUpBox, m_cleanUp, IDC_CLEANUP_TRUNCATE, "Truncate"));
    cleanUpRow->addWidget(radio(cleanUpBox, m_cleanUp, IDC_CLEANUP_REVERT, "Revert"));
    cleanUpRow->addStretch(1);

    auto* attributesColumn = new QVBoxLayout(attributes);
    attributesColumn->addWidget(maskBox);
    attributesColumn->addWidget(bufferingBox);
    attributesColumn->addWidget(cleanUpBox);

    auto* dateBox = new QGroupBox(QStringLiteral("Change Date Options"), this);
    auto* dateGrid = new QGridLayout(dateBox);
    dateGrid->addWidget(radio(dateBox, m_date, IDC_DATE_USE_PHONE, "Use Phone"), 0, 0);
    dateGrid->addWidget(radio(dateBox, m_date, IDC_DATE_USE_PC, "Use PC"), 1, 0);
    QAbstractButton* custom = radio(dateBox, m_date, IDC_DATE_CUSTOM, "Custom");
    // A child hidden explicitly stays hidden when the dialog is shown, and its grid cell takes no
    // room. It still belongs to the group, so looking it up by id works.
    custom->hide();  // never offered
    dateGrid->addWidget(custom, 0, 1);
    dateGrid->setColumnStretch(2, 1);

    auto* localRow = new QHBoxLayout;
    localRow->addWidget(m_localBox, 1);
    localRow->addWidget(browse);
    auto* phoneRow = new QHBoxLayout;
    phoneRow->addWidget(m_phoneBox, 1);
    // Keeps free the width that the Browse button and the gap before it take in the row above, so
    // both boxes end at the same place: a button of 80 and a gap of 6 give 86 pixels.
    phoneRow->addSpacing(browse->sizeHint().width() + localRow->spacing());
    auto* buttons = spread_button_row(ok_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(localLabel);
    layout->addLayout(localRow);
    layout->addSpacing(8);
    layout->addWidget(phoneLabel);
    layout->addLayout(phoneRow);
    layout->addWidget(m_overwrite);
    layout->addWidget(attributes);
    layout->addWidget(dateBox);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(ok_cancel.ok, &QPushButton::clicked, this, &CDialogWriteFileToPhone::OnOK);
    connect(ok_cancel.cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &CDialogWriteFileToPhone::OnBrowse);
}

// The overwrite check box is not touched here, so running the same dialog object a second time
// keeps its last state, while the radio buttons return to their defaults.
void CDialogWriteFileToPhone::OnInitDialog() {
    m_localBox->setText(QFile::decodeName(QByteArray::fromStdString(m_strLocalPath)));
    m_phoneBox->setText(QString::fromStdString(m_strPhonePath));
    // button() gives null for an id that the group does not hold, so each id used here must have
    // been added to that same group in the constructor.
    m_attributeMask->button(IDC_MASK_UNRESTRICTED)->setChecked(true);
    m_buffering->button(IDC_BUFFERING_ALLOW)->setChecked(true);
    m_cleanUp->button(IDC_CLEANUP_CLOSE)->setChecked(true);
    m_date->button(IDC_DATE_USE_PC)->setChecked(true);
    m_localBox->setFocus();
}

int CDialogWriteFileToPhone::exec() {
    OnInitDialog();
    return QDialog::exec();
}

bool CDialogWriteFileToPhone::overwrite_allowed() const { return m_overwrite->isChecked(); }

std::int32_t CDialogWriteFileToPhone::open_flags() const {
    // Every choice, also "Permanent" and none at all, asks for a file that can be
    // written: asking for less would let the copy run without writing anything.
    return efs_open_write_create_truncate;
}

void CDialogWriteFileToPhone::OnOK() {
    // The source is what the box says, typed or browsed.
    const QString source = m_localBox->text();
    // Tested on the box's current text, since a path can be typed without browsing and a browsed
    // file can vanish before OK.
    if (!is_readable_file(source)) {
        show_message_box(this, QStringLiteral("Cannot read the file %1").arg(source), box_buttons::ok,
                         QStringLiteral("Choose an existing file that can be read; nothing was copied."));
        return;  // the dialog stays open to choose another
    }
    // Stored only after the check: a refused source leaves m_strLocalPath as it was.
    m_strLocalPath = QFile::encodeName(source).toStdString();

    // Allocated on the heap because the request must outlive this function; after the post nothing
    // here touches or deletes it.
    auto* request = new efs_put_request;
    request->phone_path = m_strPhonePath;
    request->local_path = m_strLocalPath;
    request->open_flags = open_flags();
    request->mode = efs_new_file_mode;
    // The main window is named rather than this dialog, which closes right after posting and could
    // not receive anything about the running transfer.
    request->notify_window = main_frame_window();
    request->ask_before_replacing = !overwrite_allowed();
    post_to_worker(WM_EFS_PUT_FILE, request);

    // Relist the directory the file goes to, so that the list shows it, and the totals.
    if (CMainFrame* frame = main_frame(); frame && frame->tree_view()) {
        // Posted behind the copy, because a listing made before it would lack the new file. No
        // preferred node is passed, so the tree looks for the one that shows this path.
        frame->tree_view()->RefreshDirectory(directory_of(m_strPhonePath));
        frame->RefreshTotals();
    }
    // Reached also when there is no frame or no tree: the copy is already posted by then, and only
    // the refreshing is left out.
    accept();
}

void CDialogWriteFileToPhone::OnBrowse() {
    // Cancelling gives an empty string, and the typed path then stays. A chosen file is not
    // checked here but in OnOK, just like a typed one.
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), m_localBox->text());
    if (!chosen.isEmpty()) m_localBox->setText(chosen);
}

}  // namespace lumo
