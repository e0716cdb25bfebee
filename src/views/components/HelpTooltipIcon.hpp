#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <vector>

class QFrame;
class QLabel;

namespace corvane {

// The question-mark icon beside a field or toggle: the help text shows as a tooltip on hover and
// in a popover on click. The icon is orange exactly while its popover is open; a second click
// or a click elsewhere closes it. Each icon has its own popover.
// The icon takes no focus, so that Tab goes from field to field and what is typed after it lands
// in one; from the keyboard the help is F1 in the field it serves (Escape closes it again), and
// the field's accessible description reads it. A disabled field takes no focus, so while it is
// disabled Tab stops on the icon instead, in the field's place in the order (`keyStop`): Space,
// Return or F1 there opens the help, and a click on the icon does too, also where the icon is
// greyed out with its section.
class HelpTooltipIcon : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr int side = 18;
    static constexpr int iconSide = 14;
    static constexpr int popoverWidth = 260;
    static constexpr int popoverPadding = 10;

    explicit HelpTooltipIcon(const QString& text, QWidget* parent = nullptr);
    ~HelpTooltipIcon() override;

    const QString& text() const { return text_; }
    bool isPresented() const { return isPresented_; }
    // The open popover, or null.
    QFrame* popover() const;
    // Makes F1 in `field` (or in any of its controls) open and close this help.
    void serve(QWidget* field);
    QWidget* field() const { return field_; }
    // The stop of Tab over the icon while its field is disabled, or null.
    QWidget* keyStop() const { return keyStop_; }

    QSize sizeHint() const override { return {side, side}; }

    // The popover's panel for a help text: 260 wide, the text wrapped inside 10 of padding.
    static QFrame* makePopover(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

  signals:
    void presentedChanged(bool isPresented);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class HelpKeyStop;
    void setPresented(bool presented);
    void showPopover();
    // Makes, moves or removes the key stop as the field's and the icon's states ask.
    void updateKeyStop();
    void queueKeyStopUpdate();
    void orderKeyStop();
    void placeKeyStop();

    QString text_;
    bool isPresented_ = false;
    QPointer<QWidget> field_;
    QPointer<QWidget> keyStop_;
    // The icon's ancestors below the key stop's parent, whose moves move the icon.
    std::vector<QPointer<QWidget>> watchedAncestors_;
    bool keyStopUpdateQueued_ = false;
    // Held as a widget: its events reach the filter while it is being destroyed, when it is no
    // longer a frame, and a pointer of that type would be cast to one.
    QPointer<QWidget> popover_;
};

}  // namespace corvane
