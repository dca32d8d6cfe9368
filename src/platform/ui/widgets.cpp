/*
 * Builds the status bar, banner, separator line and font of the windows from plain Qt parts. The
 * status bar keeps its panel definitions and their labels in two vectors with matching indexes,
 * both replaced together by SetPanels, and later value changes look up the caption in one and
 * write to the other. The banner stores its texts and draws them itself on each repaint.
 */
#include "platform/ui/widgets.h"

#include <QDate>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QStatusTipEvent>

namespace korvane::ui {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    setFixedHeight(22);
    // The filter goes on the window that is top-level at this moment; moving the bar to another
    // window later does not move it.
    if (parent) parent->window()->installEventFilter(this);
}

// An empty tip clears the message and uncovers the panels again. Returning true ends the event
// here, so the window does not handle it too.
bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        showMessage(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QStatusBar::eventFilter(watched, event);
}

void StatusBar::SetPanels(const std::vector<Panel>& panels) {
    // removeWidget only hides the label and leaves it a child of the bar, hence the explicit
    // delete.
    for (QLabel* l : labels_) {
        removeWidget(l);
        delete l;
    }
    labels_.clear();
    panels_ = panels;
    for (const Panel& p : panels_) {
        auto* label = new QLabel(this);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setMinimumWidth(p.width);
        // The date is read once, here; a later SetPanelValue on a date panel replaces it.
        label->setText(p.kind == PanelKind::Date
                           ? p.caption + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                           : p.caption);
        addWidget(label);
        labels_.push_back(label);
    }
}

void StatusBar::SetPanelValue(int panel, const QString& value) {
    // An index outside 0 to PanelCount() - 1 is ignored, so callers may address a panel that was
    // not set up.
    if (panel < 0 || panel >= PanelCount()) return;
    labels_[static_cast<std::size_t>(panel)]->setText(panels_[static_cast<std::size_t>(panel)].caption +
                                                      value);
}

QString StatusBar::PanelText(int panel) const {
    if (panel < 0 || panel >= PanelCount()) return {};
    return labels_[static_cast<std::size_t>(panel)]->text();
}

Banner::Banner(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Within the constructor this resolves to Banner's own sizeHint, giving 56 pixels; the text
    // positions in paintEvent rely on that height.
    setFixedHeight(sizeHint().height());
}

void Banner::SetTitle(const QString& title) {
    title_ = title;
    update();
}

void Banner::SetSubtitle(const QString& subtitle) {
    subtitle_ = subtitle;
    update();
}

QSize Banner::sizeHint() const { return {400, 56}; }

void Banner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().topRight());
    g.setColorAt(0, QColor(0xe8, 0xf0, 0xfb));
    g.setColorAt(1, Qt::white);
    p.fillRect(rect(), g);
    // A copy, so the widget's own font stays regular for the subtitle.
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(12, 8, width() - 24, 18), Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(font());
    // Indented 16 pixels beyond the title, with the same right margin: at width 400 the title
    // spans 12 to 388 and this 28 to 388.
    p.drawText(QRect(28, 28, width() - 40, 20), Qt::AlignLeft | Qt::AlignVCenter, subtitle_);
    p.setPen(palette().mid().color());
    p.drawLine(0, height() - 1, width(), height() - 1);
}

Separator::Separator(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}

QFont FormFont() {
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                   QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Droid Sans Fallback")});
    // Pixels rather than points, so the size does not vary with the screen's DPI setting.
    f.setPixelSize(12);
    return f;
}

}  // namespace korvane::ui
