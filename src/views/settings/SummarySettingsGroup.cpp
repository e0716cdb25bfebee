/*
 * Shows the automatic summary settings: a list of providers beside the selected one's details,
 * with the speaker context below. Control and data go in a circle: a control changes the model or
 * its working copy, the model's changed signal runs refresh, and refresh brings the add menu, the
 * rows and the details in line with the model. What was last shown is remembered, so rows and
 * provider view are replaced only when they no longer fit and otherwise updated in place. Two
 * flags carry work to the end of a refresh: ordering the focus chain anew, and moving the focus on
 * from a view that went.
 */
#include "views/settings/SummarySettingsGroup.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "dashboard/SettingsPageModel.hpp"
#include "summary/SummaryProviderRegistry.hpp"
#include "views/components/ElidedLabel.hpp"
#include "views/components/ElidingText.hpp"
#include "views/components/FocusChain.hpp"
#include "views/components/HelpTooltipIcon.hpp"
#include "views/components/RoundedBox.hpp"
#include "views/components/SwitchHeader.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/CVTypography.hpp"
#include "views/design/SymbolIcons.hpp"
#include "views/design/TextFit.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/design/ViewText.hpp"
#include "views/settings/LabeledField.hpp"
#include "views/settings/SettingsViewRegistry.hpp"
#include "views/settings/SettingsWidgets.hpp"
#include "views/settings/SummaryProviderSettingsView.hpp"
#include "views/settings/SummaryProviderSettingsViewContext.hpp"

namespace corvane {

namespace {

// A provider row's select button: a title longer than the room the row leaves it goes on two
// lines (a longer language's kind name), and only past those is it cut with an ellipsis, so the
// checkbox and the move arrows beside it keep their size in any language.
class ProviderSelectButton : public QPushButton, public ElidingText {
  public:
    // The full title is kept apart, as text() holds the wrapped and perhaps shortened form after
    // the first resize.
    ProviderSelectButton(const QString& title, QWidget* parent) : QPushButton(title, parent), title_(title) {
        // The layout may give it less than its title needs; the title is then cut, not the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QString fullText() const override { return title_; }
    // Undoes the line break of the wrapping, so the result can be compared with the full title.
    QString displayedText() const override {
        return QString(text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    // What the whole title needs, whatever is shown now.
    QSize sizeHint() const override {
        // With an icon of 16 and a title 100 wide this is 16 + 16 + 6 + 100 = 138. The width comes
        // from the full title and not from the wrapped text, or a title once cut would ask for
        // less room from then on. The height is the base's own.
        return {2 * 8 + iconSize().width() + 6 + TextFit::width(fontMetrics(), title_),
                QPushButton::sizeHint().height()};
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        // The style sheet's padding of 8 on each side, the icon and the gap after it.
        const int room = width() - 2 * 8 - iconSize().width() - 6;
        // Wrapped from the full title each time, so a button that grows gets back what was cut. At
        // a width of 150 with an icon of 16 the title has 112; a button narrower than its padding
        // and icon counts as having no room, not a negative one.
        setText(TextFit::wrapped(font(), title_, std::max(0, room), 2));
    }

  private:
    QString title_;
};

// Made without a parent, so the caller has to put it into a layout or a widget. The button shows
// no text, so the name serves both as tooltip and for screen readers.
QToolButton* iconButton(std::string_view symbol, const QString& name, QSize size, int iconSize) {
    auto* button = new QToolButton;
    SymbolIcons::apply(*button, symbol, CVDesign::primaryText(), iconSize);
    button->setFixedSize(size);
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

std::string_view statusSymbol(SummaryProviderDiagnosticResult::Status status) {
    switch (status) {
        case SummaryProviderDiagnosticResult::Status::success:
            return "checkmark.circle.fill";
        case SummaryProviderDiagnosticResult::Status::warning:
            return "arrow.clockwise";
        case SummaryProviderDiagnosticResult::Status::failure:
            return "exclamationmark.triangle.fill";
    }
    // Reached only by a value outside the enumeration; it then looks like a warning, as in
    // statusColor.
    return "arrow.clockwise";
}

const QColor& statusColor(SummaryProviderDiagnosticResult::Status status) {
    switch (status) {
        case SummaryProviderDiagnosticResult::Status::success:
            return CVDesign::green();
        case SummaryProviderDiagnosticResult::Status::warning:
            return CVDesign::yellow();
        case SummaryProviderDiagnosticResult::Status::failure:
            return CVDesign::red();
    }
    return CVDesign::yellow();
}

}  // namespace

// Builds the fixed frame once: switch, sidebar, details, empty state and speaker context. The
// rows, the menu entries, the provider's own view and nearly all changing texts are left to
// refresh, which runs at the end, when the widgets it touches exist.
SummarySettingsGroup::SummarySettingsGroup(SettingsPageModel& model, const SettingsViewRegistry& views,
                                           QWidget* parent)
    : QWidget(parent),
      model_(model),
      views_(views),
      fields_(model_, *this),
      switch_(
          new SwitchHeader(SettingsWidgets::text("Automatic summary"), CVTypography::sectionTitle(), this)),
      block_(new QWidget(this)) {
    switch_->statusLabel()->setFont(CVTypography::bodyMedium());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(switch_);
    // All but the switch stands in this block, so dimming it while summaries are off leaves the
    // switch usable.
    layout->addWidget(block_);

    auto* blockLayout = new QVBoxLayout(block_);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(10);
    auto* top = SettingsWidgets::row(14);
    blockLayout->addLayout(top);

    // Sidebar.
    auto* sidebar = new RoundedBox;
    sidebar->setFill(CVDesign::white(0.62));
    sidebar->setOutline(CVDesign::black(0.12), 1);
    sidebar->setRadius(8);
    sidebar->setFixedWidth(230);
    sidebar->setMinimumHeight(316);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(10, 10, 10, 10);
    sidebarLayout->setSpacing(8);
    sidebarLayout->addWidget(ViewStyle::label(SettingsWidgets::text("Providers"),
                                              CVTypography::bodySemibold(), CVDesign::primaryText()));
    auto* scroll = new QScrollArea;
    providerList_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // As the page's: a click beside the rows leaves the focus where it was.
    scroll->setFocusPolicy(Qt::TabFocus);
    // The list does not stretch: rebuildRows gives it a fixed height to fit its rows.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    // Neither the list nor the viewport paints a background, so the sidebar's own fill shows
    // between the rows.
    scroll->viewport()->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(list);
    rowsLayout_->setContentsMargins(0, 0, 2, 0);
    rowsLayout_->setSpacing(4);
    // Stays the last item of the list and keeps the rows at the top; rebuildRows inserts new rows
    // before it.
    rowsLayout_->addStretch(1);
    scroll->setWidget(list);
    sidebarLayout->addWidget(scroll);
    sidebarLayout->addStretch(1);
    auto* buttons = SettingsWidgets::row(8);
    add_ = iconButton("plus", SettingsWidgets::text("Add provider"), {42, 32}, 14);
    add_->setPopupMode(QToolButton::InstantPopup);
    // Empty for now; rebuildAddMenu fills it on each refresh.
    add_->setMenu(new QMenu(add_));
    remove_ = new QPushButton;
    SymbolIcons::apply(*remove_, "minus", CVDesign::primaryText(), 14);
    remove_->setFixedSize(42, 24);
    remove_->setAccessibleName(SettingsWidgets::text("Remove provider"));
    remove_->setToolTip(remove_->accessibleName());
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    sidebarLayout->addLayout(buttons);
    top->addWidget(sidebar, 0, Qt::AlignTop);

    // Details or the empty state.
    details_ = new QWidget;
    auto* detailsLayout = new QVBoxLayout(details_);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(10);
    auto* header = SettingsWidgets::row(10);
    detailsIcon_ = new QLabel;
    detailsIcon_->setTextFormat(Qt::PlainText);
    detailsTitle_ = ViewStyle::label(QString(), CVTypography::sectionTitle(), CVDesign::primaryText());
    header->addWidget(detailsIcon_);
    header->addWidget(detailsTitle_);
    header->addStretch(1);
    detailsLayout->addLayout(header);
    // Holds the selected provider's own view, one at a time, put in and taken out by showDetails.
    providerSlot_ = new QVBoxLayout;
    providerSlot_->setContentsMargins(0, 0, 0, 0);
    detailsLayout->addLayout(providerSlot_);
    unsupported_ = ViewStyle::label(SettingsWidgets::text("Unsupported summary provider."),
                                    CVTypography::body(), CVDesign::secondaryText());
    detailsLayout->addWidget(unsupported_);
    auto* checkRow = SettingsWidgets::row(10);
    check_ = new QPushButton;
    check_->setFont(CVTypography::captionMedium());
    check_->setFixedHeight(26);
    SymbolIcons::apply(*check_, "checkmark.circle", CVDesign::primaryText(), 12);
    check_->setAccessibleName(SettingsWidgets::text("Check"));
    SettingsWidgets::outline(*check_);
    checkRow->addWidget(check_);
    banner_ = new RoundedBox;
    banner_->setRadius(8);
    // At least one line high; a longer result wraps, so an error keeps its cause in view.
    banner_->setMinimumHeight(30);
    auto* bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(10, 7, 10, 7);
    bannerLayout->setSpacing(8);
    bannerIcon_ = new QLabel(banner_);
    bannerIcon_->setTextFormat(Qt::PlainText);
    bannerText_ = SettingsWidgets::messageLabel(banner_);
    // messageLabel gives back a hidden label. Here the banner around it is what gets shown and
    // hidden, so the label itself has to stay shown.
    bannerText_->show();
    bannerLayout->addWidget(bannerIcon_, 0, Qt::AlignTop);
    bannerLayout->addWidget(bannerText_, 1);
    checkRow->addWidget(banner_, 1);
    checkRow->addStretch(0);
    detailsLayout->addLayout(checkRow);
    detailsLayout->addStretch(1);
    top->addWidget(details_, 1);

    emptyState_ = new QWidget;
    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(12);
    empty_ = ViewStyle::label(SettingsWidgets::text("No summary providers configured."), CVTypography::body(),
                              CVDesign::secondaryText());
    emptyLayout->addWidget(empty_);
    emptyAdd_ = iconButton("plus", SettingsWidgets::text("Add provider"), {42, 32}, 14);
    emptyAdd_->setPopupMode(QToolButton::InstantPopup);
    // Both add buttons open the same menu, so filling it once serves the two.
    emptyAdd_->setMenu(add_->menu());
    emptyLayout->addWidget(emptyAdd_);
    emptyLayout->addStretch(1);
    // Takes the same place as the details; showDetails shows one of the two and hides the other.
    top->addWidget(emptyState_, 1);

    speakerContext_ = new QPlainTextEdit;
    speakerContext_->setFont(CVTypography::field());
    speakerContext_->setFixedHeight(44);
    speakerContext_->setAccessibleName(SettingsWidgets::text("Speaker context"));
    // Tab leaves the box: a tab character is no use to the summary model, and a keyboard user
    // would be trapped.
    speakerContext_->setTabChangesFocus(true);
    speakerContext_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: rgba(255,255,255,0.86);"
                       " border: 1px solid rgba(0,0,0,0.16); border-radius: 8px; padding: 4px; }"));
    blockLayout->addWidget(
        new LabeledField(SettingsWidgets::text("Speaker context"),
                         SettingsWidgets::text("Optional hints for the summary model about who is "
                                               "speaking. Example: microphone owner, role, team, or "
                                               "known speaker mappings."),
                         speakerContext_, SettingsCategory::summary));

    fields_.bind(*switch_, &SettingsWorkingCopy::summaryEnabled);
    fields_.bind(*speakerContext_, &SettingsWorkingCopy::summarySpeakerContext);
    // The selection is looked up at the click, not when the button is made, so the button acts on
    // the provider now shown. With no provider nothing happens. The check button below works
    // alike.
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (const auto selected = selectedConfiguration())
            model_.removeSummaryProviderConfiguration(selected->id);
    });
    connect(check_, &QPushButton::clicked, this, [this] {
        if (const auto selected = selectedConfiguration())
            model_.checkSummaryProviderConfiguration(selected->id);
    });
    connect(&model_, &SettingsPageModel::changed, this, &SummarySettingsGroup::refresh);
    refresh();
}

// The registry throws for a provider it has no module for; here that becomes null, so the entry
// can still be listed, with a question mark icon and its raw name.
const SummaryProviderModule* SummarySettingsGroup::module(
    const SummaryProviderConfiguration& configuration) const {
    try {
        return &model_.summaryProviderRegistry().module(configuration.provider);
    } catch (const std::exception&) {
        return nullptr;
    }
}

QString SummarySettingsGroup::title(const SummaryProviderConfiguration& configuration) const {
    if (const auto* found = module(configuration)) return text(found->title().c_str());
    return text(std::string(toString(configuration.provider)).c_str());
}

// Gives a copy, so the result stays valid when the working copy changes. A selected id that no
// entry has counts as no selection: with entries a and c and the id b selected, a is returned.
// Empty only when there are no entries.
std::optional<SummaryProviderConfiguration> SummarySettingsGroup::selectedConfiguration() const {
    const auto& entries = model_.settingsCopy().summaryProviderEntries;
    const auto& selected = model_.summaryProviderList().selectedID;
    if (selected)
        for (const auto& entry : entries)
            if (entry.id == *selected) return entry;
    if (entries.empty()) return std::nullopt;
    return entries.front();
}

// Runs on every change of the model, edits typed in this group included, so each step has to leave
// alone what is already right. Rows and details come before the focus chain, as either may replace
// widgets and mark the chain stale.
void SummarySettingsGroup::refresh() {
    const auto& copy = model_.settingsCopy();
    fields_.show(copy);
    SettingsWidgets::setDimmed(*block_, !copy.summaryEnabled, 0.42);
    // The last provider cannot be removed: with one entry the button is off, with two it is on.
    remove_->setEnabled(copy.summaryProviderEntries.size() >= 2);
    rebuildAddMenu();
    rebuildRows();
    showDetails();
    if (chainStale_) orderFocusChain();
    // Once the fields just made are shown: the layout shows them from the event loop.
    if (focusLeftWithView_)
        QMetaObject::invokeMethod(
            this, [this] { takeFocusLeftWithView(); }, Qt::QueuedConnection);
}

// Run once for a refresh that replaced widgets, however many. New widgets join the Tab order in
// the order they were made, not where they stand on the page.
void SummarySettingsGroup::orderFocusChain() {
    chainStale_ = false;
    FocusChain::followLayout(*this);
}

// Several refreshes may each have queued this call. The first to run clears the flag, and the
// others end here without moving the focus again.
void SummarySettingsGroup::takeFocusLeftWithView() {
    if (!focusLeftWithView_) return;
    focusLeftWithView_ = false;
    if (providerView_) {
        // Its first field: the help marks beside the titles are for reading, not for typing.
        for (QWidget* control : FocusChain::laidOutControls(*providerView_))
            if (control->isVisibleTo(this) && control->isEnabled() &&
                !qobject_cast<HelpTooltipIcon*>(control)) {
                control->setFocus(Qt::OtherFocusReason);
                return;
            }
    }
    // Reached when there is no provider view or it has no control to take the focus. Of the two
    // add buttons the one on screen is used, so the focus does not go to a hidden widget.
    QToolButton* add = emptyState_->isVisibleTo(this) ? emptyAdd_ : add_;
    add->setFocus(Qt::OtherFocusReason);
}

void SummarySettingsGroup::rebuildAddMenu() {
    auto* menu = add_->menu();
    menu->clear();
    for (const auto& module : model_.summaryProviderRegistry().modules()) {
        // Copied for the handler below, which runs long after this loop has ended.
        const auto provider = module->id();
        auto* action =
            menu->addAction(SymbolIcons::tinted(module->systemImage(), CVDesign::primaryText(), 14),
                            text(module->title().c_str()));
        action->setData(fromUtf8(toString(provider)));
        // Kinds that cannot be added now stay in the menu, greyed, so the list of choices keeps
        // its order.
        action->setEnabled(model_.canAddSummaryProviderConfiguration(provider));
        connect(action, &QAction::triggered, this, [this, provider] {
            // Chosen by mouse, the new provider's fields take the focus, to be filled in: the
            // add button takes none from a click, and the focus would stay on nothing drawn.
            // From the keyboard it stays on the add button, where the user is.
            const QWidget* focused = window()->focusWidget();
            // Set before the model is called: if the change refreshes the group at once, that
            // refresh already finds the flag and queues the focus move.
            if (focused != add_ && focused != emptyAdd_) focusLeftWithView_ = true;
            model_.addSummaryProviderConfiguration(provider);
        });
    }
}

// Rebuilds the rows only when the entries, their order or the selection changed. Otherwise the
// widgets stay, with their focus, and just the checkboxes are brought up to date at the end.
void SummarySettingsGroup::rebuildRows() {
    const auto& entries = model_.settingsCopy().summaryProviderEntries;
    const auto selectedID = model_.summaryProviderList().selectedID;
    std::vector<std::string> shape;
    // One string per entry, in order, such as "a/" and the provider's name. The enabled state is
    // left out on purpose: ticking a checkbox must not replace the row it stands in.
    for (const auto& entry : entries) shape.push_back(entry.id + "/" + std::string(toString(entry.provider)));
    if (shape != shownRows_ || selectedID != shownSelection_) {
        // A control of an old row that holds the focus hands it to the same control of its
        // provider's new row, not to whatever Qt finds next (another provider's row, where Space
        // would act); the list holds it meanwhile.
        std::optional<std::pair<std::string, int>> focused;
        // The focus is noted as the entry's id and the control's place in this array. The array
        // further down that gives it back must list the controls in the same order.
        for (const auto& row : rows_) {
            const QWidget* controls[] = {row.select, row.enabled, row.up, row.down};
            for (int k = 0; k < 4; ++k)
                if (controls[k]->hasFocus()) focused.emplace(row.id, k);
        }
        if (focused) rowsLayout_->parentWidget()->setFocus(Qt::OtherFocusReason);
        // The old rows leave the list now; they are deleted later, as a click on one of them may
        // be what rebuilds the list.
        for (auto& row : rows_) {
            // The row widget itself is not stored; it is the parent the select button was made
            // with.
            QWidget* line = row.select->parentWidget();
            rowsLayout_->removeWidget(line);
            line->hide();
            line->deleteLater();
        }
        rows_.clear();
        for (const auto& entry : entries) {
            const bool selected = selectedID && *selectedID == entry.id;
            auto* row = new QWidget;
            row->setMinimumHeight(34);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(7);
            const auto* found = module(entry);
            // White on the accent fill of the selected row, the normal text colour on the others.
            // The icon is tinted with the same ink, so both stay readable.
            const QColor& ink = selected ? CVDesign::white() : CVDesign::primaryText();
            auto* select = new ProviderSelectButton(title(entry), row);
            select->setFont(CVTypography::captionMedium());
            select->setMinimumHeight(30);
            SymbolIcons::apply(*select, found ? found->systemImage() : "questionmark.square", ink, 16);
            select->setStyleSheet(
                QStringLiteral("QPushButton { text-align: left; padding: 0 8px; border: none;"
                               " border-radius: 6px; color: %1; background: %2; }")
                    .arg(ink.name(), selected ? CVDesign::accent().name() : QStringLiteral("transparent")));
            select->setProperty("selected", selected);
            select->setAccessibleName(title(entry));
            auto* enabled = new QCheckBox(row);
            // Set before the handler is connected, so filling in the state does not count as an
            // edit.
            enabled->setChecked(entry.enabled);
            enabled->setAccessibleName(SettingsWidgets::text("Provider enabled"));
            auto* arrows = new QWidget(row);
            arrows->setFixedWidth(14);
            auto* arrowsLayout = new QVBoxLayout(arrows);
            arrowsLayout->setContentsMargins(0, 0, 0, 0);
            arrowsLayout->setSpacing(0);
            auto* up = iconButton("chevron.up", SettingsWidgets::text("Move up"), {14, 14}, 10);
            auto* down = iconButton("chevron.down", SettingsWidgets::text("Move down"), {14, 14}, 10);
            up->setAutoRaise(true);
            down->setAutoRaise(true);
            arrowsLayout->addWidget(up);
            arrowsLayout->addWidget(down);
            layout->addWidget(select, 1);
            layout->addWidget(enabled);
            layout->addWidget(arrows);
            // The handlers outlive the entry they are made from, so they keep the id and not a
            // reference or an index. An id also still finds its entry after the list was
            // reordered.
            const std::string id = entry.id;
            connect(select, &QPushButton::clicked, this,
                    [this, id] { model_.selectSummaryProviderConfiguration(id); });
            connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) {
                // Changes the one entry in the working copy; if the id is gone by then, nothing is
                // changed.
                model_.editSettingsCopy([&](SettingsWorkingCopy& copy) {
                    for (auto& each : copy.summaryProviderEntries)
                        if (each.id == id) each.enabled = on;
                });
            });
            // The step is a place in the list: -1 moves the entry towards the top, +1 towards the
            // bottom.
            connect(up, &QToolButton::clicked, this,
                    [this, id] { model_.moveSummaryProviderConfiguration(id, -1); });
            connect(down, &QToolButton::clicked, this,
                    [this, id] { model_.moveSummaryProviderConfiguration(id, +1); });
            // Before the stretch, which is the last item: with two rows and the stretch the count
            // is 3, and the new row goes in at index 2.
            rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
            // Shown now: a widget added to a shown list is otherwise shown only from the event
            // loop, and until then the list's layout leaves it out of the height measured below.
            row->show();
            rows_.push_back({id, select, enabled, up, down});
        }
        // If the entry with the focus was removed, no row matches and the focus stays on the list.
        for (const auto& row : rows_) {
            QWidget* controls[] = {row.select, row.enabled, row.up, row.down};
            if (focused && focused->first == row.id)
                controls[focused->second]->setFocus(Qt::OtherFocusReason);
        }
        // Remembered only now, with the rows in place, as the state the next refresh compares
        // with.
        shownRows_ = shape;
        shownSelection_ = selectedID;
        chainStale_ = true;
        // As high as its rows, up to 218, then it scrolls. A scroll area keeps the first size its
        // content asked for, so the height is set here each time the rows change, from the rows
        // just made (all shown, above).
        rowsLayout_->invalidate();
        rowsLayout_->activate();
        // Rows asking for 150 make the list 150 high; rows asking for 400 make it 218, and the
        // rest scrolls.
        providerList_->setFixedHeight(std::min(218, rowsLayout_->parentWidget()->sizeHint().height()));
    }
    // Rows and entries run in parallel here, since any difference in ids or order has just led to
    // a rebuild. The signals are blocked, or each box set from the model would write its state
    // back through the toggled handler.
    for (std::size_t i = 0; i < rows_.size() && i < entries.size(); ++i) {
        const QSignalBlocker blocker(rows_[i].enabled);
        rows_[i].enabled->setChecked(entries[i].enabled);
    }
}

// Takes the view off the page but leaves shownProvider_ to the caller, which must set or reset it;
// otherwise the next refresh would take the dropped view for the current one.
void SummarySettingsGroup::dropProviderView() {
    if (providerView_ == nullptr) return;
    // The window's focus, not the application's: while the add menu is open it holds the focus,
    // and the window gives it back to the field it was in when the menu closes.
    if (providerView_->isAncestorOf(window()->focusWidget())) focusLeftWithView_ = true;
    // Hidden at once but deleted from the event loop, so a call still running in one of its
    // controls can end first.
    providerView_->hide();
    providerView_->deleteLater();
    providerView_ = nullptr;
}

// Chooses between details and empty state, then makes a new provider view or refreshes the present
// one. A view is kept for as long as the same entry with the same provider kind is selected, so
// typing in it does not replace the field being typed in.
void SummarySettingsGroup::showDetails() {
    const auto selected = selectedConfiguration();
    details_->setVisible(selected.has_value());
    emptyState_->setVisible(!selected.has_value());
    if (!selected) {
        dropProviderView();
        // Forgotten along with the view, so a provider shown later gets a new view even if its id
        // and kind are the same as before.
        shownProvider_.reset();
        return;
    }
    const auto* found = module(*selected);
    SymbolIcons::apply(*detailsIcon_, found ? found->systemImage() : "questionmark.square",
                       CVDesign::accent(), 18);
    detailsTitle_->setText(title(*selected));

    // The kind belongs to the key as well as the id: an entry that changes its provider needs
    // another view although its id stays. Before the first view the remembered value is empty and
    // differs from any pair.
    const std::pair<std::string, int> shown{selected->id, int(selected->provider)};
    if (shownProvider_ != shown) {
        dropProviderView();
        if (found) {
            // The bindings below look the entry up by this id on each read and write, so they keep
            // working when entries are moved or the working copy is replaced.
            const std::string id = selected->id;
            SummaryProviderSettingsViewContext context{
                .configuration = {[this, id, fallback = *selected] {
                                      for (const auto& entry : model_.settingsCopy().summaryProviderEntries)
                                          if (entry.id == id) return entry;
                                      // The entry as it was when the view was made. It answers a
                                      // read that comes after the entry was removed, while the
                                      // dropped view still waits to be deleted.
                                      return fallback;
                                  },
                                  [this, id](SummaryProviderConfiguration configuration) {
                                      // Replaces the whole entry. If it has been removed
                                      // meanwhile, no id matches and a late write does not bring
                                      // it back.
                                      model_.editSettingsCopy([&](SettingsWorkingCopy& copy) {
                                          for (auto& entry : copy.summaryProviderEntries)
                                              if (entry.id == id) entry = configuration;
                                      });
                                  }},
                .apiKey = {[this, id] {
                               const auto& keys = model_.settingsCopy().summaryProviderAPIKeys;
                               const auto key = keys.find(id);
                               // A provider with no key stored reads as an empty text, and reading
                               // adds nothing to the map.
                               return key == keys.end() ? std::string() : key->second;
                           },
                           [this, id](std::string key) {
                               model_.editSettingsCopy([&](SettingsWorkingCopy& copy) {
                                   // Makes the map entry with the first key typed and replaces it
                                   // from then on.
                                   copy.summaryProviderAPIKeys[id] = std::move(key);
                               });
                           }},
            };
            // Null when the registry has no view for this kind, although its module is known.
            providerView_ = views_.makeSummaryProviderView(selected->provider, std::move(context));
        }
        if (providerView_) providerSlot_->addWidget(providerView_);
        shownProvider_ = shown;
        chainStale_ = true;
    } else if (providerView_) {
        // Same entry and kind as before: the view reads its bindings again and keeps its widgets.
        providerView_->refresh();
    }
    // Shown both for a provider without a module and for a module without a view; the title, the
    // icon and the check stay in either case.
    unsupported_->setVisible(!providerView_);
    showCheck(*selected);
}

// Shows the state of the check for this one provider; other providers may have checks running or
// results waiting in the same lists. The button is off while its check runs, so it cannot be
// started twice from here.
void SummarySettingsGroup::showCheck(const SummaryProviderConfiguration& configuration) {
    const SummaryProviderListState& list = model_.summaryProviderList();
    const bool checking = list.checkingIDs.contains(configuration.id);
    check_->setText(SettingsWidgets::text(checking ? "Checking\u2026" : "Check"));
    check_->setEnabled(!checking);
    const auto found = list.results.find(configuration.id);
    // The banner depends on a stored result alone, not on a running check, so an earlier result
    // stays in view for as long as the model keeps it.
    banner_->setVisible(found != list.results.end());
    if (found == list.results.end()) return;
    const SummaryProviderDiagnosticResult* result = &found->second;
    const QColor& color = statusColor(result->status);
    // A copy is made faint for the background at a tenth of full strength, while icon and text
    // below use the full colour.
    QColor fill = color;
    fill.setAlphaF(0.1);
    banner_->setFill(fill);
    // The icon is as large as the caption's letters, so it lines up with the first line of the
    // message.
    SymbolIcons::apply(*bannerIcon_, statusSymbol(result->status), color,
                       CVTypography::captionSemibold().pixelSize());
    bannerText_->setText(QString::fromStdString(result->message));
    ViewStyle::setColor(*bannerText_, QPalette::WindowText, color);
}

}  // namespace corvane
