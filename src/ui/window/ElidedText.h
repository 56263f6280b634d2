#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace varnok {

// Widgets whose text may be wider than their place. A text that does not fit is drawn cut
// with an ellipsis ("181…"), never cut without a sign, and its full form goes into the
// tooltip and the accessible description. text() always gives the full text.

// A value box. While it has the focus it shows and edits its whole text as usual.
class ElidedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ElidedLineEdit(QWidget* parent = nullptr);
    // The accessible description while the text fits (the channel's unit).
    void SetPlainDescription(const QString& description);
    // A hint added to the tooltip and the description (a channel's state and limits); empty
    // for none.
    void SetExtraHint(const QString& hint);
    // The width that the text has inside the box, in pixels.
    int TextRoom() const;
    // True when the text is wider than TextRoom() and is drawn with an ellipsis.
    bool IsElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateHint();
    QString plainDescription_;
    QString extraHint_;
};

// An option button whose caption may be elided.
class ElidedRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit ElidedRadioButton(QWidget* parent = nullptr);
    int TextRoom() const;
    bool IsElided() const;
    // Sets the tooltip and description after setText() (which is not virtual).
    void UpdateHint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// A one-line label of plain text that may be elided.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    int TextRoom() const;
    bool IsElided() const;
    // Sets the tooltip and description after setText() (which is not virtual).
    void UpdateHint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace varnok
