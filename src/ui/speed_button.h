// SPDX-License-Identifier: MIT
// A panel button whose caption is a byte string in which CR breaks the text into lines.
#pragma once

#include <QPushButton>
#include <string>

namespace quorvel {

class SpeedButton final : public QPushButton {
 public:
  explicit SpeedButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::NoFocus); }

  void SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    std::string shown = caption;
    for (char& c : shown)
      if (c == '\r') c = '\n';
    setText(QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size())));
  }
  const std::string& Caption() const { return caption_; }

 private:
  std::string caption_;
};

}  // namespace quorvel
