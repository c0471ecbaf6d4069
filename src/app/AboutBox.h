#pragma once
// The about box: the product logo, the version ("Product Version: <b>5.0.0 x64 Release</b>"),
// the Qt version in use, the credits and the copyright notice beside the company logo. A
// frameless modal dialog that any left click (press and release) on it or its labels closes; a
// right click does not.
//
// Credits: "<AppData>/AboutBox/Credits.txt" (Latin-1) replaces the compiled-in ":/credits.txt"
// when it can be opened. GetVersion is also used where no dialog is shown (start-up, usage
// reports).
//
// GUI thread only.

#include <QDialog>
#include <QLabel>
#include <QString>

class AboutBoxLabel : public QLabel
{
    Q_OBJECT
public:
    explicit AboutBoxLabel(QWidget* parent = nullptr) : QLabel(parent) {}

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

class AboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    // The application's short version text ("5.0.0"); empty when the build has none.
    static QString GetVersion();
    // The credits text the box shows (the installed file, else the compiled-in one).
    static QString CreditsText();
    // Registers the about box's compiled-in pictures and pages (done by the constructor too).
    static void InitResources();

    AboutBoxLabel* versionLabel = nullptr;
    AboutBoxLabel* qtLabel = nullptr;
    AboutBoxLabel* creditsLabel = nullptr;
    AboutBoxLabel* productLogo = nullptr;
    AboutBoxLabel* companyLogo = nullptr;
    AboutBoxLabel* copyrightLabel = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};
