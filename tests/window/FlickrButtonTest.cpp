// The tool bar's Flickr button: a click hands the window's selection to the upload.
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using windowtest::WindowRig;

TEST(FlickrButton, AClickRunsTheUploadOverTheSelection)
{
    windowtest::ClearSettings();
    QList<QList<int>> runs;
    struct Restore
    {
        // The hook captures a local list by reference, so it is removed on every exit before that
        // list is gone.
        ~Restore() { FilterWindow::DefaultEnvironment().prompts.uploadToFlickr = nullptr; }
    } restore;
    WindowRig rig(1, 3, false);
    // The rig's first window was built without the hook; it is destroyed and rebuilt after the
    // hook is installed.
    rig.window.reset();
    FilterWindow::DefaultEnvironment().prompts.uploadToFlickr = [&runs](const QList<int>& selected) {
        runs.append(selected);
        return 0;
    };
    rig.window = std::make_unique<FilterWindow>();
    rig.window->Init();
    rig.window->show();
    QCoreApplication::processEvents();

    auto* button = rig.window->findChild<QToolButton*>(QStringLiteral("FlickrButton"));
    ASSERT_NE(button, nullptr);
    rig.window->SetSelectedImages({0, 2});
    // Both a mouse click and click() reach the hook, each with the selection at that moment.
    QTest::mouseClick(button, Qt::LeftButton);
    rig.window->SetSelectedImages({1});
    button->click();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0], QList<int>({0, 2}));
    EXPECT_EQ(runs[1], QList<int>({1}));
}

TEST(FlickrButton, WithoutAHookTheClickOpensTheUploadDialog)
{
    windowtest::ClearSettings();
    WindowRig rig(1, 2);
    rig.window->show();
    QCoreApplication::processEvents();
    auto* button = rig.window->findChild<QToolButton*>(QStringLiteral("FlickrButton"));
    ASSERT_NE(button, nullptr);

    QString opened;
    // A zero timer fires inside the modal dialog's own loop; it records the dialog's class and
    // rejects it so click returns.
    QTimer::singleShot(0, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = QString::fromLatin1(modal->metaObject()->className());
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        }
    });
    button->click();
    EXPECT_EQ(opened, QStringLiteral("ToFlickrDialog"));
}
