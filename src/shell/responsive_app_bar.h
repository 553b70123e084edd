#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace tarvio {

class AppContext;
class NetworkImageLoader;

// A picture loaded from an address (the company logo), scaled to fit a fixed height. While it
// loads it shows a small "…" and when it cannot be loaded an error icon.
class NetworkImageLabel : public QLabel {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Loaded, Failed };

    NetworkImageLabel(AppContext &context, int height, QWidget *parent = nullptr);

    // Loads again only when the address changed.
    void setUrl(const QString &url);
    QString url() const { return m_url; }
    State state() const { return m_state; }

Q_SIGNALS:
    void stateChanged();

private:
    void startLoad();
    void setState(State state);
    void showImage(const QImage &image);
    void showError();

    AppContext &m_context;
    int m_height;
    QString m_url;
    State m_state = State::Empty;
    quint64 m_generation = 0;
};

// The top bar of the signed-in pages. Below 600 pixels of width it shows the company logo above
// a centred title and a back arrow (by default: home to "/dashboard"); from 600 pixels it shows
// the plain title and, on a page with a drawer, a menu button that asks for the drawer. Without a
// drawer a wide bar offers a back button when the page stack has a page below this one.
class ResponsiveAppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 600;
    static constexpr int kToolbarHeight = 56;

    explicit ResponsiveAppBar(AppContext &context, const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    // Buttons at the right end, in the order given; the bar takes ownership.
    void addAction(QWidget *action);
    // Replaces what the narrow back arrow does; an empty function restores the home action.
    void setOnBack(std::function<void()> onBack);
    // A wide bar without drawer offers the back action too, even with no page below.
    void setBackWhenWide(bool offered);
    // An area under the bar, such as a row of tabs; the bar takes ownership. nullptr removes it.
    void setBottom(QWidget *bottom);
    QWidget *bottom() const { return m_bottom; }
    // Whether the enclosing page has a drawer (then a wide bar shows the menu button).
    void setHasDrawer(bool hasDrawer);
    bool hasDrawer() const { return m_hasDrawer; }

    bool isNarrow() const { return width() < kNarrowWidth; }
    int preferredHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The narrow back arrow's default: back to the dashboard unless it is already shown.
    void goHome();

Q_SIGNALS:
    // The menu button was pressed: the page opens its drawer.
    void drawerRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildBar();
    void rebuild();
    void updateLeading();
    void updateTitle();
    void runBack();
    bool hasPageBelow() const;
    void applyColors();

    AppContext &m_context;
    QString m_title;
    std::function<void()> m_onBack;
    bool m_hasDrawer = false;
    bool m_backWhenWide = false;
    QWidget *m_bar = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_menuButton = nullptr;
    QToolButton *m_autoBackButton = nullptr;
    QWidget *m_titleBlock = nullptr;
    NetworkImageLabel *m_logoLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QHBoxLayout *m_actionsLayout = nullptr;
    QVBoxLayout *m_outerLayout = nullptr;
    QPointer<QWidget> m_bottom;
};

} // namespace tarvio
