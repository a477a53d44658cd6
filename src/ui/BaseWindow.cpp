/*
 * Shared behaviour and helpers for every window. Static style setters point a widget at resource
 * pictures named from a folder and a name, with -on, -down or -x suffixes for hover, pressed and
 * disabled looks. The factories size buttons and widgets from a picture, and further helpers make
 * the font and labels and open addresses. Each instance paints backgroundImage, decoded again only
 * when its path changes, and follows left-button drags by keeping the press offset. Messages for
 * the controllers leave through send, which emits controllersCommunication and then deletes the
 * argument object.
 */
#include "BaseWindow.h"

#include "Globals.h"

#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

#include "QuorvaPushButton.h"

namespace {

// For example joined("resources", "ja_JP") gives "resources/ja_JP", which the style setters then
// put between ":/" and the picture name.
QString joined(const QString& folder, const QString& subFolder)
{
    return folder + QLatin1Char('/') + subFolder;
}

// The picture is loaded only to read its size; a path that loads nothing gives a null pixmap, so
// the widget becomes 0 x 0.
void placeWithPixmapSize(QWidget* widget, int x, int y, const QString& imagePath)
{
    const QPixmap image(imagePath);
    widget->setGeometry(x, y, image.width(), image.height());
}

// Used with QPushButton and QuorvaPushButton; the picture is never drawn here, because the
// button's look comes later from a style sheet.
template <typename Button>
Button* makeButton(QWidget* parent, int x, int y, const QString& imagePath)
{
    auto* button = new Button(parent);
    button->setAttribute(Qt::WA_TranslucentBackground);
    button->setFlat(true);
    placeWithPixmapSize(button, x, y, imagePath);
    return button;
}

} // namespace

BaseWindow::BaseWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowIcon(QIcon(Globals::instance()->iconPath));
    // Only top-level windows lose the frame and get a translucent background; a window with a
    // parent keeps its default flags.
    if (!parent) {
        // Not kept above other windows: no stay-on-top hint.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocus(Qt::OtherFocusReason);
    }
}

BaseWindow::~BaseWindow() = default;

void BaseWindow::setButtonStyle(QWidget* widget, const QString& folder, const QString& name)
{
    widget->setStyleSheet(QString());
    // For example, folder "resources/layout" and name "X" give :/resources/layout/X.png normally,
    // X-on.png while hovered and X-down.png while pressed.
    widget->setStyleSheet(QStringLiteral("QPushButton{border-image: url(:/%1/%2.png);}"
                                         "QPushButton:hover{border-image: url(:/%1/%2-on.png);}"
                                         "QPushButton:pressed{border-image: url(:/%1/%2-down.png);}")
                              .arg(folder, name));
}

void BaseWindow::setLanguageButtonStyle(QWidget* widget, const QString& folder, const QString& subFolder,
                                        const QString& name)
{
    setButtonStyle(widget, joined(folder, subFolder), name);
}

void BaseWindow::setDisabledButtonStyle(QWidget* widget, const QString& folder, const QString& name)
{
    // Only the plain QPushButton rule is set, so hover and press show the same -x picture.
    widget->setStyleSheet(QStringLiteral("QPushButton{border-image: url(:/%1/%2-x.png);}").arg(folder, name));
}

void BaseWindow::setLanguageDisabledButtonStyle(QWidget* widget, const QString& folder, const QString& subFolder,
                                                const QString& name)
{
    setDisabledButtonStyle(widget, joined(folder, subFolder), name);
}

void BaseWindow::setLineEditStyle(QWidget* widget, const QString& folder, const QString& name)
{
    // The picture fills the field's border; LoginWindow uses it as a placeholder and clears it
    // once the field has text or focus.
    widget->setStyleSheet(QStringLiteral("QLineEdit{border-image: url(:/%1/%2.png);}").arg(folder, name));
}

void BaseWindow::setLanguageLineEditStyle(QWidget* widget, const QString& folder, const QString& subFolder,
                                          const QString& name)
{
    setLineEditStyle(widget, joined(folder, subFolder), name);
}

void BaseWindow::clearStyleSheet(QWidget* widget)
{
    widget->setStyleSheet(QString());
}

QPushButton* BaseWindow::createPushButton(QWidget* parent, int x, int y, const QString& imagePath)
{
    return makeButton<QPushButton>(parent, x, y, imagePath);
}

QPushButton* BaseWindow::createHoverPushButton(QWidget* parent, int x, int y, const QString& imagePath)
{
    return makeButton<QuorvaPushButton>(parent, x, y, imagePath);
}

void BaseWindow::setGeometryFromPixmap(QWidget* widget, int x, int y, const QString& imagePath)
{
    placeWithPixmapSize(widget, x, y, imagePath);
}

QFont BaseWindow::timersFont(int points)
{
    QFont font(QStringLiteral("Timers"));
    font.setPointSize(points);
    return font;
}

QLabel* BaseWindow::createLabel(QWidget* parent, const QRect& geometry, Qt::Alignment alignment, int points)
{
    auto* label = new QLabel(parent);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    label->setFont(timersFont(points));
    return label;
}

void BaseWindow::openInBrowser(const QString& address)
{
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void BaseWindow::handleClose()
{
    close();
}

void BaseWindow::mousePressEvent(QMouseEvent* event)
{
    // Only a left press starts a drag. The offset between the cursor and the window's top-left
    // corner is kept, so the window moves with the cursor instead of jumping its corner to it.
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    dragOffset = event->globalPos() - pos();
    event->accept();
}

void BaseWindow::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
}

void BaseWindow::mouseMoveEvent(QMouseEvent* event)
{
    // The window moves only while a drag started here and some button is still held. Its corner
    // goes to the cursor minus the press offset: after a press 40 px right of the corner, the
    // corner stays 40 px left of the cursor.
    if (!dragging || event->buttons() == Qt::NoButton)
        return;
    move(event->globalPos() - dragOffset);
    event->accept();
}

void BaseWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // With no picture set nothing is painted, and the translucent background stays.
    if (backgroundImage.isEmpty())
        return;
    // The file is decoded only when backgroundImage names a different path from the last one
    // painted; each later paint reuses the cached pixmap.
    if (paintedPath != backgroundImage) {
        painted = QPixmap(backgroundImage);
        paintedPath = backgroundImage;
    }
    painter.drawPixmap(0, 0, painted);
}

void BaseWindow::send(int controller, int action, QObject* args)
{
    // Receivers connected directly run inside this emit, so args is deleted after they return;
    // none of them may keep the pointer.
    Q_EMIT controllersCommunication(controller, action, args);
    delete args;
}
