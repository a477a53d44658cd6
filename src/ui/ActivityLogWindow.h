#pragma once
#include "BaseWindow.h"

class QTextEdit;

// The small upload-log window the main window fills and shows.
class ActivityLogWindow : public BaseWindow
{
    Q_OBJECT
public:
    explicit ActivityLogWindow(QWidget* parent);
    ~ActivityLogWindow() override;

    // Replaces the whole text and shows its last lines.
    void setLogText(const QString& text);

    QTextEdit* logView = nullptr;
};
