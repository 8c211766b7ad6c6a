// The pictures of the window for the documentation (lumo-screenshot): its command line and the window picture.
#include <QImage>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ui/detail_list_view.h"
#include "ui/main_frame.h"
#include "ui/screenshot/screenshot_command_line.h"
#include "ui/screenshot/window_screenshot.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

using test::wait_until;

// True once a row has "File" in its type column. An empty list, or one with directories alone,
// gives false.
bool list_shows_files(const CDetailListView* list) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(CDetailListView::col_type) == "File") return true;
    return false;
}

TEST(ScreenshotCommandLine, OnePictureAndTheRestForTheWindowInOrder) {
    // The picture option and its file name are taken out wherever they stand. The other arguments
    // keep their order, and "--port" keeps its value.
    const auto window = parse_screenshot_command_line({"--port", "ttyUSB2", "--screenshot", "w.png", "--simulate"});
    EXPECT_EQ(window.error, "");
    EXPECT_EQ(window.window_picture, "w.png");
    EXPECT_EQ(window.copy_picture, "");
    EXPECT_EQ(window.window_args, (std::vector<std::string>{"--port", "ttyUSB2", "--simulate"}));
    // The form with "=" is accepted too, and an argument meant for the window is passed on
    // unsplit.
    const auto copy = parse_screenshot_command_line({"--simulate=/srv/phone", "--copy-screenshot=c.png"});
    EXPECT_EQ(copy.error, "");
    EXPECT_EQ(copy.copy_picture, "c.png");
    EXPECT_EQ(copy.window_args, std::vector<std::string>{"--simulate=/srv/phone"});
    const auto hex = parse_screenshot_command_line({"--hex-screenshot", "h.png", "--simulate"});
    EXPECT_EQ(hex.error, "");
    EXPECT_EQ(hex.hex_picture, "h.png");
    EXPECT_EQ(hex.window_args, std::vector<std::string>{"--simulate"});
    EXPECT_TRUE(parse_screenshot_command_line({"--help"}).help);

    // Exactly one picture must be asked for, so none and two give the same message. A missing file
    // name and an empty one after "=" are also refused alike. Each row has at least one argument,
    // which args.front() relies on.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--simulate"}, "give one of --screenshot FILE, --copy-screenshot FILE and --hex-screenshot FILE"},
        {{"--screenshot", "a.png", "--copy-screenshot", "b.png"},
         "give one of --screenshot FILE, --copy-screenshot FILE and --hex-screenshot FILE"},
        {{"--copy-screenshot", "a.png", "--hex-screenshot", "b.png"},
         "give one of --screenshot FILE, --copy-screenshot FILE and --hex-screenshot FILE"},
        {{"--screenshot"}, "--screenshot needs a file name"},
        {{"--copy-screenshot="}, "--copy-screenshot needs a file name"},
    };
    for (const auto& c : refused) EXPECT_EQ(parse_screenshot_command_line(c.args).error, c.error) << c.args.front();
}

TEST(WindowScreenshot, ConnectsListsADirectoryWithFilesAndSavesThePicture) {
    test::phone_and_frame setup;
    test::scratch_dir folder;
    const std::string file = folder.path() + "/window.png";
    // Empty until the callback runs, which keeps "not finished yet" apart from "finished without a
    // picture".
    std::optional<bool> saved;
    take_window_screenshot(&setup.frame(), file, [&](bool ok) { saved = ok; });
    // The limit is given explicitly because connecting, listing and saving must all fit in it.
    ASSERT_TRUE(wait_until([&] { return saved.has_value(); }, 60000));
    EXPECT_TRUE(*saved);
    EXPECT_EQ(setup.frame().connect_state(), state_connected);
    EXPECT_TRUE(list_shows_files(setup.frame().list_view()));
    const QImage picture(QString::fromStdString(file));
    ASSERT_FALSE(picture.isNull());
    // The picture is measured in device pixels: at a ratio of 2 the 1180 x 560 window gives 2360 x
    // 1120.
    EXPECT_EQ(picture.size(), QSize(1180, 560) * setup.frame().devicePixelRatio());
}

TEST(WindowScreenshot, APortThatDoesNotOpenEndsWithoutAPicture) {
    test::box_recorder boxes;
    test::phone_and_frame setup;
    // The added port takes the first place in the menu, so selecting ID_FIRST_PORT picks it
    // instead of the simulated phone's port.
    setup.frame().add_leading_port("Gone (/dev/lumo-test-no-such-port)");
    setup.frame().OnSelectPort(ID_FIRST_PORT);
    test::scratch_dir folder;
    const std::string file = folder.path() + "/window.png";
    std::optional<bool> saved;
    take_window_screenshot(&setup.frame(), file, [&](bool ok) { saved = ok; });
    // The callback has to come on failure as well; a caller waiting for it would otherwise never
    // finish.
    ASSERT_TRUE(wait_until([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);
    // Exactly one box is expected: the failed open is reported once, and the missing picture adds
    // no message.
    EXPECT_EQ(boxes.texts(), QStringList{"Open Port Failed"});
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace lumo
