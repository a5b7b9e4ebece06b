// SPDX-License-Identifier: MIT
// QtClipboard over QGuiApplication's clipboard, and the desktop's bell.
#include "ui/qt_adapters.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "surface/cp437.h"

namespace quorvel {

// Asks QGuiApplication for the clipboard on each call and keeps no copy; the bell goes through the
// event loop.
bool QtClipboard::HasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasText();
}

std::function<void()> DesktopBell() {
  return [] {
    // Queued even when called on the GUI thread, so the caller returns before the beep.
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
  };
}

std::string QtClipboard::Text() { return Utf8ToCp437Text(QGuiApplication::clipboard()->text().toStdString()); }

}  // namespace quorvel
