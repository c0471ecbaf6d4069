/*
 * Checks that DisplayAlert decodes its texts as UTF-8 and hands title and message to the installed
 * presenter, which is cleared afterwards.
 */
#include "imaging/qt/widgets/Alert.h"

#include <gtest/gtest.h>

TEST(Console, DisplayAlertHandsUtf8TextsToThePresenter)
{
    QString title, message;
    SetAlertPresenter([&](const QString& t, const QString& m) {
        title = t;
        message = m;
    });
    DisplayAlert("Tesselwick", "Fehler: \xc3\xbc", 0);
    SetAlertPresenter({});
    EXPECT_EQ(title, QString("Tesselwick"));
    EXPECT_EQ(message, QString::fromUtf8("Fehler: \u00fc"));
}
