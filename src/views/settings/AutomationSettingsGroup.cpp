/*
 * Stacks the views that the registry makes for the model's automation sources above the local HTTP
 * API block. A source without a view is skipped and adds no divider. A view's refresh() slot is
 * looked up by name and, if present, run on the model's changed signal, so the views need no
 * common base beyond QWidget.
 */
#include "views/settings/AutomationSettingsGroup.hpp"

#include <QFrame>
#include <QVBoxLayout>

#include "dashboard/SettingsPageModel.hpp"
#include "views/design/CVDesign.hpp"
#include "views/design/ViewStyle.hpp"
#include "views/settings/LocalHTTPAPISettingsView.hpp"
#include "views/settings/SettingsGroup.hpp"
#include "views/settings/SettingsViewRegistry.hpp"

namespace corvane {

AutomationSettingsGroup::AutomationSettingsGroup(SettingsPageModel& model, const SettingsViewRegistry& views,
                                                 QWidget* parent)
    : QWidget(parent), localAPI_(new LocalHTTPAPISettingsView(model)) {
    setMaximumWidth(680);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsGroup::spacingFor(SettingsCategory::automation));
    // Counts each line as it is added, so dividerCount() agrees with the layout.
    const auto divider = [&] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        ViewStyle::setColor(*line, QPalette::WindowText, CVDesign::hairline());
        layout->addWidget(line);
        ++dividers_;
    };
    for (const auto id : model.automationSourceModuleIDs()) {
        auto* view = views.makeAutomationSourceView(id, model.automationSourceSettingsViewContext());
        if (!view) continue;
        // Tests the views already placed, not the ids seen, so a skipped first source leaves no
        // line at the top. Two views give two dividers in all.
        if (!sourceViews_.empty()) divider();
        layout->addWidget(view);
        sourceViews_.push_back(view);
        // A source's view redraws from the working copy when it changes elsewhere.
        if (view->metaObject()->indexOfSlot("refresh()") >= 0)
            connect(&model, &SettingsPageModel::changed, view,
                    [view] { QMetaObject::invokeMethod(view, "refresh"); });
    }
    if (!sourceViews_.empty()) divider();
    layout->addWidget(localAPI_);
}

}  // namespace corvane
