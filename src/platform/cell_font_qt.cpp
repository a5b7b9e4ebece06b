// CellTextFont: the cell font registered with Qt's font database, one family per cell size and scale.
#include <QFontDatabase>
#include <QStringList>
#include <map>
#include <tuple>

#include "platform/cell_font.h"

namespace quorvel {

QFont CellTextFont(int width, int height, int scale) {
  static std::map<std::tuple<int, int, int>, QString> families;
  QString& family = families[{width, height, scale}];
  if (family.isEmpty()) {
    const std::string name = "Quorvel Cell " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                             std::to_string(scale);
    const int id =
        QFontDatabase::addApplicationFontFromData(QByteArray::fromStdString(CellFontBdf(width, height, scale, name)));
    family = QFontDatabase::applicationFontFamilies(id).value(0, QString::fromStdString(name));
  }
  QFont f(family);
  f.setPixelSize(height * scale);
  f.setFixedPitch(true);
  f.setKerning(false);
  // A glyph from another font would break the grid; the font has one for every byte.
  f.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::NoAntialias));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace quorvel
