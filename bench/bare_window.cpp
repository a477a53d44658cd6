// The start-up benchmark's comparisons: a bare Qt widgets window the size of
// the login window, in programs of their own. Prints the wall clock (ns) at the
// moment the window is exposed. Built three times:
//   bench_bare_window          links Qt Widgets alone
//   bench_bare_window_shared   also asks for OpenGL contexts shared between windows
//                              (Qt then makes one context before the application object is done)
//   bench_bare_window_web      also links the web engine, which asks for the same itself
#include "ExposedProbe.h"

#include <QApplication>
#include <QWidget>

#ifdef BARE_WEB_ENGINE
#include <QWebEngineView>

#include <cstdio>
#endif

int main(int argc, char* argv[])
{
#if defined(BARE_SHARED_CONTEXTS) || defined(BARE_WEB_ENGINE)
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    QApplication app(argc, argv);
#ifdef BARE_WEB_ENGINE
    // Names a symbol of the engine, so the linker keeps the library whatever its flags.
    if (argc > 99)
        std::puts(QWebEngineView::staticMetaObject.className());
#endif
    QWidget window;
    window.setFixedSize(720, 350);
    window.show();
    ExposedProbe::reportWhenExposed([&window] { return &window; });
    return QApplication::exec();
}
