// The updater's window program.
#include <time.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "gui/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("OrloBSL");
  // The installed desktop entry and icon (packaging/desktop): the desktop
  // shell matches the window to its entry by this name, and the window shows
  // the icon where the theme has it.
  QGuiApplication::setDesktopFileName("orlobsl");
  QApplication::setWindowIcon(QIcon::fromTheme("orlobsl"));
  try {
    orlo::TfrmMain window(QCoreApplication::arguments());
    window.show();
    // bench/window_start_bench asks the program to note (in the file the
    // variable names) when its window is up, and to end there.
    if (const char* probe = std::getenv("ORLOBSL_STARTUP_PROBE")) {
      QTimer::singleShot(0, [probe] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (std::FILE* out = std::fopen(probe, "w")) {
          std::fprintf(out, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
          std::fclose(out);
        }
        std::_Exit(0);
      });
    }
    return app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "OrloBSL", QString::fromUtf8(e.what()));
    return 1;
  }
}
