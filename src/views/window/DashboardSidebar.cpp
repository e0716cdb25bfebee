#include "views/window/DashboardSidebar.hpp"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "BuildInfo.hpp"
#include "views/components/AppMark.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/ElidingText.hpp"
#include "views/components/LinkButton.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/ProductWebsite.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/window/SidebarState.hpp"

namespace corvane {
namespace {

// The product's mark with the name beside.
class Logo : public QWidget {
  public:
    explicit Logo(QWidget* parent) : QWidget(parent) {
        setFixedSize(142, 46);
        setAccessibleName(text("Corvane"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        AppMark::paint(painter, QRectF(0, 7, 32, 32));
        painter.setFont(CVTypography::cardTitle());
        painter.setPen(CVDesign::primaryText());
        painter.drawText(QRectF(42, 0, width() - 42, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Corvane"));
    }
};

}  // namespace

// One pane's row: icon and title, accent on a faint accent background when selected, and on the
// notifications row a red capsule with the unread count at the row's trailing edge. The column is
// wide enough for the whole title beside it; were it ever too narrow, the title would be cut with
// an ellipsis and show whole in the tooltip. The capsule never covers the icon or the title.
class DashboardSidebar::PaneRow : public QAbstractButton, public ElidingText {
  public:
    PaneRow(DashboardPane pane, QWidget* parent) : QAbstractButton(parent), pane_(pane) {
        setFixedHeight(rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setText(DashboardPanes::title(pane));
        setAccessibleName(text());
        setSelected(false);
    }

    DashboardPane pane() const { return pane_; }
    bool selected() const { return selected_; }

    void setSelected(bool selected) {
        selected_ = selected;
        SymbolIcons::apply(*this, DashboardPanes::icon(pane_),
                           selected ? CVDesign::accent() : CVDesign::primaryText(), 16);
        update();
    }

    void setBadge(std::size_t count) {
        badge_ = count == 0 ? QString() : QString::number(count);
        updateGeometry();
        followTitle();
        update();
    }
    const QString& badge() const { return badge_; }
    // Where the capsule is drawn; empty without one.
    QRect badgeRect() const { return badge_.isEmpty() ? QRect() : badgeCapsule().toAlignedRect(); }
    // Where the title is drawn.
    QRect titleRect() const {
        const int right = badge_.isEmpty() ? width() - 10 : int(badgeCapsule().left()) - badgeGap;
        return {titleLeft, 0, std::max(0, right - titleLeft), height()};
    }

    // What the whole title and the capsule need.
    QSize sizeHint() const override {
        const int title = TextFit::width(QFontMetrics(CVTypography::bodySemibold()), text());
        const int trailing = badge_.isEmpty() ? 10 : badgeGap + badgeWidth() + badgeInset;
        return {titleLeft + title + trailing, rowHeight};
    }

    QString fullText() const override { return text(); }
    QString displayedText() const override {
        return TextFit::elided(QFontMetrics(CVTypography::bodySemibold()), text(), Qt::ElideRight,
                               titleRect().width());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        RoundedBox::paint(painter, QRectF(rect()), 8,
                          selected_ ? CVDesign::selectedSidebarBackground() : QColor(Qt::transparent));
        icon().paint(&painter, iconRect());
        painter.setFont(CVTypography::bodySemibold());
        painter.setPen(selected_ ? CVDesign::accent() : CVDesign::primaryText());
        painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
        if (!badge_.isEmpty()) paintBadge(painter);
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        followTitle();
    }

  private:
    // Padding 10, an 18-wide icon frame, spacing 8, then the title.
    static constexpr int titleLeft = 10 + 18 + 8;
    QRect iconRect() const { return {10 + 1, (height() - 16) / 2, 16, 16}; }

    // A cut title shows whole in the tooltip.
    void followTitle() { setToolTip(displayedText() == text() ? QString() : text()); }

    int badgeWidth() const {
        const QFontMetrics metrics(CVTypography::badge());
        return std::max(badgeHeight, TextFit::width(metrics, badge_) + 2 * badgePadding);
    }

    QRectF badgeCapsule() const {
        const int badgeWidth = this->badgeWidth();
        return {double(width() - badgeInset - badgeWidth), (height() - badgeHeight) / 2.0, double(badgeWidth),
                double(badgeHeight)};
    }

    void paintBadge(QPainter& painter) {
        const QRectF capsule = badgeCapsule();
        painter.setRenderHint(QPainter::Antialiasing);
        RoundedBox::paint(painter, capsule, capsule.height() / 2, CVDesign::red());
        painter.setFont(CVTypography::badge());
        painter.setPen(CVDesign::white());
        painter.drawText(capsule, Qt::AlignCenter, badge_);
    }

    // The capsule at the design's least height; the column leaves the title its whole width.
    static constexpr int badgeHeight = 22;
    static constexpr int badgePadding = 4;
    // 8 clear of the title and of the row's trailing edge.
    static constexpr int badgeGap = 8;
    static constexpr int badgeInset = 8;

    DashboardPane pane_;
    bool selected_ = false;
    QString badge_;
};

DashboardSidebar::DashboardSidebar(QWidget* parent) : QWidget(parent) {
    setFixedWidth(columnWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* logoBox = new QWidget(this);
    auto* logoLayout = new QVBoxLayout(logoBox);
    logoLayout->setContentsMargins(16, 24, 16, 20);
    logoLayout->addWidget(new Logo(logoBox), 0, Qt::AlignLeft);
    column->addWidget(logoBox);

    auto* list = new QWidget(this);
    auto* listLayout = new QVBoxLayout(list);
    // Narrower than the design's 10: the column then holds "Уведомления" beside a three-digit badge
    // 8 clear of it and of the row's edge, without taking width from the panes.
    listLayout->setContentsMargins(4, 0, 4, 0);
    listLayout->setSpacing(6);
    for (const DashboardPane pane : DashboardPanes::all()) {
        auto* row = new PaneRow(pane, list);
        connect(row, &QAbstractButton::clicked, this, [this, pane] { emit paneSelected(pane); });
        listLayout->addWidget(row);
        rows_.push_back(row);
    }
    column->addWidget(list);
    column->addStretch(1);
    column->addWidget(makeFooter());
    setState(state_);
}

QWidget* DashboardSidebar::makeFooter() {
    auto* footer = new QWidget(this);
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(footerMargin, 0, footerMargin, 18);
    layout->setSpacing(5);

    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(6);
    version_ = new ElidedLabel(appVersionText(), CVTypography::captionMedium(), CVDesign::secondaryText(),
                               Qt::ElideRight, footer);
    versionRow->addWidget(version_);
    check_ = new QToolButton(footer);
    check_->setAutoRaise(true);
    check_->setFixedSize(18, 18);
    check_->setCursor(Qt::PointingHandCursor);
    check_->setToolTip(text("Check for updates"));
    check_->setAccessibleName(text("Check for updates"));
    check_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    connect(check_, &QToolButton::clicked, this, [this] {
        if (!state_.isCheckingForUpdates) emit checkForUpdatesRequested();
    });
    versionRow->addWidget(check_);
    versionRow->addStretch(1);
    layout->addLayout(versionRow);

    message_ = ViewStyle::label(QString(), CVTypography::captionMedium(), CVDesign::secondaryText(), footer);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(message_);

    download_ =
        new LinkButton(text("Download update"), CVTypography::captionMedium(), CVDesign::accent(), footer);
    connect(download_, &LinkButton::clicked, this, &DashboardSidebar::downloadUpdateRequested);
    layout->addWidget(download_);

    website_ = new LinkButton(ProductWebsite::label(), CVTypography::captionMedium(),
                              palette().color(QPalette::Link), footer);
    connect(website_, &LinkButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(ProductWebsite::url())); });
    layout->addWidget(website_);
    return footer;
}

void DashboardSidebar::setState(const SidebarState& state) {
    state_ = state;
    for (PaneRow* row : rows_) {
        row->setSelected(row->pane() == state.selectedPane);
        row->setBadge(row->pane() == DashboardPane::notifications ? state.unreadCount : 0);
    }
    SymbolIcons::apply(*check_,
                       state.isCheckingForUpdates ? "arrow.triangle.2.circlepath" : "arrow.clockwise",
                       CVDesign::secondaryText(), 11);
    check_->setEnabled(!state.isCheckingForUpdates);
    message_->setVisible(state.updateCheckMessage.has_value());
    // Three lines at most, a longer message cut at the third; the label is as high as its lines, so
    // the column's layout never squeezes it.
    const QString message = state.updateCheckMessage.value_or(QString());
    message_->setText(TextFit::wrapped(message_->font(), message, columnWidth - 2 * footerMargin, 3));
    const bool cut =
        QString(message_->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')) != message.simplified();
    message_->setToolTip(cut ? message : QString());
    message_->setFixedHeight(message.isEmpty() ? 0 : message_->sizeHint().height());
    ViewStyle::setColor(*message_, QPalette::WindowText,
                        state.updateCheckMessageIsError ? CVDesign::red() : CVDesign::secondaryText());
    download_->setVisible(state.hasAvailableUpdate);
    // Read anew each time: a language chosen in the settings shows at the next update.
    version_->setText(appVersionText());
    website_->setText(ProductWebsite::label());
}

QWidget* DashboardSidebar::rowFor(DashboardPane pane) const {
    for (PaneRow* row : rows_)
        if (row->pane() == pane) return row;
    return nullptr;
}

QString DashboardSidebar::badgeText() const {
    for (PaneRow* row : rows_)
        if (!row->badge().isEmpty()) return row->badge();
    return {};
}

QRect DashboardSidebar::badgeRect() const {
    for (PaneRow* row : rows_)
        if (!row->badge().isEmpty()) return row->badgeRect();
    return {};
}

QRect DashboardSidebar::titleRect(DashboardPane pane) const {
    for (PaneRow* row : rows_)
        if (row->pane() == pane) return row->titleRect();
    return {};
}

QString DashboardSidebar::appVersionText() {
    if (build::kVersion.empty()) return QStringLiteral("vunknown");
    return QStringLiteral("v") + QString::fromUtf8(build::kVersion.data(), qsizetype(build::kVersion.size()));
}

void DashboardSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CVDesign::chromeBackground());
    // The half-point separator: one pixel at half the hairline's strength.
    QColor separator = CVDesign::hairline();
    separator.setAlphaF(separator.alphaF() / 2);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), separator);
}

}  // namespace corvane
