#pragma once
#include <QWidget>
#include <vector>

namespace corvane {

// A column of rows with a hairline between neighbours, outlined by a rounded hairline of radius
// 12: the notification list and the permission rows. The rows' fill is the card's own colour, so
// the corners need no clipping.
class OutlinedList : public QWidget {
    Q_OBJECT

  public:
    static constexpr int cornerRadius = 12;

    explicit OutlinedList(QWidget* parent = nullptr);

    // Replaces the rows; the list owns them.
    void setRows(const std::vector<QWidget*>& rows);
    int dividerCount() const;
    // The rounded hairline, drawn above every row.
    QWidget* outline() const { return outline_; }

  private:
    QWidget* outline_;
};

}  // namespace corvane
