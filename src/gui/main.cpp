// The updater's window program.
#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "gui/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("OrloBSL");
  try {
    orlo::TfrmMain window(QCoreApplication::arguments());
    window.show();
    return app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "OrloBSL", QString::fromUtf8(e.what()));
    return 1;
  }
}
