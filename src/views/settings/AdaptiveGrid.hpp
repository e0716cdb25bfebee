#pragma once
#include <QWidget>
#include <vector>

class QGridLayout;

namespace corvane {

// Cells in as many columns of at least 180 (10 apart) as the width holds, filled row by row.
class AdaptiveGrid : public QWidget {
    Q_OBJECT

  public:
    static constexpr int minimumColumnWidth = 180;
    static constexpr int columnSpacing = 10;

    AdaptiveGrid(int rowSpacing, QWidget* parent = nullptr);

    void addCell(QWidget* cell);
    int columns() const { return columns_; }
    // 1 below 370, 2 from 370, 3 from 560, 4 from 750 ...
    static int columnCount(int width);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place(int columns);

    QGridLayout* grid_;
    std::vector<QWidget*> cells_;
    int columns_ = 0;
};

}  // namespace corvane
