#pragma once
#include <QPushButton>

// An image button with its own selection flag, showing one picture while
// checked and another while not (the push button itself is not checkable).
class MyCheckBtn : public QPushButton
{
    Q_OBJECT
public:
    MyCheckBtn(QWidget* parent, int deviceType, int x, int y, const QString& checkedImage,
               const QString& uncheckedImage);

    void setChecked(bool checked);
    bool isChecked() const { return checked; }
    int deviceType() const { return type; }

private:
    bool checked = false;
    QString checkedImage;
    QString uncheckedImage;
    int left = 0;
    int top = 0;
    int type = 0;
};
