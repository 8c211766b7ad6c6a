// The picture of the window for the documentation (lumo --screenshot).
#include <QImage>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ui/detail_list_view.h"
#include "ui/main_frame.h"
#include "ui/window_screenshot.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

using test::wait_until;

// One row of type "File" is enough; an empty list, or one without files, gives false.
bool list_shows_files(const CDetailListView* list) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(CDetailListView::col_type) == "File") return true;
    return false;
}

TEST(WindowScreenshot, ConnectsListsADirectoryWithFilesAndSavesThePicture) {
    test::phone_and_frame setup;
    test::scratch_dir folder;
    const std::string file = folder.path() + "/window.png";
    // Empty until the callback runs, then true or false, so a wait that times out is not mistaken
    // for a failed save. The callback writes to it by reference, so it must outlive the wait.
    std::optional<bool> saved;
    take_window_screenshot(&setup.frame(), file, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(wait_until([&] { return saved.has_value(); }, 60000));
    EXPECT_TRUE(*saved);
    EXPECT_EQ(setup.frame().connect_state(), state_connected);
    EXPECT_TRUE(list_shows_files(setup.frame().list_view()));
    const QImage picture(QString::fromStdString(file));
    ASSERT_FALSE(picture.isNull());
    // The expected size is in logical pixels, while the image is stored in device pixels: at a
    // ratio of 2 it is 2360 by 1120.
    EXPECT_EQ(picture.size(), QSize(1180, 560) * setup.frame().devicePixelRatio());
}

TEST(WindowScreenshot, APortThatDoesNotOpenEndsWithoutAPicture) {
    test::box_recorder boxes;
    test::phone_and_frame setup;
    setup.frame().add_leading_port("Gone (/dev/lumo-test-no-such-port)");
    // The port just added leads the list, so the first port id selects it in place of the
    // simulated phone's.
    setup.frame().OnSelectPort(ID_FIRST_PORT);
    test::scratch_dir folder;
    const std::string file = folder.path() + "/window.png";
    std::optional<bool> saved;
    take_window_screenshot(&setup.frame(), file, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(wait_until([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);
    // Comparing the whole list also shows that no second box followed the failure.
    EXPECT_EQ(boxes.texts(), QStringList{"Open Port Failed"});
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace lumo
