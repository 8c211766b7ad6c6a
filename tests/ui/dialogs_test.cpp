// The copy and directory dialogs: their controls and defaults, and what OK and Cancel
// make the phone do.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <filesystem>

#include "ui/detail_list_view.h"
#include "ui/dialog_copy_from_phone.h"
#include "ui/dialog_creat_directory.h"
#include "ui/dialog_write_file_to_phone.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

using test::click;
using test::control;
using test::random_bytes;
using test::wait_until;

// --- copy to the phone ---

TEST(DialogWriteFileToPhone, ShowsThePathsAndTheDefaults) {
    // The paths are set before exec(), because the window's boxes are read as soon as the handler
    // below gets the dialog. With no parent and no phone set up here, this test covers the
    // controls alone.
    CDialogWriteFileToPhone dialog;
    dialog.m_strLocalPath = "/home/user/notes.txt";
    dialog.m_strPhonePath = "/efs/notes.txt";
    bool seen = false;
    // The handler has to be in place before exec(), which does not return until the dialog is
    // closed. All the checks on the controls sit inside it, so `seen` is what proves that they ran
    // at all.
    test::handle_modals([&](QWidget* w) {
        seen = true;
        EXPECT_EQ(w->windowTitle(), "w");
        EXPECT_EQ(control<QLineEdit>(w, IDC_LOCAL_PATH)->text(), "/home/user/notes.txt");
        EXPECT_EQ(control<QLineEdit>(w, IDC_PHONE_PATH)->text(), "/efs/notes.txt");
        EXPECT_FALSE(control<QLineEdit>(w, IDC_PHONE_PATH)->isEnabled());
        EXPECT_FALSE(control(w, IDC_OVERWRITE_ALLOWED)->isChecked());
        EXPECT_EQ(control(w, IDC_OVERWRITE_ALLOWED)->text(), "Overwrite Allowed");
        // The state in which each radio button must start, by control id. Exactly one is on in
        // each of the four sections: unrestricted for the mask, allow for buffering, close for
        // clean-up and the PC's date.
        const std::map<int, bool> checked = {{IDC_MASK_UNRESTRICTED, true},  {IDC_MASK_PERMANENT, false}, {IDC_MASK_READ_ONLY, false}, {IDC_MASK_SYSTEM_PERMANENT, false},
                                             {IDC_MASK_REMOTE_LINK, false}, {IDC_BUFFERING_PROHIBIT, false}, {IDC_BUFFERING_ALLOW, true},  {IDC_CLEANUP_CLOSE, true},
                                             {IDC_CLEANUP_DISCARD, false}, {IDC_CLEANUP_TRUNCATE, false}, {IDC_CLEANUP_REVERT, false}, {IDC_DATE_USE_PHONE, false},
                                             {IDC_DATE_USE_PC, true},  {IDC_DATE_CUSTOM, false}};
        for (const auto& [id, on] : checked) EXPECT_EQ(control(w, id)->isChecked(), on) << id;
        EXPECT_FALSE(control(w, IDC_DATE_CUSTOM)->isVisible());  // "Custom" is never offered
        EXPECT_EQ(control(w, IDC_DATE_CUSTOM)->text(), "Custom");
        EXPECT_EQ(control(w, IDC_BROWSE_SOURCE)->text(), "Browse...");
        QStringList groups;
        // The group titles are compared as a whole list, so a group that is added, dropped or
        // created in another order fails the test. The labels below are only searched for, which
        // leaves room for further ones. Both are matched letter for letter.
        for (auto* box : w->findChildren<QGroupBox*>()) groups << box->title();
        EXPECT_EQ(groups, (QStringList{"File Attributes(**=default)", "Attribute Mask", "Buffering Option",
                                       "Clearn-up Option", "Change Date Options"}));
        QStringList labels;
        for (auto* label : w->findChildren<QLabel*>()) labels << label->text();
        EXPECT_TRUE(labels.contains("Select file on hard drive you with to copy the the phone"));
        EXPECT_TRUE(labels.contains("Specify path/filename for the phone(57 chars max)"));

        // The four sections choose independently.
        click(w, IDC_BUFFERING_PROHIBIT);
        EXPECT_TRUE(control(w, IDC_MASK_UNRESTRICTED)->isChecked());
        EXPECT_FALSE(control(w, IDC_BUFFERING_ALLOW)->isChecked());
        // The clicks add up: the buffering choice made above must still stand after this one, and
        // this one must outlast the click on the date. That is how a section clearing another's
        // choice would show.
        click(w, IDC_MASK_READ_ONLY);
        EXPECT_FALSE(control(w, IDC_MASK_UNRESTRICTED)->isChecked());
        EXPECT_TRUE(control(w, IDC_BUFFERING_PROHIBIT)->isChecked());
        EXPECT_TRUE(control(w, IDC_CLEANUP_CLOSE)->isChecked());
        EXPECT_TRUE(control(w, IDC_DATE_USE_PC)->isChecked());
        click(w, IDC_DATE_USE_PHONE);
        EXPECT_FALSE(control(w, IDC_DATE_USE_PC)->isChecked());
        EXPECT_TRUE(control(w, IDC_MASK_READ_ONLY)->isChecked());
        click(w, IDCANCEL);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(seen);
}

// A connected phone and window with /efs open, and a file on the PC to copy there. Each test calls
// run() to answer the dialog, then drains the setup before it looks at the phone or at its
// requests.
class CopyToPhoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(setup.connect());
        ASSERT_TRUE(setup.open_directory("/efs"));
        source = local.path() + "/photo.jpg";
        // The tests that switch to another source make it 3000 or 2100 bytes long instead of 5000,
        // so the bytes on the phone tell which file was really copied.
        contents = random_bytes(5000, 1);
        test::write_file(source, contents);
        // Connecting and opening /efs are not part of what is tested. Dropping their requests here
        // lets the tests count exactly, such as the single opendir expected after a copy.
        setup.phone().clear_requests();
    }

    // Runs the dialog as the list's drop does, letting `act` answer it.
    int run(const std::string& phone_path, const std::function<void(QWidget*)>& act) {
        // The dialog lives only as long as this call. The result says how it was closed, not how
        // the copy went, so the callers check the copy separately after drain().
        CDialogWriteFileToPhone dialog(setup.frame().list_view());
        dialog.m_strLocalPath = source;
        dialog.m_strPhonePath = phone_path;
        test::handle_modals(act);
        return dialog.exec();
    }

    test::phone_and_frame setup;
    test::scratch_dir local;
    std::string source;
    std::string contents;
};

TEST_F(CopyToPhoneTest, OkCopiesTheFileAndRelistsTheSelectedDirectory) {
    EXPECT_EQ(run("/efs/photo.jpg", [](QWidget* w) { click(w, IDOK); }), QDialog::Accepted);
    ASSERT_TRUE(setup.drain());
    // Read from the folder behind the simulated phone, under the final name, so this covers the
    // data and the rename together.
    EXPECT_EQ(test::read_file(setup.host_path("/efs/photo.jpg")), contents);
    const auto names = setup.list_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "photo.jpg"), names.end());

    const auto requests = test::decode_requests(setup.phone().requests());
    const auto opens = test::requests_of(requests, sim::efs_cmd::open);
    // Written under a temporary name beside it, made exclusively, that becomes the
    // file's name once the data is whole.
    ASSERT_EQ(opens.size(), 1u);
    // rfind() with position 0 can match only at the very start, so it gives 0 if the path begins
    // with the prefix and npos otherwise. What follows the prefix is left open.
    EXPECT_EQ(opens[0].path.rfind("/efs/.~lumo", 0), 0u) << opens[0].path;
    EXPECT_EQ(opens[0].flags, 0xC1);
    EXPECT_EQ(opens[0].mode, 438);
    EXPECT_EQ(test::requests_of(requests, sim::efs_cmd::rename).size(), 1u);
    const auto listings = test::requests_of(requests, sim::efs_cmd::opendir);
    // Exactly one listing, since SetUp dropped the earlier requests: the directory is read again
    // after the copy, and only once.
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].path, "/efs");
}

TEST_F(CopyToPhoneTest, EveryAttributeMaskChoiceOpensTheFileForWriting) {
    for (int choice : {1006, 1007, 1008, 1009, 1010}) {
        // Each choice writes a file of its own, 1006 to /efs/choice1006 and so on, so no pass
        // meets a file left by an earlier one and each file can be checked by itself.
        const std::string target = "/efs/choice" + std::to_string(choice);
        run(target, [choice](QWidget* w) {
            click(w, choice);
            click(w, IDOK);
        });
        ASSERT_TRUE(setup.drain());
        EXPECT_EQ(test::read_file(setup.host_path(target)), contents) << choice;
    }
    // The requests are not cleared between the passes, so this list holds one open for each of the
    // five choices. All must carry the same flags and mode: the choice makes no difference to how
    // the file is opened.
    const auto opens = test::requests_of(test::decode_requests(setup.phone().requests()), sim::efs_cmd::open);
    ASSERT_EQ(opens.size(), 5u);
    for (const auto& open : opens) {
        EXPECT_EQ(open.flags, 0xC1) << open.path;
        EXPECT_EQ(open.mode, 438) << open.path;
    }
}

TEST_F(CopyToPhoneTest, CancelPostsNothing) {
    EXPECT_EQ(run("/efs/photo.jpg", [](QWidget* w) { click(w, IDCANCEL); }), QDialog::Rejected);
    // Draining comes first even though nothing is expected. Without it, a copy posted by mistake
    // might not have reached the phone yet, and the empty request lists would prove nothing.
    ASSERT_TRUE(setup.drain());
    const auto requests = test::decode_requests(setup.phone().requests());
    EXPECT_TRUE(test::requests_of(requests, sim::efs_cmd::open).empty());
    EXPECT_TRUE(test::requests_of(requests, sim::efs_cmd::opendir).empty());
    EXPECT_FALSE(std::filesystem::exists(setup.host_path("/efs/photo.jpg")));
}

TEST_F(CopyToPhoneTest, BrowseReplacesTheSourceButNotTheDestination) {
    const std::string other = local.path() + "/other.bin";
    const std::string other_contents = random_bytes(3000, 2);
    test::write_file(other, other_contents);
    run("/efs/photo.jpg", [&](QWidget* w) {
        // Set from inside the outer dialog's handler and before the click on Browse, because that
        // click does not return until the picker has been closed.
        test::handle_modals([&](QWidget* picker) {
            auto* files = qobject_cast<QFileDialog*>(picker);
            // ASSERT_NE returns from this lambda only, not from the test.
            ASSERT_NE(files, nullptr);
            // selectFile() leaves the typed name alone while the name box has the focus,
            // which it gets only once the window has been activated: take the focus
            // away, so that the choice does not depend on how soon that happened.
            if (QWidget* focused = files->focusWidget()) focused->clearFocus();
            files->selectFile(QString::fromStdString(other));
            // accept() is protected in QFileDialog but public in QDialog, so the cast makes the
            // call possible. It is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(files)->accept();  // runs QFileDialog::accept
        });
        click(w, IDC_BROWSE_SOURCE);  // runs the file dialog until the picker above answers it
        EXPECT_EQ(control<QLineEdit>(w, IDC_LOCAL_PATH)->text().toStdString(), other);
        EXPECT_EQ(control<QLineEdit>(w, IDC_PHONE_PATH)->text(), "/efs/photo.jpg");
        click(w, IDOK);
    });
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::read_file(setup.host_path("/efs/photo.jpg")), other_contents);
}

// Types `text` over the box's contents, as the user does.
void retype(QLineEdit* edit, const QString& text) {
    // Select all, delete, then type. The separate Delete matters for an empty `text`: keyClicks()
    // then sends nothing, and the box would otherwise keep its old contents.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

TEST_F(CopyToPhoneTest, TheTypedSourceIsTheOneCopied) {
    const std::string typed = local.path() + "/typed.bin";
    const std::string typed_contents = random_bytes(2100, 3);
    test::write_file(typed, typed_contents);
    run("/efs/photo.jpg", [&](QWidget* w) {
        // Real key and mouse events, with m_strLocalPath still naming the fixture's photo.jpg.
        // Only if OK reads the box again do the 2100 typed bytes arrive instead of the 5000.
        retype(control<QLineEdit>(w, IDC_LOCAL_PATH), QString::fromStdString(typed));
        QTest::mouseClick(control(w, IDOK), Qt::LeftButton);
    });
    ASSERT_TRUE(setup.drain());
    EXPECT_EQ(test::read_file(setup.host_path("/efs/photo.jpg")), typed_contents);
}

TEST_F(CopyToPhoneTest, ASourceThatIsNoReadableFileIsRefusedAndNothingIsSent) {
    const std::string missing = local.path() + "/missing.bin";
    const std::string folder = local.path();
    // Three ways of not being a readable file: a path where nothing was made, a directory that
    // does exist, and no text at all.
    for (const std::string& typed : {missing, folder, std::string()}) {
        // A new recorder for each pass, so the count of one below belongs to this input alone.
        test::box_recorder boxes;
        bool stayed_open = false;
        const int result = run("/efs/photo.jpg", [&](QWidget* w) {
            retype(control<QLineEdit>(w, IDC_LOCAL_PATH), QString::fromStdString(typed));
            QTest::mouseClick(control(w, IDOK), Qt::LeftButton);
            // Taken between the two clicks: a refused OK must leave the dialog open for another
            // try. It is the Cancel after it that ends exec(), hence the Rejected result.
            stayed_open = w->isVisible();
            QTest::mouseClick(control(w, IDCANCEL), Qt::LeftButton);
        });
        EXPECT_EQ(result, QDialog::Rejected) << typed;
        EXPECT_TRUE(stayed_open) << typed;
        ASSERT_EQ(boxes.boxes().size(), 1u) << typed;
        // The typed text is appended as it is, so for the empty one the message ends with the
        // space after "file".
        EXPECT_EQ(boxes.boxes()[0].text, QString::fromStdString("Cannot read the file " + typed));
    }
    ASSERT_TRUE(setup.drain());
    const auto requests = test::decode_requests(setup.phone().requests());
    EXPECT_TRUE(test::requests_of(requests, sim::efs_cmd::open).empty());
    EXPECT_FALSE(std::filesystem::exists(setup.host_path("/efs/photo.jpg")));
}

// --- copy to the PC ---

TEST(DialogCopyFromPhone, ShowsThePhoneFileAndReturnsTheLocalPathAsLeft) {
    // One way of closing the dialog: `act` answers it, `result` is what exec() must return, and
    // `local_path` is what the caller must then find in m_strLocalPath.
    struct exchange_case {
        const char* name;
        std::function<void(QWidget*)> act;
        int result;
        std::string local_path;
    };
    const std::vector<exchange_case> cases = {
        {"ok untouched", [](QWidget* w) { click(w, IDOK); }, QDialog::Accepted, "/tmp/Temp/cfg.bin"},
        {"ok typed",
         [](QWidget* w) {
             control<QLineEdit>(w, IDC_PATH)->setText("/home/me/typed name.bin");
             click(w, IDOK);
         },
         QDialog::Accepted, "/home/me/typed name.bin"},
        {"cancel", [](QWidget* w) { click(w, IDCANCEL); }, QDialog::Rejected, "/tmp/Temp/cfg.bin"},
    };
    for (const auto& c : cases) {
        // A new dialog for each case, so text typed in one cannot show up as the starting text of
        // the next.
        CDialogCopyFromPhone dialog;
        dialog.m_strPhoneFile = "/nv/item_files/cfg.bin";
        dialog.m_strLocalPath = "/tmp/Temp/cfg.bin";
        test::handle_modals([&](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Copy File From Phone");
            EXPECT_EQ(control<QLabel>(w, IDC_PHONE_FILE)->text(), "/nv/item_files/cfg.bin");
            EXPECT_EQ(control<QLineEdit>(w, IDC_PATH)->text(), "/tmp/Temp/cfg.bin");
            EXPECT_EQ(control(w, IDC_BROWSE_DESTINATION)->text(), "Browse...");
            // Comes last in the handler, because it closes the dialog whose starting contents were
            // just checked.
            c.act(w);
        });
        EXPECT_EQ(dialog.exec(), c.result) << c.name;
        // The local path is part of the result only after OK. After Cancel the test makes no
        // demand on it, while the phone's file name must be unchanged either way.
        if (c.result == QDialog::Accepted) {
            EXPECT_EQ(dialog.m_strLocalPath, c.local_path) << c.name;
        }
        EXPECT_EQ(dialog.m_strPhoneFile, "/nv/item_files/cfg.bin") << c.name;
    }
}

TEST(DialogCopyFromPhone, BrowseIsASaveDialogWithTheThreeFilters) {
    CDialogCopyFromPhone dialog;
    auto picker = dialog.make_browse_dialog();
    EXPECT_EQ(picker->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(picker->defaultSuffix(), "doc");
    // With this option off, Qt asks before an existing file is chosen for saving.
    EXPECT_FALSE(picker->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(picker->nameFilters(),
              (QStringList{QString::fromUtf8("文本文件(*.txt)"), QString::fromUtf8("Word文件(*.doc)"),
                           QString::fromUtf8("所有文件(*.*)")}));
    EXPECT_EQ(picker->parentWidget(), &dialog);

    test::scratch_dir folder;
    const QString chosen = QString::fromStdString(folder.path() + "/saved.txt");
    dialog.m_strLocalPath = "/proposed/path";
    test::handle_modals([&](QWidget* w) {
        test::handle_modals([&](QWidget* files) {
            auto* save = qobject_cast<QFileDialog*>(files);
            ASSERT_NE(save, nullptr);
            // section('/', -1) keeps what follows the last slash, so a folder in front of the name
            // does not matter. value(0) gives an empty string, not an invalid access, if nothing
            // is selected. The name is my.doc although the dialog proposes /proposed/path.
            EXPECT_EQ(save->selectedFiles().value(0).section('/', -1), "my.doc");  // the initial name
            // "fileNameEdit" is the object name inside Qt's own file dialog, so this relies on the
            // picker not being the platform's native one.
            save->findChild<QLineEdit*>("fileNameEdit")->setText(chosen);  // typed by the user
            static_cast<QDialog*>(save)->accept();
        });
        click(w, IDC_BROWSE_DESTINATION);
        EXPECT_EQ(control<QLineEdit>(w, IDC_PATH)->text(), chosen);
        // A cancelled browse leaves the box alone.
        test::handle_modals([](QWidget* files) { qobject_cast<QDialog*>(files)->reject(); });
        // The second browse starts with the chosen path already in the box, so a cancelled picker
        // that cleared or replaced it would be noticed.
        click(w, IDC_BROWSE_DESTINATION);
        EXPECT_EQ(control<QLineEdit>(w, IDC_PATH)->text(), chosen);
        click(w, IDOK);
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strLocalPath, chosen.toStdString());
}

// --- message boxes ---

TEST(MessageBox, ShowsItsTextsLiterally) {
    // Filled in by the handler and checked afterwards, because the box is out of reach once
    // show_message_box() has returned.
    QString text, informative;
    std::vector<Qt::TextFormat> formats;
    test::handle_modals([&](QWidget* w) {
        text = w->findChild<QLabel*>("qt_msgbox_label")->text();
        informative = w->findChild<QLabel*>("qt_msgbox_informativelabel")->text();
        // The format has to be checked as well as the text: QLabel::text() returns the markup as
        // it was set even when the label draws it as rich text. Only Qt::PlainText shows that the
        // user sees the tags themselves.
        for (const char* label : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
            formats.push_back(w->findChild<QLabel*>(label)->textFormat());
        QTest::mouseClick(qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok), Qt::LeftButton);
    });
    EXPECT_EQ(show_message_box(nullptr, "<b>bold</b>", box_buttons::ok, "<a href=\"x\">link</a>"), box_answer::ok);
    EXPECT_EQ(text, "<b>bold</b>");
    EXPECT_EQ(informative, "<a href=\"x\">link</a>");
    EXPECT_EQ(formats, (std::vector<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
}

// --- new directory ---

TEST(DialogCreatDirectory, StartsWithThePathAndTheCaretAtItsEnd) {
    CDialogCreatDirectory dialog;
    dialog.m_strPath = "/efs/";
    test::handle_modals([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Create Directory");
        auto* edit = control<QLineEdit>(w, IDC_PATH);
        EXPECT_EQ(edit->text(), "/efs/");
        // "/efs/" has five characters, so 5 is the place after the last slash, where a typed name
        // continues the path. The next check matters for the same reason: typing over a selection
        // would replace the path.
        EXPECT_EQ(edit->cursorPosition(), 5);
        EXPECT_FALSE(edit->hasSelectedText());
        // focusWidget() on a window names the child that has or will get the focus, so this holds
        // even if the window has not been activated yet.
        EXPECT_EQ(w->focusWidget(), edit);
        click(w, IDCANCEL);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST(DialogCreatDirectory, OkCreatesThePathAsTypedAndListsItsParentIntoTheStoredNode) {
    test::phone_and_frame setup;
    ASSERT_TRUE(setup.connect());
    ASSERT_TRUE(setup.open_directory("/efs"));
    struct make_case {
        const char* typed;  // nullptr: OK on the proposed text
        const char* created;
        // The typed text up to and including its last slash: "/efs/new_dir" gives "/efs/",
        // "/efs/with_slash/" gives itself, and "plain" gives the empty path. An empty string here
        // means that the opendir requests are not checked.
        const char* listed;
        const char* told;  // what the phone's refusal is told as; "" nothing
    };
    // The order matters. The cases share one phone, and the third lists /efs/ after the first two
    // have made their directories there, which the tree checks at the end build on.
    const make_case cases[] = {
        {"/efs/new_dir", "/efs/new_dir", "/efs/", ""},
        {"/efs/with_slash/", "/efs/with_slash/", "/efs/with_slash/", ""},
        {nullptr, "/efs/", "/efs/", "Cannot create the directory /efs/: File exists (error 17)"},
        // Made at the root; its parent, the empty path, cannot be listed.
        {"plain", "plain", "", "Cannot list : No such file or directory (error 2)"},
    };
    CEFSTreeView* tree = setup.frame().tree_view();
    for (const auto& c : cases) {
        setup.phone().clear_requests();
        test::box_recorder boxes;
        CDialogCreatDirectory dialog(tree);
        // The listing goes into the node stored here. It is looked up anew in each pass, since the
        // case before has relisted into the same node.
        dialog.m_hTreeItem = tree->id_of(setup.tree_item("/efs"));
        dialog.m_strPath = "/efs/";
        test::handle_modals([&](QWidget* w) {
            if (c.typed) control<QLineEdit>(w, IDC_PATH)->setText(c.typed);
            click(w, IDOK);
        });
        // Accepted even in the cases that the phone refuses: the dialog closes on OK, and the
        // error is told in a box of its own, which is why the boxes are checked only after
        // drain().
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        ASSERT_TRUE(setup.drain());
        const auto requests = test::decode_requests(setup.phone().requests());
        const auto made = test::requests_of(requests, sim::efs_cmd::mkdir);
        ASSERT_EQ(made.size(), 1u) << c.created;
        // The path is sent exactly as typed, with its trailing slash if it has one and with no
        // leading slash added to "plain".
        EXPECT_EQ(made[0].path, c.created);
        const auto listed = test::requests_of(requests, sim::efs_cmd::opendir);
        if (*c.listed) {
            ASSERT_EQ(listed.size(), 1u) << c.created;
            EXPECT_EQ(listed[0].path, c.listed);
        }
        // A failed creation, and a failed listing of a parent that is no path, say so.
        const QStringList told = boxes.texts();
        if (*c.told) {
            ASSERT_FALSE(told.isEmpty()) << c.created;
            // Only the first box is compared, so a case that expects a message allows others after
            // it. A case that expects none allows no box at all.
            EXPECT_EQ(told.front(), c.told);
        } else {
            EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(setup.host_path("/efs/new_dir")));
    EXPECT_TRUE(std::filesystem::is_directory(setup.host_path("/efs/with_slash")));
    // The relisting went into the node /efs, which now shows the new directories.
    EXPECT_NE(setup.tree_item("/efs/new_dir"), nullptr);
    EXPECT_NE(setup.tree_item("/efs/with_slash"), nullptr);
}

TEST(DialogCreatDirectory, CancelPostsNothing) {
    test::phone_and_frame setup;
    ASSERT_TRUE(setup.connect());
    // Connecting may have listed directories already. Those requests must not count against the
    // dialog.
    setup.phone().clear_requests();
    CDialogCreatDirectory dialog;
    dialog.m_hTreeItem = setup.frame().tree_view()->root_id();
    dialog.m_strPath = "/";
    test::handle_modals([](QWidget* w) {
        // The text is changed before Cancel, so the test also covers a path that was typed and
        // then given up, not just an untouched dialog.
        control<QLineEdit>(w, IDC_PATH)->setText("/never");
        click(w, IDCANCEL);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    ASSERT_TRUE(setup.drain());
    const auto requests = test::decode_requests(setup.phone().requests());
    EXPECT_TRUE(test::requests_of(requests, sim::efs_cmd::mkdir).empty());
    EXPECT_TRUE(test::requests_of(requests, sim::efs_cmd::opendir).empty());
}

}  // namespace
}  // namespace lumo
