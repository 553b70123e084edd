#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace tarvio {

class LoadingWidget;

// The bold, larger title at the top of a dialog.
QLabel *dialogTitle(const QString &text, QWidget *parent);

// A caption, a line edit, an optional note and the message of a refused value.
class ProfileField : public QWidget {
    Q_OBJECT
public:
    ProfileField(const QString &caption, QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void setNote(const QString &note);
    // Shows the message under the edit; none hides it.
    void setError(const std::optional<QString> &message);
    QString errorText() const;

private:
    QLineEdit *m_edit;
    QLabel *m_note;
    QLabel *m_error;
};

// A rounded box with a border, for the error of a save and the fields still missing.
class NoticeBox : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Error, Warning };
    NoticeBox(Kind kind, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    void setMessage(const QString &message);
    QString message() const;

private:
    QLabel *m_title;
    QLabel *m_message;
};

// A round picture of a person: the image when there is one, else a person glyph; while busy it
// is darkened under a spinner and cannot be pressed.
class RoundAvatar : public QAbstractButton {
    Q_OBJECT
public:
    explicit RoundAvatar(int radius, QWidget *parent = nullptr);
    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }
    // Without an image: these letters in white instead of the person glyph (none: the glyph).
    void setInitials(const std::optional<QString> &initials);
    std::optional<QString> initials() const { return m_initials; }
    void setBusy(bool busy);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    QImage m_image;
    std::optional<QString> m_initials;
    LoadingWidget *m_spinner;
};

// A picture inside a rounded square of `side` pixels, or a placeholder glyph without one.
class RoundedPreview : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPreview(int side, QWidget *parent = nullptr);
    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side;
    QImage m_image;
};

} // namespace tarvio
