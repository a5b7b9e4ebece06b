// SPDX-License-Identifier: MIT
// The program's own faces: loaded from its folder and put behind the faces the window asks for.
#include "ui/program_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace quorvel {

int LoadProgramFonts() {
#ifndef Q_OS_WIN
  // fontconfig gives the window its faces there, and the Linux package ships none of its own.
  return 0;
#else
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
  if (!folder.exists()) return 0;
  QStringList sans, mono;
  for (const QString& name :
       folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name)) {
    const int id = QFontDatabase::addApplicationFont(folder.filePath(name));
    if (id < 0) continue;
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
      QStringList& kind = QFontDatabase::isFixedPitch(family) ? mono : sans;
      if (!kind.contains(family)) kind << family;
    }
  }
  // A substitute is tried when a face is missing and for each glyph the face lacks: the system's
  // own faces stay where they are and complete. Wine, or Qt's offscreen platform on Windows, has
  // neither the window's faces nor the generic names the offscreen platform asks for.
  const QStringList sansNames = {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                                 QStringLiteral("Sans Serif"), QStringLiteral("MS Sans Serif"),
                                 QStringLiteral("Helvetica")};
  const QStringList monoNames = {QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                                 QStringLiteral("monospace"), QStringLiteral("Courier New")};
  for (const QString& name : sansNames)
    if (!sans.contains(name)) QFont::insertSubstitutions(name, sans);
  for (const QString& name : monoNames)
    if (!mono.contains(name)) QFont::insertSubstitutions(name, mono);
  return static_cast<int>(sans.size() + mono.size());
#endif
}

}  // namespace quorvel
