// Every shared component of the dashboard on one page, over fixed data, plus the help popover.
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimeZone>
#include <QVBoxLayout>
#include <utility>

#include "Galleries.hpp"
#include "views/components/CompactActionButton.hpp"
#include "views/components/GridRow.hpp"
#include "views/components/HelpTooltipIcon.hpp"
#include "views/components/LogBox.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/components/SectionCard.hpp"
#include "views/components/SettingsActionButton.hpp"
#include "views/components/SettingsReadOnlyField.hpp"
#include "views/components/SettingsToggleRow.hpp"
#include "views/components/ToolbarIconButtonView.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/DashboardFormatters.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsGroup.hpp"

namespace corvane::screenshots {
namespace {

// The gallery's own headings name its sections for whoever reads it, in English.
QLabel* heading(const QString& text, QWidget* parent) {
    // Headings share one style, so a new section added with this helper matches the rest without
    // further setup.
    QLabel* label =
        ViewStyle::label(text, CVTypography::captionSemibold(), CVDesign::secondaryText(), parent);
    // A dynamic property marks the label as the gallery's own text, so that it can be told apart
    // from labels that belong to the components shown. It does not change the label's look by
    // itself.
    label->setProperty("galleryHeading", true);
    return label;
}

// Lays the colours out as a grid of chips with each name directly under its chip, so one line of
// swatches takes two grid rows. The colours are read when the function runs, which means the
// picture shows the values in force at that moment. A new token needs only a line in the array.
QWidget* colourSwatches(QWidget* parent) {
    const std::pair<const char*, QColor> tokens[] = {
        {"contentBackground", CVDesign::contentBackground()},
        {"chromeBackground", CVDesign::chromeBackground()},
        {"cardBackground", CVDesign::cardBackground()},
        {"controlBackground", CVDesign::controlBackground()},
        {"selectedSidebar", CVDesign::selectedSidebarBackground()},
        {"primaryText", CVDesign::primaryText()},
        {"secondaryText", CVDesign::secondaryText()},
        {"disabledText", CVDesign::disabledText()},
        {"accent", CVDesign::accent()},
        {"red", CVDesign::red()},
        {"green", CVDesign::green()},
        {"yellow", CVDesign::yellow()},
        {"hairline", CVDesign::hairline()},
    };
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    int index = 0;
    for (const auto& [name, color] : tokens) {
        auto* chip = new RoundedBox(box);
        chip->setFill(color);
        // The first chip is filled with the same colour as the page behind it, so its edge shows
        // only through the outline.
        chip->setOutline(CVDesign::black(0.16), 1);
        // Five chips of 96 with four gaps of 8 take 512 of the 724 pixels the page leaves between
        // its margins. The spare width lets a column grow when a name is wider than its chip.
        chip->setFixedSize(96, 26);
        // Five a row: seven left the longer names no room.
        grid->addWidget(chip, (index / 5) * 2, index % 5);
        // The name goes one row below its chip. Index 7 puts the chip at row 2, column 2 and the
        // name at row 3; the last of the 13 tokens, index 12, uses rows 4 and 5.
        grid->addWidget(ViewStyle::label(name, CVTypography::badge(), CVDesign::secondaryText(), box),
                        (index / 5) * 2 + 1, index % 5);
        ++index;
    }
    return box;
}

// Draws one line per font, each set in the font it names. The sizes and weights in the texts are
// typed by hand and not read from the font, so a change in CVTypography has to be repeated here or
// the picture will mislabel it.
QWidget* typeSamples(QWidget* parent) {
    const std::pair<const char*, const QFont*> fonts[] = {
        {"pageTitle 24 semibold", &CVTypography::pageTitle()},
        {"cardTitle 18 semibold", &CVTypography::cardTitle()},
        {"body 14 · bodyMedium · bodySemibold", &CVTypography::body()},
        {"bodyMedium 14 medium", &CVTypography::bodyMedium()},
        {"bodySemibold 14 semibold", &CVTypography::bodySemibold()},
        {"caption 12 · captionSemibold", &CVTypography::caption()},
        {"captionSemibold 12 semibold", &CVTypography::captionSemibold()},
        {"tooltip 11 medium", &CVTypography::tooltip()},
        {"mono 13: 2026-12-15 09:30:00 [INFO] Dashboard", &CVTypography::mono()},
    };
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The array holds pointers to the fonts, so no font is copied until the label is made; the
    // fonts must stay alive through this loop.
    for (const auto& [text, font] : fonts)
        column->addWidget(ViewStyle::label(text, *font, CVDesign::primaryText(), box));
    return box;
}

// Puts the three kinds of button and the help icon in one row, with wider gaps between the groups.
// Toolbar buttons in the plain and destructive roles appear with their flag both true and false,
// the primary one with true alone.
QWidget* buttons(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ToolbarIconButtonView("Recheck", "arrow.clockwise",
                                             "Refresh dashboard data and recheck permissions.",
                                             ToolbarButtonRole::plain, true, box));
    row->addWidget(
        new ToolbarIconButtonView("Start", "record.circle", "Start", ToolbarButtonRole::primary, true, box));
    row->addWidget(new ToolbarIconButtonView("Stop Recording", "stop.circle", "Stop",
                                             ToolbarButtonRole::destructive, true, box));
    row->addWidget(new ToolbarIconButtonView("Pause Microphone", "mic.slash", "Pause",
                                             ToolbarButtonRole::plain, false, box));
    row->addWidget(new ToolbarIconButtonView("Stopping Recording", "hourglass", "Stopping",
                                             ToolbarButtonRole::destructive, false, box));
    row->addSpacing(18);
    row->addWidget(
        new CompactActionButton("Open Folder", "doc.on.doc", true, CompactActionButton::Role::none, box));
    row->addWidget(
        new CompactActionButton("Delete", "xmark.circle", true, CompactActionButton::Role::destructive, box));
    row->addWidget(new CompactActionButton("Repeat Summary", "arrow.clockwise", false,
                                           CompactActionButton::Role::none, box));
    row->addSpacing(18);
    row->addWidget(new HelpTooltipIcon("Shown on hover and in a popover on click.", box));
    row->addWidget(new SettingsActionButton(text("Export Config"), box));
    // The stretch takes up the spare width at the right; without it the layout could spread the
    // buttons across the page.
    row->addStretch(1);
    return box;
}

QWidget* activityCard(QWidget* parent) {
    auto* card = new SectionCard(QStringLiteral("Current Recording"), parent);
    // Date, time and zone are all fixed, so this is the same instant on every machine and at every
    // run.
    const QDateTime started(QDate(2026, 12, 15), QTime(9, 30, 5), QTimeZone::utc());
    card->addWidget(new GridRow(text("Status"), text("Recording"), card));
    card->addWidget(new GridRow("Started", DashboardFormatters::timestamp(started), card));
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, so hours, minutes and seconds each have a
    // value other than zero.
    card->addWidget(new GridRow(text("Duration"), DashboardFormatters::duration(3725), card));
    // The tags are part of the value: a row that read it as rich text would show bold words in
    // place of the tags. The length tests wrapping as well.
    card->addWidget(new GridRow(text("Title"),
                                "<b>Weekly sync</b> with a title long enough that it has to wrap onto a "
                                "second line beside the fixed label column",
                                card));
    return card;
}

QWidget* settingsColumn(QWidget* parent) {
    auto* group = new SettingsGroup("Local API", SettingsCategory::app, parent);
    // The editor is created without a parent and handed to the LabeledField below, not added to
    // the group directly.
    auto* port = new QLineEdit(QStringLiteral("47823"));
    port->setFont(CVTypography::field());
    // A line edit has no caption of its own, so assistive technology needs this name to announce
    // it.
    port->setAccessibleName(QStringLiteral("Port"));
    group->addWidget(new LabeledField("Port", QStringLiteral("The local HTTP API listens on 127.0.0.1 only."),
                                      port, SettingsCategory::app, group));
    group->addWidget(new SettingsReadOnlyField("http://127.0.0.1:47823", group));
    // The value has no space to break at and finishes with a visible end marker, so the picture
    // shows whether a long value is cut off.
    group->addWidget(new SettingsReadOnlyField(
        "cv_3f1a9c2e7b4d8a6f0e5c1b9d2a7f4e8c6b0a3d9e1f5c7b2a8d4e6f0c9b1a3e5d7f_end", group));
    // A single dash covers the other extreme of length.
    group->addWidget(new SettingsReadOnlyField(QStringLiteral("\u2014"), group));
    group->addWidget(new SettingsToggleRow("Enable local HTTP API",
                                           QStringLiteral("Starts a server on loopback."), true, group));
    // Unlike the row above, this one passes no value for its third argument, and its long
    // description shows how the text behaves in a narrow column.
    group->addWidget(new SettingsToggleRow(
        "Voice processing",
        "Echo cancellation and noise suppression for the microphone track, so the other "
        "side of the call is not recorded twice when you use speakers.",
        std::nullopt, false, group));
    return group;
}

QWidget* logBox(QWidget* parent) {
    auto* box = new LogBox(220, 320, parent);
    // This local name hides the text() function used elsewhere in the file, so an unqualified call
    // to it would not compile inside this function from here on.
    QString text;
    for (int line = 0; line < 40; ++line)
        text += QStringLiteral("2026-12-15 09:%1:00 [INFO] [Dashboard] refresh %2 finished <b>ok</b>\n")
                    .arg(line, 2, 10, QLatin1Char('0'))
                    .arg(line + 1);
    // Trimming drops the newline after the last entry, which would otherwise leave an empty line
    // at the bottom of the box.
    box->setText(text.trimmed());
    return box;
}

}  // namespace

// Stacks the sections from top to bottom, each under its heading. Every widget gets the page as
// its parent, so the raw pointers need no deletion: they go when the returned page is destroyed.
std::unique_ptr<QWidget> makeComponentsGallery() {
    auto page = makePage(CVDesign::contentBackground());
    // The gallery table gives this page no size, so the width is fixed here and the height follows
    // from the content. Without it, the wrapping texts would leave the width to the layout's own
    // hint.
    page->setFixedWidth(760);
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(18, 14, 18, 18);
    column->setSpacing(12);
    column->addWidget(heading("Colours", page.get()));
    column->addWidget(colourSwatches(page.get()));
    column->addWidget(heading("Type", page.get()));
    column->addWidget(typeSamples(page.get()));
    column->addWidget(heading("Buttons", page.get()));
    column->addWidget(buttons(page.get()));
    column->addWidget(heading("Card and rows", page.get()));
    column->addWidget(activityCard(page.get()));
    column->addWidget(heading("Settings", page.get()));
    column->addWidget(settingsColumn(page.get()));
    column->addWidget(heading("Log", page.get()));
    column->addWidget(logBox(page.get()));
    return page;
}

// Gives each symbol one row: the drawn icon, its name and its freedesktop name. The list comes
// from SymbolIcons, so a symbol added there appears here with no change.
std::unique_ptr<QWidget> makeSymbolsGallery() {
    auto page = makePage(CVDesign::contentBackground());
    auto* grid = new QGridLayout(page.get());
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setSpacing(8);
    int row = 0;
    for (const std::string_view symbol : SymbolIcons::symbols()) {
        auto* icon = new QLabel(page.get());
        SymbolIcons::apply(*icon, symbol, CVDesign::primaryText(), 16);
        grid->addWidget(icon, row, 0);
        // A string_view need not end in a zero byte, so its length is passed along with the
        // pointer; the same holds for the freedesktop name below.
        grid->addWidget(new QLabel(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())), page.get()),
                        row, 1);
        const std::string_view name = SymbolIcons::freedesktopName(symbol);
        auto* freedesktop = new QLabel(QString::fromUtf8(name.data(), qsizetype(name.size())), page.get());
        ViewStyle::setColor(*freedesktop, QPalette::WindowText, CVDesign::secondaryText());
        grid->addWidget(freedesktop, row, 2);
        ++row;
    }
    return page;
}

std::unique_ptr<QWidget> makeHelpPopoverGallery() {
    // A long help of the settings, in the language rendered: it wraps inside the popover.
    return std::unique_ptr<QWidget>(HelpTooltipIcon::makePopover(
        text("Optional hints for the summary model about who is speaking. Example: microphone owner, role, "
             "team, or known speaker mappings.")));
}

}  // namespace corvane::screenshots
