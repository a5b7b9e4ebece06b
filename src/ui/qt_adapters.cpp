// QtClipboard over QGuiApplication's clipboard.
#include "ui/qt_adapters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/cp437.h"

namespace quorvel {

bool QtClipboard::HasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasText();
}

std::string QtClipboard::Text() { return Utf8ToCp437Text(QGuiApplication::clipboard()->text().toStdString()); }

}  // namespace quorvel
