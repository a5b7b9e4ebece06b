// Quorvel: the main window with its hidden command window, and the message loop.
#include <QApplication>

#include "ui/Unit1.h"
#include "ui/Unit2.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  quorvel::TForm2 Form2;
  quorvel::TForm1 Form1(Form2);
  Form1.show();
  return app.exec();
}
