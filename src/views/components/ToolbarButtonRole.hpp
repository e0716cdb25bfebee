#pragma once

namespace corvane {

// How a dashboard button is styled: the toolbar's text buttons and the square icon buttons.
enum class ToolbarButtonRole { plain, primary, destructive };

}  // namespace corvane
