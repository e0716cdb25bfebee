#include "views/window/DashboardWarmUp.hpp"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

#include "views/components/SectionCard.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"

namespace corvane {
namespace {

using Steps = std::vector<std::function<void()>>;

// A line of text in the font, drawn where nobody sees it: the font's files and glyphs are loaded.
void drawText(const QFont& font) {
    QImage image(160, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(CVDesign::primaryText());
    painter.drawText(QRect(0, 0, 160, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Corvane 0123456789 Status"));
}

// A card with a title, a text and a button rendered off screen: the widgets' painting code and
// the style's drawing are faulted in before the window's first paint needs them.
void renderCard() {
    SectionCard card(QStringLiteral("Current Activity"));
    card.addWidget(new QLabel(QStringLiteral("No active recording right now"), &card));
    card.addWidget(new QPushButton(QStringLiteral("Start Recording"), &card));
    card.resize(360, 160);
    card.ensurePolished();
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    card.render(&image);
}

Steps warmUpSteps() {
    Steps steps;
    // Only what shortens the window's first opening in the running application: the icon theme
    // read and the sidebar's symbols tinted ahead of it did not (1.3 MB resident for nothing).
    for (const QFont* font :
         {&CVTypography::pageTitle(), &CVTypography::pageSubtitle(), &CVTypography::sectionTitle(),
          &CVTypography::body(), &CVTypography::bodySemibold(), &CVTypography::caption(),
          &CVTypography::badge(), &CVTypography::logMono()})
        steps.emplace_back([font] { drawText(*font); });
    steps.emplace_back(renderCard);
    return steps;
}

void runNext(std::shared_ptr<Steps> steps, std::size_t next) {
    if (next >= steps->size()) return;
    (*steps)[next]();
    // A zero timer: whatever else waits (input, the tray, a refresh) is served between two steps.
    QTimer::singleShot(0, [steps = std::move(steps), next] { runNext(steps, next + 1); });
}

}  // namespace

void warmUpDashboardWhenIdle(std::chrono::milliseconds delay) {
    QTimer::singleShot(delay, [] { runNext(std::make_shared<Steps>(warmUpSteps()), 0); });
}

}  // namespace corvane
