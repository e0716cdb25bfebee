#include "views/panes/PermissionsPane.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "dashboard/DashboardViewModel.hpp"
#include "views/components/FocusChain.hpp"
#include "views/components/IconBadge.hpp"
#include "views/components/OutlinedList.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/components/WrappedLabel.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/panes/PermissionButton.hpp"

namespace corvane {
namespace {

using Status = PermissionService::PermissionStatus;

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

// The privacy card's blue.
QColor privacyBlue(double opacity = 1.0) {
    return QColor::fromRgbF(0, 0.416f, 0.933f, float(opacity));
}

// The status capsule: a symbol and the row's status text in green when granted, else yellow.
class StatusCapsule : public QWidget {
  public:
    static constexpr int height = 28;
    static constexpr int padding = 10;
    static constexpr int gap = 5;

    StatusCapsule(const PermissionRow& row, QWidget* parent)
        : QWidget(parent),
          text_(fromUtf8(row.status)),
          color_(row.rawStatus == Status::granted ? CVDesign::green() : CVDesign::yellow()) {
        const std::string_view symbol =
            row.rawStatus == Status::granted ? "checkmark.circle" : "exclamationmark.circle";
        setObjectName(QStringLiteral("statusPill"));
        setFont(CVTypography::captionSemibold());
        setFixedSize(sizeHint());
        icon_ = SymbolIcons::tinted(symbol, color_, iconSide());
        setProperty(SymbolIcons::symbolProperty, QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
        setProperty(SymbolIcons::colorProperty, color_);
        setAccessibleName(text_);
    }

    QSize sizeHint() const override {
        return {2 * padding + iconSide() + gap + TextFit::width(fontMetrics(), text_), height};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        RoundedBox::paint(painter, QRectF(rect()), height / 2.0, withOpacity(color_, 0.1));
        const int side = iconSide();
        icon_.paint(&painter, QRect(padding, (height - side) / 2, side, side));
        painter.setPen(color_);
        painter.drawText(QRect(padding + side + gap, 0, width() - padding - side - gap, height),
                         Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

  private:
    int iconSide() const { return fontMetrics().height() - 2; }

    QString text_;
    QColor color_;
    QIcon icon_;
};

// A small turning arc laid over the end of its parent, 10 in from the parent's trailing edge.
class Spinner : public QWidget {
  public:
    static constexpr int side = 12;

    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("spinner"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(side, side);
        parent->installEventFilter(this);
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) place();
        return false;
    }
    void showEvent(QShowEvent*) override {
        place();
        timer_.start();
    }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(CVDesign::secondaryText(), 1.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(QRectF(1.5, 1.5, side - 3, side - 3), -angle_ * 16, 270 * 16);
    }

  private:
    void place() {
        const QWidget* owner = parentWidget();
        move(owner->width() - 10 - side, (owner->height() - side) / 2);
        raise();
    }

    QTimer timer_;
    int angle_ = 0;
};

// A title over its description; `maxLines` above 0 caps the description at that many lines, the
// last cut with an ellipsis.
QWidget* makeTexts(const QString& title, const QString& detail, int spacing, QWidget* parent,
                   int maxLines = 0) {
    auto* texts = new QWidget(parent);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(ViewStyle::label(title, CVTypography::bodySemibold(), CVDesign::primaryText(), texts));
    if (maxLines > 0) {
        auto* description =
            new WrappedLabel(detail, CVTypography::caption(), CVDesign::secondaryText(), maxLines, texts);
        description->setObjectName(QStringLiteral("detail"));
        column->addWidget(description);
        return texts;
    }
    QLabel* description = ViewStyle::label(detail, CVTypography::caption(), CVDesign::secondaryText(), texts);
    description->setWordWrap(true);
    column->addWidget(description);
    return texts;
}

}  // namespace

PermissionsPane::PermissionsPane(DashboardViewModel& viewModel, QWidget* parent)
    : SectionCard(std::nullopt, parent), viewModel_(viewModel) {
    // The content keeps to 760 at the card's leading edge.
    auto* holder = new QHBoxLayout;
    holder->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(this);
    content->setMaximumWidth(contentMaximumWidth);
    holder->addWidget(content, 1);
    holder->addStretch(0);
    contentLayout()->addLayout(holder);
    // Laid out at the top, the card's rows would get the height of the size hint, which assumes
    // the wrapped texts' widest lines: the texts at their real width would squeeze the rows. The
    // pane is only as high as its content, so no alignment is needed.
    contentLayout()->setAlignment(Qt::Alignment());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* hero = new QHBoxLayout;
    hero->setSpacing(12);
    hero->addWidget(new IconBadge("shield.lefthalf.filled", CVDesign::accent(),
                                  withOpacity(CVDesign::accent(), 0.1), 42, content),
                    0, Qt::AlignTop);
    QWidget* heroTexts =
        makeTexts(text("System Permissions"),
                  text("Corvane requests access to the required features for stable recording, "
                       "transcription, and notifications."),
                  4, content);
    heroTexts->layout()->setContentsMargins(0, 2, 0, 0);
    // Capped here, not on the description: the row then lays the description out at the width
    // it gets, and gives it the height of every line it wraps to.
    heroTexts->setMaximumWidth(560);
    heroTexts->setObjectName(QStringLiteral("hero"));
    // No alignment here: the wrapped description then gets the height its width needs.
    hero->addWidget(heroTexts, 1);
    hero->addStretch(0);
    column->addLayout(hero);

    list_ = new OutlinedList(content);
    column->addWidget(list_);

    auto* privacy = new RoundedBox(content);
    privacy->setObjectName(QStringLiteral("privacyCard"));
    privacy->setRadius(8);
    privacy->setFill(QColor::fromRgbF(0.965f, 0.979f, 1.0f));
    privacy->setOutline(privacyBlue(0.12), 1);
    auto* privacyRow = new QHBoxLayout(privacy);
    privacyRow->setContentsMargins(12, 10, 12, 10);
    privacyRow->setSpacing(18);
    privacyRow->addWidget(
        new IconBadge("shield.checkerboard", privacyBlue(), privacyBlue(0.12), 38, privacy));
    privacyRow->addWidget(makeTexts(text("Your privacy is our priority"),
                                    text("Corvane does not send audio or screenshots to third parties. All "
                                         "data is processed locally on your device."),
                                    4, privacy),
                          1);
    recheck_ = new PermissionButton(text("Recheck"), "arrow.clockwise", privacy);
    recheck_->setObjectName(QStringLiteral("recheck"));
    privacyRow->addWidget(recheck_);
    column->addWidget(privacy);
    spinner_ = new Spinner(recheck_);
    spinner_->hide();
    connect(recheck_, &QAbstractButton::clicked, &viewModel_, &DashboardViewModel::recheckPermissions);

    connect(&viewModel_.permissions(), &DashboardPermissionsSection::changed, this,
            &PermissionsPane::showPermissions);
    showPermissions();
}

std::string_view PermissionsPane::permissionIconName(std::string_view id) {
    if (id == "microphone") return "mic";
    if (id == "screenRecording") return "display";
    if (id == "notifications") return "bell";
    return "shield";
}

PermissionsPane::Action PermissionsPane::permissionAction(const PermissionRow& row) {
    if (row.id == "microphone" && row.rawStatus == Status::notDetermined) return Action::requestMicrophone;
    // A missing notification service is no setting: the request starts one the bus can start
    // and looks again.
    if (row.id == "notifications" && row.rawStatus != Status::granted) return Action::requestNotifications;
    // A refused system-audio grant can still be asked again; the request opens the settings page
    // itself when it does not end granted.
    if (row.id == "screenRecording" && row.rawStatus != Status::granted)
        return Action::requestScreenRecording;
    return Action::openSystemSettings;
}

QString PermissionsPane::permissionActionTitle(const PermissionRow& row) {
    switch (permissionAction(row)) {
        case Action::openSystemSettings:
            return text("Open System Settings");
        case Action::requestNotifications:
            return row.rawStatus == Status::denied ? text("Check Again") : text("Request Access");
        case Action::requestMicrophone:
        case Action::requestScreenRecording:
            break;
    }
    return text("Request Access");
}

QWidget* PermissionsPane::rows() const {
    return list_;
}

int PermissionsPane::rowCount() const {
    return list_->findChildren<QWidget*>(QStringLiteral("permissionRow"), Qt::FindDirectChildrenOnly).size();
}

int PermissionsPane::dividerCount() const {
    return list_->dividerCount();
}

void PermissionsPane::showPermissions() {
    const bool rechecking = viewModel_.permissions().isRecheckingPermissions();
    recheck_->setEnabled(!rechecking);
    spinner_->setVisible(rechecking);
    if (shownOnce_ && viewModel_.permissions().rows() == shown_) return;
    shownOnce_ = true;
    shown_ = viewModel_.permissions().rows();
    std::vector<QWidget*> rows;
    std::vector<PermissionButton*> actions;
    for (const PermissionRow& row : shown_) {
        auto* box = new RoundedBox;
        box->setObjectName(QStringLiteral("permissionRow"));
        box->setRadius(0);
        box->setFill(CVDesign::cardBackground());
        box->setProperty("permissionID", fromUtf8(row.id));
        // Over the whole row, the capsule and the texts: what the status means and what to do.
        box->setToolTip(fromUtf8(row.help));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        line->addWidget(new IconBadge(std::string(permissionIconName(row.id)), CVDesign::accent(),
                                      withOpacity(CVDesign::accent(), 0.1), 34, box));
        // Up to three lines: beside a wide button a longer language needs the third.
        QWidget* texts = makeTexts(fromUtf8(row.title), fromUtf8(row.detail), 3, box, 3);
        line->addWidget(texts, 1);
        line->addWidget(new StatusCapsule(row, box));
        const bool checksAgain =
            permissionAction(row) == Action::requestNotifications && row.rawStatus == Status::denied;
        auto* action = new PermissionButton(permissionActionTitle(row),
                                            checksAgain ? "arrow.clockwise" : "gearshape", box);
        action->setObjectName(QStringLiteral("action"));
        connect(action, &QAbstractButton::clicked, this, [this, row] { act(row); });
        line->addWidget(action);
        // Where the desktop has no settings page to open, no dead button: its place stays, so the
        // other rows' buttons still line up.
        if (permissionAction(row) == Action::openSystemSettings &&
            !viewModel_.permissions().canOpenSystemSettings(row)) {
            QSizePolicy policy = action->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            action->setSizePolicy(policy);
            action->setVisible(false);
        }
        actions.push_back(action);
        rows.push_back(box);
    }
    // 190 wide, or as wide as the longest text shown needs where a font or language makes it
    // longer; the same for every row, so the buttons line up. A button left out takes no more
    // room from the descriptions than the ones shown.
    int width = actionButtonWidth;
    for (const PermissionButton* action : actions)
        if (!action->isHidden()) width = std::max(width, action->sizeHint().width());
    for (PermissionButton* action : actions) action->setFixedWidth(width);
    list_->setRows(rows);
    // The new rows' buttons would otherwise come after Recheck, drawn below them.
    FocusChain::followLayout(*this);
}

void PermissionsPane::act(const PermissionRow& row) {
    switch (permissionAction(row)) {
        case Action::requestMicrophone:
            viewModel_.requestMicrophone();
            break;
        case Action::requestScreenRecording:
            viewModel_.requestScreenRecording();
            break;
        case Action::requestNotifications:
            viewModel_.requestNotifications();
            break;
        case Action::openSystemSettings:
            viewModel_.openSystemSettings(row);
            break;
    }
}

}  // namespace corvane
