/*
 * Tests the screen sampler that Current returns: with nothing installed it reports no colour far
 * off the primary screen. An installed sampler answers every query until Install(nullptr) makes
 * Current return a different object.
 */
#include "platform/ScreenSampler.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

TEST(ScreenSamplerTest, APositionOnNoScreenGivesNoColour)
{
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Adding 100000 pixels on both axes to the bottom-right corner puts the point far past the
    // primary screen.
    const QPoint beyond = screen.bottomRight() + QPoint(100000, 100000);
    EXPECT_FALSE(ScreenSampler::Current().ColorAt(beyond).has_value());
}

TEST(ScreenSamplerTest, AnInstalledSamplerAnswersUntilRemoved)
{
    // This sampler returns the same colour for any point, including the off-screen (-5, -5), so
    // that colour can only come from it.
    struct Fixed : ScreenSampler
    {
        std::optional<QRgb> ColorAt(const QPoint&) const override { return qRgb(1, 2, 3); }
    } fixed;
    ScreenSampler::Install(&fixed);
    EXPECT_EQ(ScreenSampler::Current().ColorAt(QPoint(-5, -5)), qRgb(1, 2, 3));
    ScreenSampler::Install(nullptr);
    EXPECT_NE(&ScreenSampler::Current(), &fixed);
}

}  // namespace
