// The start benchmark's baseline: the least a Qt Widgets program does to list eight apps, a
// QMainWindow holding a QListWidget. It writes "listed" and a line break once the window is shown
// with its rows, as the program's start probe does, and quits.

#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  auto* list = new QListWidget(&window);
  for (const char* name : {"Brightloaf", "Driftwood", "Fernly", "Lanternfish", "Ledgerly", "Quillnote", "Tempotap",
                           "Tidewatch"}) {
    list->addItem(QString::fromLatin1(name));
  }
  window.setCentralWidget(list);
  window.resize(900, 600);
  window.show();
  QTimer::singleShot(0, &application, [] {
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, "listed\n", 7);
    QApplication::quit();
  });
  return QApplication::exec();
}
