// Draws the maker's logo, Contents/Resources/TavrinLogo.png: a blue tile
// whose white letter T is cut from two strokes, the crossbar bending down at
// its ends like a roof, with a yellow spark above the right end. No text: it
// stands beside the maker's name. The picture is committed; run this program
// again only to change it:
//
//   cmake --build build --target hovra_make_tavrin_logo
//   QT_QPA_PLATFORM=offscreen build/app/hovra_make_tavrin_logo app/bundle/Resources/TavrinLogo.png
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cstdio>

#include "app/ui/Shapes.h"
#include "core/Theme.h"
#include "core/fonts/QtColor.h"

namespace {

constexpr int kPixels = 256;
constexpr double kGrid = 100.0;  // the drawing's own units

void drawTile(QPainter& painter) {
  const QPainterPath tile = ui::continuousRoundedRect(QRectF(4, 4, 92, 92), 22);
  QLinearGradient face(QPointF(0, 4), QPointF(0, 96));
  face.setColorAt(0, toQColor(Theme::blueBright));
  face.setColorAt(1, toQColor(Theme::blueDark));
  painter.setPen(Qt::NoPen);
  painter.setBrush(face);
  painter.drawPath(tile);
  // A thin light keyline inside the edge, as the plates have.
  QColor keyline = toQColor(Theme::paper);
  keyline.setAlphaF(0.35f);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(keyline, 1.6));
  painter.drawPath(ui::continuousRoundedRect(QRectF(9, 9, 82, 82), 17));
}

void drawLetter(QPainter& painter) {
  QPen stroke(toQColor(Theme::paper), 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(stroke);
  painter.setBrush(Qt::NoBrush);
  QPainterPath roof;
  roof.moveTo(24, 42);
  roof.quadTo(50, 24, 76, 42);
  painter.drawPath(roof);
  painter.drawLine(QPointF(50, 33), QPointF(50, 78));
}

void drawSpark(QPainter& painter) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(Theme::yellow));
  // A four-pointed star.
  const QPointF centre(76, 22);
  QPainterPath star;
  constexpr double kOuter = 9;
  constexpr double kInner = 2.6;
  star.moveTo(centre + QPointF(0, -kOuter));
  star.lineTo(centre + QPointF(kInner, -kInner));
  star.lineTo(centre + QPointF(kOuter, 0));
  star.lineTo(centre + QPointF(kInner, kInner));
  star.lineTo(centre + QPointF(0, kOuter));
  star.lineTo(centre + QPointF(-kInner, kInner));
  star.lineTo(centre + QPointF(-kOuter, 0));
  star.lineTo(centre + QPointF(-kInner, -kInner));
  star.closeSubpath();
  painter.drawPath(star);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  QImage image(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(kPixels / kGrid, kPixels / kGrid);
    drawTile(painter);
    drawLetter(painter);
    drawSpark(painter);
  }
  if (!image.save(QString::fromLocal8Bit(argv[1]), "png")) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
