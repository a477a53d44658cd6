// Start-up time: from the moment the process was started until its first
// window is on the screen (mapped and exposed).
//   bench_startup program   the real start-up (quorvaMain) until the login window shows
// bench_bare_window (bare_window.cpp) is the comparison: a bare Qt widgets
// window in a program of its own, so it loads none of the program's libraries.
// Prints the wall clock (CLOCK_REALTIME, ns) at the moment the window was
// exposed; bench_startup.sh takes the start time just before it runs the process.
#include "ExposedProbe.h"
#include "LoginWindow.h"
#include "SingleObject.h"
#include "Startup.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "program") == 0) {
        // quorvaMain builds the application object itself: the probe is armed
        // from the application's constructor.
        qAddPreRoutine([] {
            ExposedProbe::reportWhenExposed([]() -> QWidget* {
                return SingleObject<LoginWindow>::exists() ? LoginWindow::instance() : nullptr;
            });
        });
        char* args[] = {argv[0], nullptr};
        return quorvaMain(1, args);
    }
    std::fprintf(stderr, "usage: bench_startup program\n");
    return 2;
}
