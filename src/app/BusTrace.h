#pragma once
#include <functional>

class QObject;

// A tap on the controller bus: each controller reports every message that
// reaches its handler. Nothing listens by default; tests and debugging do.
class BusTrace
{
public:
    using Sink = std::function<void(const char* receiver, int controller, int action, QObject* args)>;

    static void setSink(Sink sink) { sink_() = std::move(sink); }
    static void record(const char* receiver, int controller, int action, QObject* args)
    {
        if (sink_())
            sink_()(receiver, controller, action, args);
    }

private:
    static Sink& sink_()
    {
        static Sink sink;
        return sink;
    }
};
