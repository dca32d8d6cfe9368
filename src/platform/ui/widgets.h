#pragma once
// Small widgets that stand in for the maker's UI package: the status bar with captioned
// panels, the banner at the top of a dialog, the separator line, and the windows' font. Only their captions,
// sizes and places matter to the windows; their look is ours.

#include <QFont>
#include <QFrame>
#include <QStatusBar>
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;

namespace korvane::ui {

// A status bar of captioned panels. A panel shows its caption followed by its value; a date
// panel fills in today's date itself. Control hints (status tips) of the window it is made in
// cover the panels while shown, as QStatusBar does with temporary messages.
class StatusBar : public QStatusBar {
    Q_OBJECT

public:
    enum class PanelKind { Text, Date };
    struct Panel {
        QString caption;
        int width = 0;  // minimum width in pixels; wider when the text needs it
        PanelKind kind = PanelKind::Text;
    };

    explicit StatusBar(QWidget* parent = nullptr);
    void SetPanels(const std::vector<Panel>& panels);
    void SetPanelValue(int panel, const QString& value);
    int PanelCount() const noexcept { return static_cast<int>(labels_.size()); }
    // The caption and value as shown.
    QString PanelText(int panel) const;

protected:
    // Shows the status tips that reach the window (only a QMainWindow routes them by itself).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<Panel> panels_;
    std::vector<QLabel*> labels_;
};

// A banner: a title and a line of explanation over a light gradient, fixed height.
class Banner : public QWidget {
    Q_OBJECT

public:
    explicit Banner(QWidget* parent = nullptr);
    void SetTitle(const QString& title);
    void SetSubtitle(const QString& subtitle);
    QString Title() const { return title_; }
    QString Subtitle() const { return subtitle_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString subtitle_;
};

// A sunken horizontal line between parts of a dialog.
class Separator : public QFrame {
    Q_OBJECT

public:
    explicit Separator(QWidget* parent = nullptr);
};

// The font of the module's windows: 宋体 at 12 pixels where the desktop has it, a CJK face of
// this system otherwise.
QFont FormFont();

}  // namespace korvane::ui
