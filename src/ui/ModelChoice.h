#pragma once

class EventArgsDevice;
class QWidget;

// What both model-choice windows do once the user has picked a model for a
// watch stuck in its bootloader: the devices controller puts that model's
// driver on the watch's port (the probe driver goes; the controller is the one
// owner throughout) and files it as found in bootloader mode. A watch that
// moved to another port since the window was shown is followed there, and the
// window's record names the new port. False, with an Error line, when nothing
// could be put in place (the port did not open, for one); then nothing is
// reported and the window stays.
namespace ModelChoice {

bool apply(int deviceType, EventArgsDevice* record);

// A window keeps its own copy of the device record, field by field; a null
// source leaves the copy as it is.
void copyRecord(const EventArgsDevice* from, EventArgsDevice* to);

// The offered models, in the order shown (bands are never offered).
struct Model
{
    int deviceType;
    const char* label;
    const char* checkedImage;
    const char* uncheckedImage;
    int y;
};
extern const Model kModels[5];

} // namespace ModelChoice
