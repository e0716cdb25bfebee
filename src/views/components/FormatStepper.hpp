#pragma once

#include <QSpinBox>

namespace corvane {

// A spin box whose text is a translated format with "%d" ("%d sec").
class FormatStepper : public QSpinBox {
    Q_OBJECT

  public:
    FormatStepper(const QString& format, int minimum, int maximum, const QString& accessibleName,
                  QWidget* parent = nullptr);

  protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;

  private:
    QString format_;
};

}  // namespace corvane
