// The news button's badge: geometry of the rule, and what a paint puts into an image.
#include "window/NotifierButton.h"

#include <QImage>
#include <gtest/gtest.h>

TEST(NotifierButton, BadgeGeometry)
{
    // A 20 x 13 text: 26 x 16 badge, radius half the height minus 1.
    NotifierButton::Badge b = NotifierButton::BadgeGeometry(40, 20, 13);
    EXPECT_EQ(b.rect, QRectF(40 - 3 - 26, 2, 26, 16));
    EXPECT_DOUBLE_EQ(b.radius, 7);
    // A small text keeps corners of radius 4.
    EXPECT_DOUBLE_EQ(NotifierButton::BadgeGeometry(30, 5, 6).radius, 4);
}

TEST(NotifierButton, PaintsTheRedBadgeOnlyWithText)
{
    auto render = [](const QString& text) {
        NotifierButton button;
        button.resize(40, 32);
        button.badgeText = text;
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button.render(&image);
        return image;
    };
    auto redPixels = [](const QImage& image) {
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return red;
    };
    const QImage plain = render(QString());
    const QImage badge = render(QStringLiteral("3"));
    EXPECT_EQ(redPixels(plain), 0);
    // Qt draws the rounded rectangle antialiased: count a clear majority of the badge's area.
    EXPECT_GT(redPixels(badge), 40);
    // The top right corner holds the badge, the left half is untouched.
    EXPECT_EQ(badge.copy(0, 0, 15, 32), plain.copy(0, 0, 15, 32));
}
