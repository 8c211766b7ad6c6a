#include "ui/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace lumo {

namespace {

// Every picture is drawn on a 16 by 16 grid and scaled to the wanted size.
using drawing = std::function<void(QPainter&)>;

QPixmap render(int size, const drawing& draw) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(size / 16.0, size / 16.0);
    draw(painter);
    return pixmap;
}

QIcon icon_of(const drawing& draw) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(render(size, draw));
    return icon;
}

void draw_folder(QPainter& p) {
    const QColor outline(150, 105, 10);
    // Tab and back.
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(14.5, 5.0);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setPen(QPen(outline, 1.0));
    p.setBrush(QColor(230, 175, 40));
    p.drawPath(back);
    // Front flap, lighter.
    QLinearGradient front(0, 6, 0, 14);
    front.setColorAt(0, QColor(255, 226, 110));
    front.setColorAt(1, QColor(245, 195, 55));
    p.setBrush(front);
    p.drawRect(QRectF(1.5, 6.5, 13.0, 7.0));
}

void draw_page(QPainter& p) {
    QPainterPath page;
    page.moveTo(2.5, 0.5);
    page.lineTo(10.5, 0.5);
    page.lineTo(13.5, 3.5);
    page.lineTo(13.5, 15.5);
    page.lineTo(2.5, 15.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1.0));
    p.setBrush(Qt::white);
    p.drawPath(page);
    // Folded corner.
    p.setBrush(QColor(215, 215, 215));
    QPainterPath corner;
    corner.moveTo(10.5, 0.5);
    corner.lineTo(10.5, 3.5);
    corner.lineTo(13.5, 3.5);
    corner.closeSubpath();
    p.drawPath(corner);
    // Lines of text above and below the lettering.
    p.setPen(QPen(QColor(170, 170, 170), 0.8));
    p.drawLine(QPointF(4, 3.5), QPointF(9, 3.5));
    p.drawLine(QPointF(4, 12.5), QPointF(12, 12.5));
    // DOC in red.
    QFont font;
    font.setFamily(QStringLiteral("Sans Serif"));
    font.setBold(true);
    font.setPixelSize(5);
    font.setStretch(QFont::Condensed);
    p.setFont(font);
    p.setPen(QColor(200, 20, 20));
    p.drawText(QRectF(2.5, 5.0, 11.0, 6.0), Qt::AlignCenter, QStringLiteral("DOC"));
}

void draw_protected(QPainter& p) {
    draw_folder(p);
    const QColor red(215, 25, 25);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3.2));
    p.drawEllipse(QPointF(10.5, 10.5), 4.2, 4.2);
    p.setPen(QPen(red, 1.8));
    p.drawEllipse(QPointF(10.5, 10.5), 4.2, 4.2);
    p.drawLine(QPointF(7.6, 7.6), QPointF(13.4, 13.4));
}

void draw_plug(QPainter& p) {
    const QColor body(40, 110, 190);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(QRectF(4.5, 1.0, 1.6, 4.0));  // prongs
    p.drawRect(QRectF(9.9, 1.0, 1.6, 4.0));
    p.setBrush(body);
    QPainterPath head;
    head.addRoundedRect(QRectF(3.0, 4.5, 10.0, 5.5), 1.5, 1.5);
    p.drawPath(head);
    p.drawRect(QRectF(6.5, 10.0, 3.0, 2.5));
    p.setPen(QPen(body, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    cable.moveTo(8.0, 12.5);
    cable.cubicTo(8.0, 15.5, 13.0, 13.0, 14.5, 15.5);
    p.drawPath(cable);
}

void draw_app(QPainter& p) {
    // A phone body with a small folder on its screen.
    p.setPen(QPen(QColor(30, 30, 30), 0.8));
    p.setBrush(QColor(60, 70, 85));
    p.drawRoundedRect(QRectF(3.0, 0.5, 10.0, 15.0), 1.8, 1.8);
    p.setBrush(QColor(200, 230, 250));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(4.2, 2.0, 7.6, 10.0));
    p.save();
    p.translate(4.6, 4.0);
    p.scale(0.42, 0.42);
    draw_folder(p);
    p.restore();
    p.setBrush(QColor(160, 170, 180));
    p.drawEllipse(QPointF(8.0, 13.8), 0.9, 0.9);
}

}  // namespace

QIcon app_icon() { return icon_of(draw_app); }
QPixmap app_pixmap(int size) { return render(size, draw_app); }
QIcon connect_icon() { return icon_of(draw_plug); }

QPixmap folder_pixmap() { return render(16, draw_folder); }
QPixmap page_pixmap() { return render(16, draw_page); }
QPixmap protected_pixmap() { return render(16, draw_protected); }

}  // namespace lumo
