// The window's pictures, drawn with QPainter when first asked for (no image files).
//
// The tree's three pictures are 16 by 16 pixels:
//   folder_pixmap        a closed yellow folder (ordinary directory)
//   page_pixmap          a white page lettered DOC in red (selected directory)
//   protected_pixmap     a folder crossed by a red prohibition sign (protected directory)
#pragma once

#include <QIcon>
#include <QPixmap>

namespace lumo {

QIcon app_icon();      // the application and window icon: a phone with a folder
QPixmap app_pixmap(int size);  // that icon at one size (the installed icon files)
QIcon connect_icon();  // the toolbar's connect button: a plug

QPixmap folder_pixmap();
QPixmap page_pixmap();
QPixmap protected_pixmap();

}  // namespace lumo
