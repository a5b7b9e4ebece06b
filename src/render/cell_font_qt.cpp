// SPDX-License-Identifier: MIT
// CellTextFont: the cell font registered with Qt's font database, one family per cell size.
#include <QFontDatabase>
#include <QStringList>
#include <map>
#include <utility>

#include "render/cell_font.h"

namespace quorvel {

QFont CellTextFont(int width, int height) {
  static std::map<std::pair<int, int>, QString> families;
  QString& family = families[{width, height}];
  if (family.isEmpty()) {
    const std::string name = "Quorvel Cell " + std::to_string(width) + "x" + std::to_string(height);
    const int id =
        QFontDatabase::addApplicationFontFromData(QByteArray::fromStdString(CellFontTtf(width, height, name)));
    family = QFontDatabase::applicationFontFamilies(id).value(0, QString::fromStdString(name));
  }
  QFont f(family);
  f.setPixelSize(height);
  f.setFixedPitch(true);
  f.setKerning(false);
  // A glyph from another font would break the grid; the font has one for every byte.
  f.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::NoAntialias));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace quorvel
