// watch-emulator: plays a watch on a pseudo-terminal. See README.md.

#include "DataSet.h"
#include "EmulatorCore.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: watch-emulator [--port-file PATH] [--identity TEXT] [--mode application|bootloader]\n"
                 "                      [--dataset FILE] [--flash-out FILE] [--throttle] [--fault KNOB[=VALUE]]...\n"
                 "       watch-emulator --generate-dataset FILE [--activities N] [--points M]\n"
                 "stdin commands: dump PATH | unplug | quit\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A closed pipe on stdout must not kill the emulator mid-test.
    std::signal(SIGPIPE, SIG_IGN);

    EmulatorOptions options;
    QStringList faultKnobs;
    QString generatePath;
    bool generate = false; // an empty FILE is refused, not taken for "no generation"
    int activities = 10;
    int points = 100;

    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Takes the next argument as the option's value and moves i past it; at the end of the
        // list it reports the option and fails.
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "watch-emulator: %s needs a value\n", qPrintable(arg));
                return false;
            }
            *out = args.at(++i);
            return true;
        };
        // A missing value, non-numeric text and a negative number all fail with the same message.
        auto number = [&](int* out) {
            QString text;
            bool ok = value(&text);
            if (ok)
                *out = text.toInt(&ok);
            if (!ok || *out < 0)
                std::fprintf(stderr, "watch-emulator: %s needs a number\n", qPrintable(arg));
            return ok && *out >= 0;
        };
        bool ok = true;
        QString text;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            usage();
            return 0;
        } else if (arg == QLatin1String("--port-file")) {
            ok = value(&options.portFile);
        } else if (arg == QLatin1String("--identity")) {
            ok = value(&options.identity);
        } else if (arg == QLatin1String("--mode")) {
            ok = value(&options.mode);
        } else if (arg == QLatin1String("--dataset")) {
            ok = value(&options.dataset);
        } else if (arg == QLatin1String("--flash-out")) {
            ok = value(&options.flashOut);
        } else if (arg == QLatin1String("--throttle")) {
            options.throttle = true;
        } else if (arg == QLatin1String("--fault")) {
            ok = value(&text);
            // Knobs are only collected here; they are parsed after the loop, and only when no
            // dataset is generated.
            faultKnobs << text;
        } else if (arg == QLatin1String("--generate-dataset")) {
            ok = value(&generatePath);
            generate = true;
        } else if (arg == QLatin1String("--activities")) {
            ok = number(&activities);
        } else if (arg == QLatin1String("--points")) {
            ok = number(&points);
        } else if (arg.startsWith(QLatin1String("--"))) {
            // Options of other roles: "--name value" or a bare "--name".
            const QString name = arg.mid(2);
            // A following argument that starts with "--" is taken as the next option: "--reboot-ms
            // 500" stores "500", while "--foo --bar" stores foo with an empty value.
            if (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--")))
                options.extra.insert(name, args.at(++i));
            else
                options.extra.insert(name, QString());
        } else {
            std::fprintf(stderr, "watch-emulator: unexpected argument %s\n", qPrintable(arg));
            ok = false;
        }
        // Any bad argument prints usage and exits with 2, the same code a bad fault knob gets
        // later.
        if (!ok) {
            usage();
            return 2;
        }
    }

    // Generation ignores every other option and ends the program without creating the emulator.
    if (generate) {
        QString error;
        if (!DataSet::generate(activities, points).save(generatePath, &error)) {
            std::fprintf(stderr, "watch-emulator: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }

    QString error;
    if (!options.faults.parse(faultKnobs, &error)) {
        std::fprintf(stderr, "watch-emulator: %s\n", qPrintable(error));
        return 2;
    }

    // The dataset is loaded here only to check it, so a bad file fails with exit code 1 before the
    // core is created.
    if (!options.dataset.isEmpty()) {
        DataSet check;
        if (!check.load(options.dataset, &error)) {
            std::fprintf(stderr, "watch-emulator: %s\n", qPrintable(error));
            return 1;
        }
    }

    EmulatorCore core(options);
    // The waits the roles read later: a bad one ends the run here rather than half way.
    for (const char* wait : {"reboot-ms", "chip-erase-wait", "chip-pacing"})
        core.optionMs(QLatin1String(wait), 0);
    // Queued, so quit runs from the event loop after the code that emitted quitRequested has
    // returned.
    QObject::connect(&core, &EmulatorCore::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!core.start(&error)) {
        std::fprintf(stderr, "watch-emulator: %s\n", qPrintable(error));
        return 1;
    }
    // The exit code comes from the event loop.
    return app.exec();
}
