// The start-up benchmark's comparison: a bare Qt widgets window the size of the
// login window, in a program that links Qt Widgets alone. Prints the wall clock
// (ns) at the moment the window is exposed.
#include "ExposedProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(720, 350);
    window.show();
    ExposedProbe::reportWhenExposed([&window] { return &window; });
    return QApplication::exec();
}
