#pragma once
#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QString>

class QLabel;
class QPushButton;

// Base of every window. Without a parent it is frameless with a translucent
// background, paints one picture as its whole background and moves when dragged
// with the left button. Windows send every controller-bus message through
// controllersCommunication; the image buttons take their look from style sheets.
class BaseWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit BaseWindow(QWidget* parent = nullptr);
    ~BaseWindow() override;

    // Style operations; "%1" is the folder, "%2" the picture name. The language
    // variants use folder + "/" + sub-folder.
    static void setButtonStyle(QWidget* widget, const QString& folder, const QString& name);
    static void setLanguageButtonStyle(QWidget* widget, const QString& folder, const QString& subFolder,
                                       const QString& name);
    static void setDisabledButtonStyle(QWidget* widget, const QString& folder, const QString& name);
    static void setLanguageDisabledButtonStyle(QWidget* widget, const QString& folder, const QString& subFolder,
                                               const QString& name);
    static void setLineEditStyle(QWidget* widget, const QString& folder, const QString& name);
    static void setLanguageLineEditStyle(QWidget* widget, const QString& folder, const QString& subFolder,
                                         const QString& name);
    static void clearStyleSheet(QWidget* widget);

    // Button factories: a flat, translucent button at (x, y) with the size of the
    // picture (0 x 0 when the path names no picture). Its look comes from a style operation.
    static QPushButton* createPushButton(QWidget* parent, int x, int y, const QString& imagePath);
    static QPushButton* createHoverPushButton(QWidget* parent, int x, int y, const QString& imagePath);
    static void setGeometryFromPixmap(QWidget* widget, int x, int y, const QString& imagePath);

    // The windows' font: family "Timers" at the given point size.
    static QFont timersFont(int points);
    // A label at a fixed place, with its alignment and font size.
    static QLabel* createLabel(QWidget* parent, const QRect& geometry, Qt::Alignment alignment, int points);
    // Opens an address in the desktop browser (tolerant parsing); an empty one opens nothing.
    static void openInBrowser(const QString& address);

    QString backgroundImage;
    bool dragging = false;
    QPoint dragOffset;

Q_SIGNALS:
    void controllersCommunication(int controller, int action, QObject* args);

protected Q_SLOTS:
    void handleClose();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // Sends one message on the bus and releases it once every receiver has handled it.
    void send(int controller, int action, QObject* args = nullptr);

private:
    // The background decoded once per path, not at every paint.
    QString paintedPath;
    QPixmap painted;
};
