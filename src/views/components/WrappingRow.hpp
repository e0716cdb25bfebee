#pragma once
#include <QSpacerItem>
#include <QWidget>
#include <vector>

class QGridLayout;

namespace corvane {

// Fields side by side where the width holds them all on one line, else one under the other, each
// as wide as the row: a pane at the window's smallest size never runs them past its edge. A
// WrappingRow may hold another, which then wraps on its own.
class WrappingRow : public QWidget {
    Q_OBJECT

  public:
    WrappingRow(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~WrappingRow() override;

    // On one line the cells share the spare width by their stretch; `alignment` places a cell
    // in its line's height.
    void addCell(QWidget* cell, int stretch = 0, Qt::Alignment alignment = Qt::AlignTop);
    // The width all the cells need on one line.
    int oneLineWidth() const;
    bool isOneLine() const { return oneLine_; }

    // As narrow as the widest cell: past that the cells go one under the other.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Cell {
        QWidget* widget;
        int stretch;
        Qt::Alignment alignment;
    };
    void place(bool oneLine);
    static int leastWidth(const QWidget& widget);

    QGridLayout* grid_;
    int spacing_;
    std::vector<Cell> cells_;
    // The spare width after the cells on one line where none stretches; the row owns it.
    QSpacerItem trailing_;
    bool oneLine_ = true;
};

}  // namespace corvane
