/*
 * Shows the selected or unselected picture of a model button and sizes the button to that picture.
 */
#include "MyCheckBtn.h"

#include <QPixmap>

MyCheckBtn::MyCheckBtn(QWidget* parent, int deviceType, int x, int y, const QString& checkedImage,
                       const QString& uncheckedImage)
    : QPushButton(parent)
    , checkedImage(checkedImage)
    , uncheckedImage(uncheckedImage)
    , left(x)
    , top(y)
    , type(deviceType)
{
}

void MyCheckBtn::setChecked(bool on)
{
    checked = on;
    const QPixmap picture(on ? checkedImage : uncheckedImage);
    setIcon(QIcon(picture));
    setIconSize(picture.size());
    setAttribute(Qt::WA_TranslucentBackground);
    setFlat(true);
    // The geometry follows the picture, so each change of state can resize the button at the same
    // left and top.
    setGeometry(left, top, picture.width(), picture.height());
}
