#include "app/AboutWindowController.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "BuildInfo.hpp"
#include "views/components/AppMark.hpp"
#include "views/design/ProductWebsite.hpp"
#include "views/design/ViewText.hpp"

namespace corvane {

AboutWindowController& AboutWindowController::shared() {
    static AboutWindowController controller;
    return controller;
}

AboutWindowController::AboutWindowController() : window_(std::make_unique<QWidget>()) {
    window_->setWindowTitle(text("About Corvane"));
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setFixedSize(340, 260);
    // A window with nothing to confirm closes with Escape, as a dialog does.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
    QObject::connect(close, &QShortcut::activated, window_.get(), &QWidget::close);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignCenter);

    auto* icon = new QLabel(window_.get());
    icon->setObjectName(QStringLiteral("appIcon"));
    // The application's own orange mark, not the tray's monochrome state glyph.
    icon->setPixmap(AppMark::pixmap(96, window_->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* name = new QLabel(text("Corvane"), window_.get());
    name->setTextFormat(Qt::PlainText);
    QFont title = name->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    name->setFont(title);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);

    version_ = new QLabel(window_.get());
    version_->setTextFormat(Qt::PlainText);
    version_->setAlignment(Qt::AlignCenter);
    version_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(version_);

    link_ = new QLabel(window_.get());
    link_->setTextFormat(Qt::RichText);
    link_->setOpenExternalLinks(true);
    link_->setAlignment(Qt::AlignCenter);
    layout->addWidget(link_);
}

void AboutWindowController::place(const QWidget* over) {
    // Left to itself the window manager put it anywhere, once partly off the screen.
    const bool onWindow = over && over->isVisible();
    const QScreen* screen = onWindow && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    QRect frame = window_->frameGeometry();
    frame.moveCenter(onWindow ? over->frameGeometry().center()
                              : (screen ? screen->availableGeometry().center() : frame.center()));
    // Whole on the screen, even when the window it is centred on is partly off it.
    if (screen) {
        const QRect available = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() - frame.height() + 1)));
    }
    window_->move(frame.topLeft());
}

void AboutWindowController::show(const QWidget* over) {
    const QString version =
        build::kVersion.empty()
            ? QStringLiteral("unknown")
            : QString::fromUtf8(build::kVersion.data(), static_cast<int>(build::kVersion.size()));
    version_->setText(text("Version %@").replace(QStringLiteral("%@"), version));
    // The address is one of two fixed https constants, so the markup is ours alone.
    link_->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(ProductWebsite::url(), ProductWebsite::label()));
    if (!window_->isVisible()) place(over);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace corvane
