#pragma once

// Long waits of the windows (defaults: the specified values).
namespace UiTimings {
inline int loginCheckIntervalMs() { return 1000; }
inline int updaterLaunchIntervalMs() { return 1000; }
} // namespace UiTimings
