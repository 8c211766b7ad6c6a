// Files and whole folders copied both ways as one job, driven like a user against the
// simulated phone: Copy File To Phone... from the File menu and the popup (several
// files, a folder with a link and a 0600 file), a dropped folder, Copy Data To PC on a
// directory row, Cancel in the middle of a tree, and rows dragged out of the list.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "ui/detail_list_view.h"
#include "ui/dialog_process.h"
#include "ui/main_frame.h"
#include "ui/tree_copies.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::row_named;
using test::wait_until;

// A small phone: /efs with a file, a folder holding a 0600 file and a link to it.
sim::sim_options small_phone(const std::string& root) {
    fs::create_directories(root + "/efs/sub");
    fs::create_directories(root + "/nv");
    test::write_file(root + "/efs/a.txt", "alpha");
    test::write_file(root + "/efs/sub/secret.bin", test::random_bytes(3000, 1));
    ::chmod((root + "/efs/sub/secret.bin").c_str(), 0600);
    fs::create_symlink("sub/secret.bin", root + "/efs/ln");
    sim::sim_options options;
    options.root = root;
    return options;
}

mode_t permissions_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string link_text(const std::string& path) {
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

// Answers the upload chooser as a user who types the names into its name box.
void answer_upload(QWidget* widget, const std::string& folder, const QStringList& names) {
    auto* chooser = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(chooser, nullptr) << widget->objectName().toStdString();
    chooser->setDirectory(QString::fromStdString(folder));
    auto* name_box = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name_box, nullptr);
    QStringList quoted;
    for (const QString& name : names) quoted << '"' + name + '"';
    name_box->setText(names.size() == 1 ? names.front() : quoted.join(' '));
    QTest::keyClick(name_box, Qt::Key_Return);
}

// Answers the folder chooser with `folder`.
void answer_folder(QWidget* widget, const std::string& folder) {
    auto* chooser = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(chooser, nullptr) << widget->objectName().toStdString();
    if (QWidget* focused = chooser->focusWidget()) focused->clearFocus();
    chooser->setDirectory(QString::fromStdString(folder));
    chooser->selectFile(QString::fromStdString(folder));
    static_cast<QDialog*>(chooser)->accept();
}

class TreeCopies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(setup.connect());
        ASSERT_TRUE(setup.open_directory("/efs"));
    }

    CMainFrame& frame() { return setup.frame(); }
    CDetailListView* list() { return frame().list_view(); }
    CDialogProcess* progress() { return frame().progress_dialog(); }
    std::string phone(const std::string& path) { return setup.host_path(path); }

    void choose_from_file_menu(const QString& caption) { test::choose_from_file_menu(frame(), caption); }

    // Selects the rows named, as clicks with Ctrl do.
    void select_rows(const std::vector<std::string>& names) {
        list()->clearSelection();
        for (const std::string& name : names) {
            QTreeWidgetItem* row = row_named(list(), name);
            ASSERT_NE(row, nullptr) << name;
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, test::name_cell(list(), row));
        }
    }

    // Waits until the copy job has ended and said how: the status bar's word.
    std::string copy_result_word() {
        EXPECT_TRUE(wait_until([&] { return !frame().status_warning().isEmpty(); }, 30000));
        EXPECT_TRUE(setup.drain());
        return frame().status_warning().toStdString();
    }

    // Waits until the job is at its `number`th file or later, then clicks Cancel.
    void cancel_at_file(int number) {
        ASSERT_TRUE(wait_until(
            [&] {
                const QString caption = progress()->caption()->toolTip();
                for (int n = number; n < 20; ++n)
                    if (caption.contains(QStringLiteral("(%1 of ").arg(n))) return progress()->isVisible();
                return false;
            },
            30000))
            << progress()->caption()->toolTip().toStdString();
        QTest::mouseClick(progress()->cancel_button(), Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return !frame().transfer_running(); }, 30000));
        ASSERT_TRUE(setup.drain());
    }

    test::scratch_dir phone_root;
    test::phone_and_frame setup{small_phone(phone_root.path() + "/phone")};
    test::scratch_dir local;
};

TEST_F(TreeCopies, CopyFileToPhoneFromTheFileMenuUploadsSeveralFilesIntoTheListedDirectory) {
    const std::string one = test::random_bytes(3000, 7);
    test::write_file(local.path() + "/one.bin", one);
    test::write_file(local.path() + "/two.txt", "bravo");
    test::handle_modals([&](QWidget* w) { answer_upload(w, local.path(), {"one.bin", "two.txt"}); });
    choose_from_file_menu("Copy File To P&hone...");
    EXPECT_EQ(copy_result_word(), "Copied to /efs: 2 files (3,005 bytes), 0 links");
    EXPECT_EQ(test::read_file(phone("/efs/one.bin")), one);
    EXPECT_EQ(test::read_file(phone("/efs/two.txt")), "bravo");
    // Nothing else: no temporary file left on the phone.
    EXPECT_EQ(test::all_paths(phone("/efs")),
              (std::set<std::string>{"a.txt", "sub", "sub/secret.bin", "ln", "one.bin", "two.txt"}));
    // The list shows them: the directory was listed again.
    EXPECT_TRUE(wait_until([&] { return row_named(list(), "one.bin") && row_named(list(), "two.txt"); }));
}

TEST_F(TreeCopies, AFolderChosenFromThePopupGoesWithItsLinkAndModes) {
    const std::string folder = local.path() + "/tree";
    fs::create_directories(folder + "/sub");
    test::write_file(folder + "/plain.txt", "plain");
    const std::string secret = test::random_bytes(2000, 3);
    test::write_file(folder + "/sub/secret.bin", secret);
    ::chmod((folder + "/sub/secret.bin").c_str(), 0600);
    ::chmod((folder + "/sub").c_str(), 0750);
    fs::create_symlink("sub/secret.bin", folder + "/to_secret");

    test::handle_modals([&](QWidget* w) { answer_upload(w, local.path(), {"tree"}); });
    // On empty space below the rows: the upload needs no row.
    const QPoint empty(20, list()->viewport()->height() - 4);
    ASSERT_EQ(list()->itemAt(empty), nullptr);
    test::handle_popup([](QMenu* menu) { test::choose(menu, "Copy File To P&hone..."); });
    test::right_click(list()->viewport(), empty);
    EXPECT_EQ(copy_result_word(), "Copied to /efs: 2 files (2,005 bytes), 1 link");

    EXPECT_EQ(test::all_paths(phone("/efs/tree")),
              (std::set<std::string>{"plain.txt", "sub", "sub/secret.bin", "to_secret"}));
    EXPECT_EQ(test::read_file(phone("/efs/tree/sub/secret.bin")), secret);
    EXPECT_EQ(permissions_of(phone("/efs/tree/sub/secret.bin")), 0600u);
    EXPECT_EQ(permissions_of(phone("/efs/tree/sub")), 0750u);
    EXPECT_EQ(link_text(phone("/efs/tree/to_secret")), "sub/secret.bin");
    EXPECT_TRUE(wait_until([&] { return row_named(list(), "tree") != nullptr; }));
}

TEST_F(TreeCopies, AFolderDroppedOntoTheListIsCopiedWithItsTree) {
    const std::string folder = local.path() + "/dropped";
    fs::create_directories(folder + "/deep/er");
    test::write_file(folder + "/deep/er/x.bin", test::random_bytes(1500, 4));
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(folder))});
    QWidget* target = list()->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    delete mime;
    EXPECT_EQ(copy_result_word(), "Copied to /efs: 1 file (1,500 bytes), 0 links");
    EXPECT_EQ(test::read_file(phone("/efs/dropped/deep/er/x.bin")), test::read_file(folder + "/deep/er/x.bin"));
}

TEST_F(TreeCopies, CopyDataToPcOnADirectoryRowCopiesItsTreeIntoTheChosenFolder) {
    ASSERT_TRUE(setup.open_directory("/"));
    select_rows({"efs"});
    test::handle_modals([&](QWidget* w) { answer_folder(w, local.path()); });
    test::right_click_row(list(), "efs", [](QMenu* menu) { test::choose(menu, "Copy Data &To PC"); });
    EXPECT_EQ(copy_result_word(), "Copied to " + local.path() + ": 2 files (3,005 bytes), 1 link");

    EXPECT_EQ(test::all_paths(local.path()), (std::set<std::string>{"efs", "efs/a.txt", "efs/sub", "efs/sub/secret.bin",
                                                                    "efs/ln"}));
    EXPECT_EQ(test::read_file(local.path() + "/efs/sub/secret.bin"), test::read_file(phone("/efs/sub/secret.bin")));
    EXPECT_EQ(permissions_of(local.path() + "/efs/sub/secret.bin"), 0600u);
    EXPECT_EQ(link_text(local.path() + "/efs/ln"), "sub/secret.bin");

    // A second time, the folder there is asked about; Skip copies nothing.
    test::write_file(local.path() + "/efs/a.txt", "changed on the PC");
    test::box_recorder boxes(box_answer::skip);
    test::handle_modals([&](QWidget* w) { answer_folder(w, local.path()); });
    test::right_click_row(list(), "efs", [](QMenu* menu) { test::choose(menu, "Copy Data &To PC"); });
    ASSERT_TRUE(wait_until([&] { return !boxes.texts().isEmpty(); }));
    EXPECT_EQ(boxes.texts().front().toStdString(),
              local.path() + "/efs exists on the PC. Copy /efs onto it? What has the same names is replaced.");
    ASSERT_TRUE(setup.drain());
    test::pump(100);
    EXPECT_EQ(test::read_file(local.path() + "/efs/a.txt"), "changed on the PC");
}

TEST_F(TreeCopies, CancelInTheMiddleOfATreeLeavesEveryCopiedFileWholeAndNoPartOfTheNext) {
    // Six files of 48 KiB each way, slow enough to be stopped at the third.
    constexpr int files = 6;
    fs::create_directories(phone("/big"));
    fs::create_directories(local.path() + "/up/big");
    for (int i = 0; i < files; ++i) {
        test::write_file(phone("/big/f" + std::to_string(i)), test::random_bytes(48 * 1024, 10 + i));
        test::write_file(local.path() + "/up/big/f" + std::to_string(i), test::random_bytes(48 * 1024, 20 + i));
    }
    setup.phone().set_latency(std::chrono::milliseconds(3), 400000);
    const std::string down = local.path() + "/down";
    fs::create_directories(down);

    struct cancel_case {
        const char* what;
        std::function<void()> start;
        std::string copied_from, copied_to;  // the folders compared afterwards
    };
    const cancel_case cases[] = {
        {"to the PC",
         [&] {
             ASSERT_TRUE(setup.open_directory("/"));
             select_rows({"big"});
             test::handle_modals([&](QWidget* w) { answer_folder(w, down); });
             test::right_click_row(list(), "big", [](QMenu* menu) { test::choose(menu, "Copy Data &To PC"); });
         },
         phone("/big"), down + "/big"},
        {"to the phone",
         [&] {
             ASSERT_TRUE(setup.open_directory("/efs"));
             test::handle_modals([&](QWidget* w) { answer_upload(w, local.path() + "/up", {"big"}); });
             choose_from_file_menu("Copy File To P&hone...");
         },
         local.path() + "/up/big", phone("/efs/big")},
    };
    for (const cancel_case& c : cases) {
        SCOPED_TRACE(c.what);
        frame().statusBar()->clearMessage();
        c.start();
        ASSERT_TRUE(wait_until([&] { return frame().transfer_running(); }));
        // The whole job's bytes, and the file under way with its number.
        EXPECT_TRUE(wait_until([&] { return progress()->figures()->text().contains("of 294,912 bytes"); }))
            << progress()->figures()->text().toStdString();
        cancel_at_file(3);
        const std::string word = copy_result_word();
        EXPECT_EQ(word.rfind("Copy cancelled; every file copied so far is whole: ", 0), 0u) << word;

        const std::set<std::string> arrived = test::all_paths(c.copied_to);
        EXPECT_GE(arrived.size(), 2u);
        EXPECT_LT(arrived.size(), static_cast<std::size_t>(files));
        for (const std::string& name : arrived) {
            ASSERT_EQ(name.rfind('f', 0), 0u) << "not one of the files: " << name;  // no temporary file
            EXPECT_EQ(test::read_file(c.copied_to + "/" + name), test::read_file(c.copied_from + "/" + name)) << name;
        }
    }
}

TEST_F(TreeCopies, RowsDraggedOutAreOfferedAsStagedFilesWithThePhonesBytes) {
    select_rows({"a.txt", "sub"});
    QList<QUrl> offered;
    std::string a_text, secret;
    std::set<std::string> staged_tree;
    // What the drag offers, read while it lives.
    const auto look_at_drag = [&] {
        QDrag* drag = list()->findChild<QDrag*>();
        if (!drag || !drag->mimeData()) return false;
        offered = drag->mimeData()->urls();
        for (const QUrl& url : offered) {
            const std::string path = url.toLocalFile().toStdString();
            if (url.fileName() == "a.txt") a_text = test::read_file(path);
            if (url.fileName() == "sub") {
                staged_tree = test::all_paths(path);
                secret = test::read_file(path + "/secret.bin");
            }
        }
        return true;
    };
    // Where the platform runs the drag inside the mouse move that starts it, the drag
    // is looked at from a timer and called off with Escape; where it ends at once (the
    // offscreen platform), it is looked at before it is deleted.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!look_at_drag()) return;
        watch.stop();
        QTest::keyClick(list()->viewport(), Qt::Key_Escape);
    });
    watch.start(20);

    QTreeWidgetItem* row = row_named(list(), "a.txt");
    ASSERT_NE(row, nullptr);
    const QPoint from = test::name_cell(list(), row);
    QWidget* viewport = list()->viewport();
    // On a selected row the press keeps the selection: both rows are dragged.
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    const QPoint to = from + QPoint(0, 3 * QApplication::startDragDistance());
    QTest::mouseMove(viewport, from + QPoint(0, 2));
    QTest::mouseMove(viewport, to);
    if (offered.isEmpty()) look_at_drag();
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    watch.stop();

    ASSERT_EQ(offered.size(), 2);
    for (const QUrl& url : offered) {
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        EXPECT_EQ(url.toLocalFile().toStdString().rfind(phone_root.path(), 0), std::string::npos);  // a copy
    }
    EXPECT_EQ(a_text, "alpha");
    EXPECT_EQ(staged_tree, (std::set<std::string>{"secret.bin"}));
    EXPECT_EQ(secret, test::read_file(phone("/efs/sub/secret.bin")));
    // Nothing was dropped back onto the phone.
    EXPECT_EQ(test::all_paths(phone("/efs")), (std::set<std::string>{"a.txt", "sub", "sub/secret.bin", "ln"}));
}

TEST_F(TreeCopies, CopyFileToPhoneSaysNotConnectedWhenDisconnected) {
    frame().connect_action()->trigger();  // disconnect
    test::box_recorder boxes;
    choose_from_file_menu("Copy File To P&hone...");
    EXPECT_EQ(boxes.texts(), QStringList{"Not connected"});  // and no chooser came up
}

}  // namespace
}  // namespace lumo
