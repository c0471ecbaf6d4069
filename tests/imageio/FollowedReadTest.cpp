// A read that returns while a JPEG's rows are still being decoded: the rows, once counted, are
// those of a complete read; a turned JPEG and a TIFF come whole; a decode that fails later is
// reported as the complete read would have reported it, and leaves no image behind.

#include "ImageFixtures.h"

#include "imageio/ImageIO.h"
#include "imaging/FinishedRows.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FollowedRead : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FollowedRead, RowsOnceCountedAreThoseOfACompleteRead)
{
    // Tall enough for many counts on the way down.
    fixtures::WriteJpegFixture(Path("plain.jpg"), *fixtures::Smooth8(300, 1200), {});
    fixtures::JpegFixture turned;
    turned.orientation = 6;
    fixtures::WriteJpegFixture(Path("turned.jpg"), *fixtures::Smooth8(300, 200), turned);
    {
        ImageIO io;
        io.WriteImage(QString(), Path("picture.tif"), std::nullopt, fixtures::Pattern16(120, 80), 0.8f);
    }

    struct Case {
        const char* name;
        bool decodedLater; // the read may return before the last row
    };
    const Case cases[] = {{"plain.jpg", true}, {"turned.jpg", false}, {"picture.tif", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageIO whole;
        whole.ReadImage(Path(c.name));

        ImageIO followed;
        followed.BeginReadImage(Path(c.name));
        const ImageIO::ImageBeingRead read = followed.InputImageAsDecoded();
        ASSERT_TRUE(read.image);
        EXPECT_EQ(read.image->Rect(), whole.InputImage()->Rect());
        EXPECT_EQ(followed.Orientation(), whole.Orientation());
        if (!c.decodedLater) {
            EXPECT_FALSE(read.rows) << "read whole";
        } else if (read.rows) {
            // Each count names rows that hold their final pixels.
            for (int rows = 1; rows <= read.image->Rect().Height(); rows += 97) {
                ASSERT_TRUE(read.rows->WaitFor(rows));
                const int counted = read.rows->Count();
                for (int y = 0; y < counted; ++y)
                    ASSERT_EQ(std::memcmp(read.image->RowAddress(y), whole.InputImage()->RowAddress(y),
                                          size_t(read.image->RowBytes())),
                              0)
                        << "row " << y << " of " << counted;
            }
            EXPECT_TRUE(read.rows->WaitFor(read.image->Rect().Height()));
        }
        EXPECT_NO_THROW(followed.FinishReading());
        EXPECT_EQ(followed.InputImage(), read.image);
        EXPECT_TRUE(fixtures::SamePixels(*followed.InputImage(), *whole.InputImage()));
    }
}

TEST_F(FollowedRead, ADecodeThatFailsLaterIsReportedAsTheCompleteReadReportsIt)
{
    fixtures::WriteJpegFixture(Path("cut.jpg"), *fixtures::Smooth8(400, 600), {});
    const QByteArray all = fixtures::FileBytes(Path("cut.jpg"));
    ASSERT_TRUE(fixtures::WriteBytesTo(Path("cut.jpg"), all.left(all.size() / 2)));

    QString completeMessage;
    try {
        ImageIO whole;
        whole.ReadImage(Path("cut.jpg"));
    } catch (const ImageIOException& e) {
        completeMessage = e.message;
    }
    ASSERT_FALSE(completeMessage.isEmpty()) << "a complete read refuses the file";

    ImageIO followed;
    followed.BeginReadImage(Path("cut.jpg")); // the header is sound
    const ImageIO::ImageBeingRead read = followed.InputImageAsDecoded();
    ASSERT_TRUE(read.image);
    ASSERT_TRUE(read.rows);
    EXPECT_FALSE(read.rows->WaitFor(read.image->Rect().Height())) << "the rows stop coming";
    EXPECT_TRUE(read.rows->Cancelled());
    for (int call = 0; call < 2; ++call) {
        try {
            followed.FinishReading();
            ADD_FAILURE() << "no failure on call " << call;
        } catch (const ImageIOException& e) {
            EXPECT_EQ(e.message, completeMessage);
        }
    }
    EXPECT_FALSE(followed.InputImage()) << "no half-decoded image is handed out";
}

TEST_F(FollowedRead, AnotherReadOrTheEndWhileDecodingIsSafe)
{
    fixtures::WriteJpegFixture(Path("big.jpg"), *fixtures::Smooth8(1600, 1200), {});
    fixtures::WriteJpegFixture(Path("small.jpg"), *fixtures::Smooth8(40, 30), {});
    {
        ImageIO io;
        io.BeginReadImage(Path("big.jpg")); // gone before its rows are all decoded
    }
    ImageIO io;
    io.BeginReadImage(Path("big.jpg"));
    io.ReadImage(Path("small.jpg"));
    ASSERT_TRUE(io.InputImage());
    EXPECT_EQ(io.InputImage()->Rect(), IntRect(0, 0, 40, 30));
    EXPECT_FALSE(io.InputImageAsDecoded().rows);
    // A failed read after a followed one keeps the image it had, decoded whole.
    io.BeginReadImage(Path("big.jpg"));
    EXPECT_THROW(io.ReadImage(Path("missing.jpg")), ImageIOException);
    ASSERT_TRUE(io.InputImage());
    EXPECT_EQ(io.InputImage()->Rect(), IntRect(0, 0, 1600, 1200));
    EXPECT_FALSE(io.InputImageAsDecoded().rows);
}
