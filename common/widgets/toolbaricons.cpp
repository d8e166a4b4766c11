// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbaricons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ostrev
{
namespace
{

// One palette serves all icons; every drawing below works in a 32 x 32 space that toolbarIcon
// scales to each pixmap size.
const QColor kInk(0x30, 0x30, 0x30);
const QColor kPaper(Qt::white);
const QColor kBlue(0x2a, 0x6f, 0xc9);
const QColor kGreen(0x2e, 0x8b, 0x3e);
const QColor kRed(0xc6, 0x28, 0x28);

// A sheet with a folded corner, in a 32 x 32 box.
void sheet(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    // The top edge stops 6 units short of the right side and a diagonal cuts down 6 units, which
    // draws the folded corner.
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 6, r.top());
    path.lineTo(r.right(), r.top() + 6);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawPath(path);
}

void lines(QPainter &p, double x, double y, double width, int count)
{
    p.setPen(QPen(kInk.lighter(180), 1.5));
    // Lines are 4 units apart: lines(p, 11, 24, 10, 2) draws at y 24 and y 28, each 10 units long.
    for (int i = 0; i < count; ++i)
        p.drawLine(QPointF(x, y + i * 4), QPointF(x + width, y + i * 4));
}

void box(QPainter &p, const QRectF &r, bool ticked)
{
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRect(r);
    if (!ticked)
        return;
    // The tick runs from the box's left middle down near the bottom centre and up to its top right
    // corner.
    p.setPen(QPen(kGreen, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{{r.left() + 2, r.center().y()},
                             {r.center().x() - 1, r.bottom() - 2},
                             {r.right() - 1, r.top() + 1}});
}

void draw(QPainter &p, ToolbarIcon kind)
{
    switch (kind) {
    // Shapes are painted in order, each over the ones before: the printer body covers the lower
    // part of the paper going in, and the paper coming out covers the body.
    case ToolbarIcon::Print:
        sheet(p, QRectF(9, 2, 14, 12));
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(0x9e, 0xa7, 0xb3));
        p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
        sheet(p, QRectF(9, 20, 14, 10));
        lines(p, 11, 24, 10, 2);
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(25, 16), 1.5, 1.5);
        break;
    case ToolbarIcon::Preview:
        sheet(p, QRectF(4, 2, 20, 26));
        lines(p, 7, 8, 13, 4);
        p.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(23, 23), QPointF(29, 29));
        p.setPen(QPen(kBlue, 2));
        p.setBrush(QColor(220, 235, 255, 200));
        p.drawEllipse(QPointF(19, 19), 6, 6);
        break;
    case ToolbarIcon::Pdf: {
        sheet(p, QRectF(5, 2, 22, 28));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        // The red band and the label share one rectangle, so the text stays centred in the band.
        p.drawRect(QRectF(3, 16, 26, 10));
        QFont f;
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(3, 16, 26, 10), Qt::AlignCenter, QStringLiteral("PDF"));
        break;
    }
    case ToolbarIcon::Designer:
        sheet(p, QRectF(3, 2, 20, 26));
        lines(p, 6, 8, 13, 2);
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(0xf2, 0xb1, 0x34));
        p.drawPolygon(QPolygonF{{14, 26}, {27, 9}, {30, 12}, {17, 29}, {13, 30}});
        break;
    case ToolbarIcon::SaveToArchive:
        // A database cylinder with an arrow going in.
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kBlue.lighter(150));
        p.drawRect(QRectF(4, 11, 20, 15));
        p.drawEllipse(QRectF(4, 22, 20, 7));
        p.setPen(Qt::NoPen);
        // A borderless rectangle just inside the body hides most of the bottom ellipse's upper
        // outline, leaving its lower curve as the cylinder's base; the top ellipse is drawn after
        // it.
        p.drawRect(QRectF(4.8, 14, 18.4, 11));
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kBlue.lighter(170));
        p.drawEllipse(QRectF(4, 8, 20, 7));
        p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(24, 2), QPointF(24, 12));
        p.drawPolyline(QPolygonF{{20, 8}, {24, 12}, {28, 8}});
        break;
    case ToolbarIcon::SelectAll:
    case ToolbarIcon::DeselectAll: {
        const bool ticked = kind == ToolbarIcon::SelectAll;
        for (int i = 0; i < 3; ++i)
            box(p, QRectF(4, 3 + i * 9.5, 7, 7), ticked);
        lines(p, 14, 6.5, 14, 1);
        lines(p, 14, 16, 14, 1);
        lines(p, 14, 25.5, 14, 1);
        break;
    }
    }
}

} // namespace

QIcon toolbarIcon(ToolbarIcon kind)
{
    QIcon icon;
    // Each size is drawn rather than scaled from one pixmap: 24 uses a factor of 0.75 and 48 a
    // factor of 1.5.
    for (int size : {24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        draw(p, kind);
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace ostrev
