#pragma once

#include <QString>

namespace corvane {

// A widget that may cut its one line of text; the dashboard's tests read both forms through it.
class ElidingText {
  public:
    virtual ~ElidingText() = default;
    virtual QString fullText() const = 0;
    virtual QString displayedText() const = 0;
};

}  // namespace corvane
