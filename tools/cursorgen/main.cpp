// lumi-cursorgen: draws the preview's two magnifier cursors (16 x 16, hot spot (6, 5) at the
// centre of the lens) into the given folder. Their output is kept in src/resources/cursors/;
// run this only to change the pictures.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

static QImage Magnifier(bool plus)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(6.5, 5.5); // the middle of pixel (6, 5)
    // Handle: a white halo under a dark bar, so the cursor reads on dark and light photographs.
    p.setPen(QPen(Qt::white, 4.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.0, 9.0), QPointF(14.0, 13.0));
    p.setPen(QPen(QColor(20, 20, 20), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.0, 9.0), QPointF(14.0, 13.0));
    // Lens: white rim, dark ring, light glass.
    p.setPen(QPen(Qt::white, 3.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 4.6, 4.6);
    p.setPen(QPen(QColor(20, 20, 20), 1.4));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(centre, 4.6, 4.6);
    // Sign.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20));
    p.drawRect(QRect(4, 5, 5, 1));
    if (plus)
        p.drawRect(QRect(6, 3, 1, 5));
    return image;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumi-cursorgen <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const bool ok = Magnifier(true).save(folder.filePath(QStringLiteral("magnifying_glass_zoom_in_16_cursor.png"))) &&
                    Magnifier(false).save(folder.filePath(QStringLiteral("magnifying_glass_zoom_out_16_cursor.png")));
    return ok ? 0 : 1;
}
