// Makes, at build time, the icons the desktop shows for Hovra from the
// application's picture (Contents/Resources/AppIcon.png): the picture at the
// sizes an icon theme looks for, and a scalable one, laid out as the hicolor
// theme is. The scalable icon holds the picture itself (its PNG bytes as a
// data address inside an SVG): the picture is drawn with soft shadows and
// gradients that the SVG would only approximate.
//
//   hovra_make_desktop_icons <AppIcon.png> <hicolor folder> <icon name>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kSizes[] = {48, 128, 256};

bool writeFile(const std::filesystem::path& file, const QByteArray& bytes) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  QFile out(QString::fromStdString(file.string()));
  if (error || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "could not write %s\n", file.c_str());
    return false;
  }
  return true;
}

QByteArray scalableIcon(const QByteArray& png, const QSize& size, const std::string& name) {
  const QByteArray width = QByteArray::number(size.width());
  const QByteArray height = QByteArray::number(size.height());
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\"\n"
         "     width=\"" + width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + " " + height + "\">\n"
         "  <title>" + QByteArray::fromStdString(name) + "</title>\n"
         "  <image x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height +
         "\" preserveAspectRatio=\"xMidYMid meet\"\n"
         "         xlink:href=\"data:image/png;base64," + png.toBase64() + "\"/>\n"
         "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <AppIcon.png> <hicolor folder> <icon name>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path theme = argv[2];
  const std::string name = argv[3];
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "could not read %s\n", argv[1]);
    return 1;
  }
  const QByteArray png = source.readAll();
  const QImage picture = QImage::fromData(png, "PNG");
  if (picture.isNull()) {
    std::fprintf(stderr, "%s is not a PNG picture\n", argv[1]);
    return 1;
  }
  for (const int side : kSizes) {
    const QImage icon = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!icon.save(&buffer, "PNG")) return 1;
    const std::string folder = std::to_string(side) + "x" + std::to_string(side);
    if (!writeFile(theme / folder / "apps" / (name + ".png"), bytes)) return 1;
  }
  if (!writeFile(theme / "scalable" / "apps" / (name + ".svg"), scalableIcon(png, picture.size(), "Hovra"))) return 1;
  return 0;
}
